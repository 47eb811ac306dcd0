/*
 * Polls a status feed and keeps its latest notice, together with the id of the notice the user
 * dismissed; showBanner decides from those two whether anything is shown. start reads the feed
 * address and the dismissed id before it starts the timer and fetches. fetch turns the body into a
 * SystemStatus, and every failure there ends in an empty status marked unreadable. After each
 * wait, the address is compared with the current one, so that an answer from a replaced feed does
 * not reach the state.
 */
#include "app/providers/network/status_notifier.h"

#include <QJsonDocument>
#include <QPointer>
#include <QTimeZone>
#include <QTimer>
#include <stdexcept>

#include "bridge/api/storage.h"
#include "bridge/api/updater.h"
#include "app/detached_task.h"
#include "app/providers/network/feed_address.h"
#include "app/providers/base/setting_writes.h"
#include "tarvex/log_area.h"

namespace tarvex {

namespace {

constexpr const char* kDismissedKey = "dismissed_status_id";

// Missing and null both give an empty text. Another type throws, which makes fetch treat the whole
// document as unreadable.
QString statusText(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (v.isUndefined() || v.isNull()) return QString();
    if (!v.isString()) throw std::runtime_error(std::string(key) + " is not a text");
    return v.toString().trimmed();
}

}  // namespace

// Case and outer spaces are ignored, so " Warning " is a warning. An absent or unknown level
// counts as operational, which shows no banner.
StatusLevel statusLevelFromString(const std::optional<QString>& text) {
    if (!text) return StatusLevel::operational;
    const QString t = text->trimmed().toLower();
    if (t == QLatin1String("info")) return StatusLevel::info;
    if (t == QLatin1String("maintenance")) return StatusLevel::maintenance;
    if (t == QLatin1String("warning")) return StatusLevel::warning;
    if (t == QLatin1String("critical")) return StatusLevel::critical;
    return StatusLevel::operational;
}

// An offset is converted: 12:00 with +02:00 becomes 10:00 UTC. A text that cannot be parsed gives
// no time instead of throwing, so a bad "until" does not cost the user the notice.
std::optional<QDateTime> parseUntilUtc(const QString& text) {
    const QString t = text.trimmed();
    if (t.isEmpty()) return std::nullopt;
    QDateTime parsed = QDateTime::fromString(t, Qt::ISODateWithMs);
    if (!parsed.isValid()) parsed = QDateTime::fromString(t, Qt::ISODate);
    if (!parsed.isValid()) return std::nullopt;
    // No zone given: the wall-clock time is read as UTC.
    if (parsed.timeSpec() == Qt::LocalTime)
        parsed = QDateTime(parsed.date(), parsed.time(), QTimeZone::utc());
    return parsed.toUTC();
}

SystemStatus SystemStatus::fromJson(const QJsonObject& o) {
    SystemStatus s;
    s.id = statusText(o, "id");
    const QJsonValue level = o.value(QStringLiteral("level"));
    if (!level.isUndefined() && !level.isNull() && !level.isString())
        throw std::runtime_error("level is not a text");
    s.level =
        statusLevelFromString(level.isString() ? std::optional<QString>(level.toString()) : std::nullopt);
    s.title = statusText(o, "title");
    s.message = statusText(o, "message");
    s.untilUtc = parseUntilUtc(statusText(o, "until"));
    s.untilLabel = statusText(o, "until_label");
    s.link = statusText(o, "link");
    s.linkLabel = statusText(o, "link_label");
    const QJsonValue dismissible = o.value(QStringLiteral("dismissible"));
    if (!dismissible.isUndefined() && !dismissible.isNull() && !dismissible.isBool())
        throw std::runtime_error("dismissible is not a boolean");
    // A notice can be dismissed unless the feed explicitly says false.
    s.dismissible = dismissible.isBool() ? dismissible.toBool() : true;
    return s;
}

// Stands in dismissedId for a dismissed notice that has no id. dismissCurrent does not save it, so
// such a dismissal ends with the run.
QString sessionDismissMarker() {
    return QString(QChar(0)) + QStringLiteral("session-dismiss");
}

bool StatusState::showBanner() const {
    if (status.level == StatusLevel::operational) return false;
    if (!status.hasContent()) return false;
    // Dismissal goes by id: a notice with a new id shows again, while an edited text under the
    // same id stays hidden.
    if (!status.id.isEmpty() && status.id == dismissedId) return false;
    // Notices without an id cannot be told apart, so the marker hides each of them.
    if (status.id.isEmpty() && dismissedId == sessionDismissMarker()) return false;
    return true;
}

StatusNotifier& StatusNotifier::instance() {
    // Created on first use and not deleted at exit, so its timer is not torn down during static
    // destruction.
    static StatusNotifier* holder = new StatusNotifier();
    return *holder;
}

StatusNotifier::StatusNotifier(QObject* parent)
    : StateNotifier(StatusState{}, parent), _timer(new QTimer(this)) {
    _timer->setInterval(kPollMs);
    connect(_timer, &QTimer::timeout, this, [this] { startDetached(fetch(), logs::app(u"Status fetch: ")); });
}

StatusNotifier::~StatusNotifier() = default;

// The dismissed id is loaded before the first fetch, as otherwise a notice dismissed in an earlier
// run would appear briefly.
QCoro::Task<void> StatusNotifier::start() {
    QPointer<StatusNotifier> self(this);
    auto reading = readFeedAddress(kStatusFeedKey);
    const QString address = co_await reading;
    if (!self) co_return;
    StatusState next = state();
    next.feedUrl = address;
    next.addressLoaded = true;
    setState(next);
    auto loading = loadDismissed();
    co_await loading;
    if (!self) co_return;
    _timer->start();
    // setFeedUrl may already have fetched while the settings were being read; a second fetch is
    // then left to the timer.
    if (!state().hasFetched) {
        auto fetching = fetch();
        co_await fetching;
    }
}

// A failed read is ignored and leaves nothing marked as dismissed by it, so at worst an old notice
// shows again.
QCoro::Task<void> StatusNotifier::loadDismissed() {
    QPointer<StatusNotifier> self(this);
    try {
        auto reading = api::loadSetting(std::string(kDismissedKey));
        const std::optional<std::string> stored = co_await reading;
        if (!self || !stored || stored->empty()) co_return;
        StatusState next = state();
        next.dismissedId = QString::fromStdString(*stored);
        setState(next);
    } catch (const std::exception&) {
    }
}

QCoro::Task<void> StatusNotifier::dismissCurrent() {
    StatusState next = state();
    const QString id = next.status.id;
    next.dismissedId = id.isEmpty() ? sessionDismissMarker() : id;
    // The state changes before the save, so the banner goes at once. If the save fails, the
    // dismissal still holds for this run.
    setState(next);
    if (id.isEmpty()) co_return;
    try {
        auto saving = saveSettingInOrder(kDismissedKey, id.toStdString());
        co_await saving;
    } catch (const std::exception&) {
    }
}

QCoro::Task<void> StatusNotifier::setFeedUrl(QString address) {
    QPointer<StatusNotifier> self(this);
    auto saving = saveFeedAddress(kStatusFeedKey, address);
    // The state takes the address that saveFeedAddress returns, not the text passed in. If saving
    // throws, the state keeps the old address.
    const QString saved = co_await saving;
    if (!self) co_return;
    StatusState next = state();
    next.feedUrl = saved;
    next.addressLoaded = true;
    setState(next);
    // Without this, a new address serving the same body as the old one would be taken for
    // unchanged and skipped.
    _lastBody.reset();
    auto fetching = fetch();
    co_await fetching;
}

QCoro::Task<void> StatusNotifier::fetch() {
    QPointer<StatusNotifier> self(this);
    const QString address = state().feedUrl;
    if (address.isEmpty()) {
        // No address: nothing to show, and nothing left from an earlier one.
        StatusState next = state();
        next.status = SystemStatus{};
        next.hasFetched = true;
        next.unreadable = false;
        setState(next);
        co_return;
    }
    try {
        auto fetching = api::fetchVersionManifest(
            withCacheBreaker(address, QDateTime::currentMSecsSinceEpoch()).toStdString());
        const QString body = QString::fromStdString(co_await fetching);
        if (!self || state().feedUrl != address) co_return;
        // An unchanged body needs no parsing and no state change. After an unreadable result it is
        // parsed again, so the flag can clear.
        if (_lastBody == body && state().hasFetched && !state().unreadable) co_return;
        const QJsonDocument doc = QJsonDocument::fromJson(body.toUtf8());
        if (!doc.isObject()) throw std::runtime_error("the status document is not a JSON object");
        SystemStatus status = SystemStatus::fromJson(doc.object());
        // Remembered only once parsing succeeded, so a malformed body is not mistaken for a known
        // good one at the next poll.
        _lastBody = body;
        StatusState next = state();
        next.status = std::move(status);
        next.hasFetched = true;
        next.unreadable = false;
        setState(next);
    } catch (const std::exception& e) {
        // A late failure of a replaced address must not wipe the notice of the current one.
        if (!self || state().feedUrl != address) co_return;
        // A failed fetch removes whatever notice was shown, and says so.
        logs::app.info() << "Status feed cannot be read: " + QString::fromUtf8(e.what());
        _lastBody.reset();
        StatusState next = state();
        next.status = SystemStatus{};
        next.hasFetched = true;
        next.unreadable = true;
        setState(next);
    }
}

}  // namespace tarvex

#include "moc_status_notifier.cpp"
