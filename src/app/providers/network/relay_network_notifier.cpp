/*
 * Keeps the relay settings and the relay's statistics in one RelayNetworkState that views watch.
 * load fills it from three stored settings, and nameRelay and setStatsUrl write to the store first
 * and change the state only once the write succeeded. Polling is decided by two inputs, the number
 * of watchers and whether the window is hidden, which meet in followPolling. Each timer tick runs
 * fetchNow, whose reply goes through RelayStats::fromJson into the state, or leaves an error text
 * there. The coroutines hold a QPointer to the notifier, because it may be destroyed while they
 * wait.
 */
#include "app/providers/network/relay_network_notifier.h"

#include <QDebug>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <cmath>
#include <stdexcept>

#include "bridge/api/storage.h"
#include "app/providers/base/setting_writes.h"
#include "tarvex/deployment.h"
#include "tarvex/log_area.h"

namespace tarvex {

namespace {

constexpr const char* kNamedKey = "relay_domain";
// One string with the relays joined by commas: nameRelay writes it so, and load splits it again,
// dropping empty parts.
constexpr const char* kListKey = "relay_domain_list";
constexpr const char* kStatsKey = "relay_stats_url";

// A missing or null value gives `absent`, while any other type throws and so fails the whole
// reply. Fractions are cut toward zero: 12.9 becomes 12.
qint64 integerOf(const QJsonObject& o, const char* key, qint64 absent) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) return absent;
    if (!v.isDouble()) throw std::runtime_error(std::string(key) + " is not a number");
    return static_cast<qint64>(std::trunc(v.toDouble()));
}

double realOf(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) return 0;
    if (!v.isDouble()) throw std::runtime_error(std::string(key) + " is not a number");
    return v.toDouble();
}

bool isWebAddress(const QString& text) {
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    return url.isValid() && !url.host().isEmpty() && (scheme == "http" || scheme == "https");
}

QCoro::Task<std::optional<std::string>> read(const char* key) {
    auto reading = api::loadSetting(std::string(key));
    co_return co_await reading;
}

}  // namespace

RelayStats RelayStats::fromJson(const QJsonObject& o) {
    RelayStats s;
    s.memTotalKb = integerOf(o, "mem_total_kb", 0);
    s.memUsedKb = integerOf(o, "mem_used_kb", 0);
    // The cap falls back to 1000 rather than 0, so a relay that reports traffic but no cap still
    // gets a usage share.
    s.bandwidthCapMbps = integerOf(o, "bandwidth_cap_mbps", 1000);
    s.onlineUsers = integerOf(o, "online_users", 0);
    s.rxMbps = realOf(o, "rx_mbps");
    s.txMbps = realOf(o, "tx_mbps");
    // A DHT node's own answer: its routing tables and its storage.
    for (const char* family : {"ipv4", "ipv6"}) {
        // toObject gives an empty object for a missing or non-object value, so a node with only
        // one address family is read without an error.
        const QJsonObject table = o.value(QLatin1String(family)).toObject();
        if (table.isEmpty()) continue;
        // Known nodes add up over both families, whereas the size estimate below takes the larger
        // of the two.
        s.knownNodes += integerOf(table, "good", 0) + integerOf(table, "dubious", 0);
        const qint64 depth = integerOf(table, "table_depth", 0);
        // The estimate is 8 * 2^depth: a table depth of 5 gives 8 * 32 = 256 nodes. A depth of 0
        // or 1 adds no estimate.
        if (depth > 1) s.networkSize = std::max<qint64>(s.networkSize, qint64(8 * std::exp2(double(depth))));
    }
    s.storedValues = integerOf(o, "storage_values", 0);
    s.storageBytes = integerOf(o, "storage_size", 0);
    s.ongoingOps = integerOf(o, "ongoing_ops", 0);
    return s;
}

// Both directions count against the one cap: 250 received and 350 sent of 1000 give 0.6. The
// result is a share within 0..1, and a cap below 1 gives 0 instead of a division by zero.
double RelayStats::bandwidthUsagePercent() const {
    if (bandwidthCapMbps < 1) return 0;
    return std::clamp((rxMbps + txMbps) / double(bandwidthCapMbps), 0.0, 1.0);
}

QString RelayStats::bandwidthLabel() const {
    // Rounded to one decimal: 12.34 + 0.5 = 12.84 shows as "12.8 / 1000 Mbps".
    return QString::number(std::round((rxMbps + txMbps) * 10) / 10, 'f', 1) + " / " +
           QString::number(bandwidthCapMbps) + " Mbps";
}

double RelayStats::memUsagePercent() const {
    if (memTotalKb < 1) return 0;
    return std::clamp(double(memUsedKb) / double(memTotalKb), 0.0, 1.0);
}

// KB are divided by 1024 and rounded to the nearest whole MB, so 1536 KB shows as 2.
QString RelayStats::memLabel() const {
    return QString::number(std::llround(memUsedKb / 1024.0)) + " / " +
           QString::number(std::llround(memTotalKb / 1024.0)) + " MB";
}

// False before the first successful read. The 20 seconds span more than two poll intervals of 7
// seconds, so one missed answer does not make the figures stale.
bool RelayStats::isFresh(const QDateTime& now) const {
    return fetchedAt && fetchedAt->msecsTo(now) < 20000;
}

bool relayIsSet(const QString& relay) {
    // Only the part before the first colon is judged, so a port does not hide a host that never
    // resolves.
    const QString host = relay.trimmed().section(u':', 0, 0);
    return !host.isEmpty() && !deployment::neverResolves(host.toStdString());
}

QString noRelayText() {
    return QStringLiteral("No relay set");
}

QString noRelayAdvice() {
    return QStringLiteral(
        "You reach people on this computer and your local network only. To reach anyone else, add "
        "the address of a relay you or a friend run.");
}

bool isRelayAddress(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty() || t.contains(u' ') || t.contains(u'/')) return false;
    // Splitting at the last colon leaves any earlier colon in the host, where the character check
    // refuses it; "a:1:2" fails that way. "host:" fails too, since an empty port is not a number.
    const int colon = t.lastIndexOf(u':');
    QString host = t;
    if (colon >= 0) {
        bool ok = false;
        const int port = t.mid(colon + 1).toInt(&ok);
        if (!ok || port < 1 || port > 65535) return false;
        host = t.left(colon);
    }
    if (host.isEmpty()) return false;
    for (const QChar c : host) {
        if (!(c.isLetterOrNumber() || c == u'.' || c == u'-' || c == u'_')) return false;
    }
    return true;
}

RelayNetworkNotifier::RelayNetworkNotifier(QObject* parent)
    : StateNotifier(RelayNetworkState{}, parent),
      _network(new QNetworkAccessManager(this)),
      _timer(new QTimer(this)) {
    // The timer only gets its interval here; followPolling starts it once a view watches.
    _timer->setInterval(kPollMs);
    connect(_timer, &QTimer::timeout, this, &RelayNetworkNotifier::fetchNow);
}

RelayNetworkNotifier::~RelayNetworkNotifier() = default;

QCoro::Task<void> RelayNetworkNotifier::load(QString inUse) {
    QPointer<RelayNetworkNotifier> self(this);
    RelayNetworkState next = state();
    next.relayInUse = inUse;
    try {
        auto named = read(kNamedKey);
        const auto namedValue = co_await named;
        auto list = read(kListKey);
        const auto listValue = co_await list;
        auto stats = read(kStatsKey);
        const auto statsValue = co_await stats;
        // With no relay saved, the next start is taken to use the same one as this run.
        next.relayNamed = namedValue && !namedValue->empty() ? QString::fromStdString(*namedValue) : inUse;
        // The fields are assigned only after all three reads have succeeded, so a failing read
        // leaves the saved relays and the statistics address as they were in the copied state.
        next.savedRelays =
            QString::fromStdString(listValue.value_or(std::string())).split(',', Qt::SkipEmptyParts);
        next.statsUrl = QString::fromStdString(statsValue.value_or(std::string()));
    } catch (const std::exception& e) {
        logs::app.warning() << "Relay settings could not be read: " + QString::fromUtf8(e.what());
        next.relayNamed = inUse;
    }
    if (!self) co_return;
    // The build's stand-in for "no relay" never resolves: nothing to offer in a relay field.
    if (!relayIsSet(next.relayNamed)) next.relayNamed.clear();
    // Puts the relay in use first in the offered list. This changes the state only; the stored
    // list is next written by nameRelay.
    if (!inUse.isEmpty() && !next.savedRelays.contains(inUse)) next.savedRelays.prepend(inUse);
    next.loaded = true;
    setState(std::move(next));
    // A view may have begun watching before the address was known, when fetchNow had nothing to
    // ask. Fetching here spares it the wait for the next tick.
    if (polling()) fetchNow();
}

QCoro::Task<void> RelayNetworkNotifier::nameRelay(QString address) {
    const QString relay = address.trimmed();
    // Checked before anything is written. It also keeps commas out of the address, which the
    // stored list relies on as its separator.
    if (!isRelayAddress(relay)) throw std::runtime_error("Enter a relay as host or host:port");
    QPointer<RelayNetworkNotifier> self(this);
    QStringList list = state().savedRelays;
    if (!list.contains(relay)) list << relay;
    auto saving = saveSettingInOrder(kNamedKey, relay.toStdString());
    co_await saving;
    auto savingList = saveSettingInOrder(kListKey, list.join(',').toStdString());
    co_await savingList;
    if (!self) co_return;
    // The state is taken afresh after the waits, so that figures which arrived meanwhile are kept.
    // relayInUse stays as it is, which is what lets restartNeeded report a difference.
    RelayNetworkState next = state();
    next.relayNamed = relay;
    next.savedRelays = list;
    setState(std::move(next));
}

QCoro::Task<void> RelayNetworkNotifier::setStatsUrl(QString url) {
    const QString address = url.trimmed();
    if (!address.isEmpty() && !isWebAddress(address))
        throw std::runtime_error("The statistics address must start with http:// or https://");
    QPointer<RelayNetworkNotifier> self(this);
    auto saving = saveSettingInOrder(kStatsKey, address.toStdString());
    co_await saving;
    if (!self) co_return;
    RelayNetworkState next = state();
    next.statsUrl = address;
    next.statsError.reset();
    setState(std::move(next));
    if (polling()) fetchNow();
}

void RelayNetworkNotifier::watch() {
    ++_watchers;
    // Only the first watcher asks for figures at once; later ones join the running timer.
    followPolling(_watchers == 1);
}

void RelayNetworkNotifier::unwatch() {
    if (_watchers > 0) --_watchers;
    followPolling(false);
}

void RelayNetworkNotifier::setWindowHidden(bool hidden) {
    // Repeated reports of the same visibility must not trigger another fetch.
    if (_hidden == hidden) return;
    _hidden = hidden;
    followPolling(!hidden);
}

void RelayNetworkNotifier::followPolling(bool fetchAtStart) {
    if (!polling()) {
        _timer->stop();
        return;
    }
    // An already running timer is left alone, since starting it again would push back the next
    // tick.
    if (_timer->isActive()) return;
    _timer->start();
    if (fetchAtStart) fetchNow();
}

bool RelayNetworkNotifier::polling() const {
    return _watchers > 0 && !_hidden;
}

void RelayNetworkNotifier::fetchNow() {
    const QString address = state().statsUrl;
    if (address.isEmpty() || !isWebAddress(address)) return;
    QNetworkRequest request{QUrl(address)};
    request.setTransferTimeout(kTimeoutMs);
    // Redirects are followed except from https to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    QNetworkReply* reply = _network->get(request);
    // With `this` as the context object, the handler is not run once the notifier is gone.
    connect(reply, &QNetworkReply::finished, this, [this, reply, address] {
        reply->deleteLater();
        // The address was changed while the request ran, so this answer belongs to the old one and
        // is dropped.
        if (state().statsUrl != address) return;
        RelayNetworkState next = state();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        try {
            // Qt reports an error for HTTP failures such as 404 as well. Status 0 means that no
            // HTTP answer came, and only then is the network error text used; a 404 becomes "The
            // relay answered 404" below.
            if (reply->error() != QNetworkReply::NoError && status == 0)
                throw std::runtime_error(reply->errorString().toStdString());
            if (status != 200) {
                next.statsError = QStringLiteral("The relay answered %1").arg(status);
            } else {
                const QJsonDocument doc = QJsonDocument::fromJson(reply->readAll());
                if (!doc.isObject()) throw std::runtime_error("the answer is not a JSON object");
                RelayStats stats = RelayStats::fromJson(doc.object());
                stats.fetchedAt = QDateTime::currentDateTime();
                stats.generation = state().stats.generation + 1;
                next.stats = stats;
                next.statsError.reset();
            }
        } catch (const std::exception& e) {
            // `next` still carries the earlier figures, so a failed read shows its error beside
            // them instead of erasing them.
            next.statsError = QString::fromUtf8(e.what());
        }
        setState(std::move(next));
    });
}

}  // namespace tarvex

#include "moc_relay_network_notifier.cpp"
