/*
 * Fetches the guides manifest from the stored address, parses it into nested structs and publishes
 * each stage as a `GuidesState`. `ensureLoaded()` launches `start()`, which puts the address into
 * the state and then runs `reload()`; `setFeedUrl()` saves another address and ends in the same
 * `reload()`. Since `reload()` takes the address from the state, the address has to be published
 * first. The parser throws on wrong types, and `reload()` turns that into `failed`.
 */
#include "app/providers/network/guides_notifier.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <stdexcept>

#include "bridge/api/updater.h"
#include "app/detached_task.h"
#include "app/providers/network/feed_address.h"
#include "tarvex/log_area.h"

namespace tarvex {

namespace {

bool absent(const QJsonValue& v) {
    return v.isUndefined() || v.isNull();
}

// An absent key gives an empty text, while a present value of another type throws: {"title": 5}
// ends in "title is not a text".
QString text(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (absent(v)) return QString();
    if (!v.isString()) throw std::runtime_error(std::string(key) + " is not a text");
    return v.toString();
}

// Keeps absent apart from empty: null gives no value, "" gives an empty text.
std::optional<QString> optionalText(const QJsonObject& o, const char* key) {
    if (absent(o.value(QLatin1String(key)))) return std::nullopt;
    return text(o, key);
}

// The objects of an array under `key`; none when absent.
std::vector<QJsonObject> objects(const QJsonObject& o, const char* key) {
    const QJsonValue v = o.value(QLatin1String(key));
    if (absent(v)) return {};
    if (!v.isArray()) throw std::runtime_error(std::string(key) + " is not an array");
    std::vector<QJsonObject> out;
    for (const QJsonValue& item : v.toArray()) {
        // One wrong element rejects the whole array, and with it the whole manifest; nothing is
        // skipped.
        if (!item.isObject())
            throw std::runtime_error(std::string(key) + " holds something that is not an object");
        out.push_back(item.toObject());
    }
    return out;
}

}  // namespace

GuidesManifest GuidesManifest::fromJson(const QByteArray& bytes) {
    const QJsonDocument doc = QJsonDocument::fromJson(bytes);
    // Malformed JSON yields a null document, so this catches syntax errors as well as a top-level
    // array.
    if (!doc.isObject()) throw std::runtime_error("the guides are not a JSON object");
    const QJsonObject root = doc.object();
    const QJsonValue version = root.value(QStringLiteral("version"));
    // Only the type is checked; the number itself is neither compared nor kept.
    if (!absent(version) && !version.isDouble()) throw std::runtime_error("version is not a number");
    // Called for its throw alone; the title is not stored.
    text(root, "title");
    GuidesManifest manifest;
    for (const QJsonObject& m : objects(root, "modules")) {
        GuidesModule module{text(m, "id"), text(m, "title"), optionalText(m, "subtitle"), {}};
        for (const QJsonObject& l : objects(m, "lessons")) {
            GuidesLesson lesson{text(l, "id"), text(l, "title"), {}};
            for (const QJsonObject& s : objects(l, "sections"))
                lesson.sections.push_back(GuidesSection{optionalText(s, "media"), text(s, "text")});
            module.lessons.push_back(std::move(lesson));
        }
        manifest.modules.push_back(std::move(module));
    }
    return manifest;
}

std::vector<GuidesLesson> searchGuides(const GuidesManifest& manifest, const QString& query) {
    const QString q = query.trimmed().toLower();
    std::vector<GuidesLesson> found;
    // Every title contains the empty text, so a blank query would otherwise return all lessons.
    if (q.isEmpty()) return found;
    for (const GuidesModule& m : manifest.modules) {
        for (const GuidesLesson& l : m.lessons) {
            if (l.title.toLower().contains(q)) found.push_back(l);
        }
    }
    return found;
}

GuidesNotifier& GuidesNotifier::instance() {
    static GuidesNotifier* holder = new GuidesNotifier();
    return *holder;
}

GuidesNotifier::GuidesNotifier(QObject* parent) : StateNotifier(GuidesState{}, parent) {}

void GuidesNotifier::ensureLoaded() {
    // The flag is set before the first read ends, so a second panel cannot launch a second load. A
    // failed load does not reset it; trying again goes through `reload()`.
    if (_started) return;
    _started = true;
    startDetached(start(), logs::app(u"Guides: "));
}

QCoro::Task<void> GuidesNotifier::start() {
    QPointer<GuidesNotifier> self(this);
    GuidesState loading = state();
    loading.loading = true;
    setState(loading);
    auto reading = readFeedAddress(kGuidesFeedKey);
    const QString address = co_await reading;
    if (!self) co_return;
    // Copied afresh, since the state may have changed while the read was suspended.
    GuidesState next = state();
    next.feedUrl = address;
    next.addressLoaded = true;
    setState(next);
    auto loadingNow = reload();
    co_await loadingNow;
}

QCoro::Task<void> GuidesNotifier::reload() {
    QPointer<GuidesNotifier> self(this);
    // Numbers this reload so that only the newest publishes: if run 1 is still fetching when run 2
    // begins, 1 != 2 when its body arrives and it is dropped. The empty-address branch takes a
    // number too, so an older fetch cannot bring its manifest back.
    const int run = ++_run;
    const QString address = state().feedUrl;
    GuidesState next = state();
    next.failed = false;
    if (address.isEmpty()) {
        next.loading = false;
        next.manifest.reset();
        setState(next);
        co_return;
    }
    next.loading = true;
    setState(next);
    std::optional<GuidesManifest> manifest;
    try {
        auto fetching = api::fetchVersionManifest(
            withCacheBreaker(address, QDateTime::currentMSecsSinceEpoch()).toStdString());
        const std::string body = co_await fetching;
        manifest = GuidesManifest::fromJson(QByteArray::fromStdString(body));
    } catch (const std::exception& e) {
        logs::app.warning() << "Guides could not be loaded: " + QString::fromUtf8(e.what());
    }
    // `self` is tested first because `_run` is a member and must not be read once the notifier is
    // gone.
    if (!self || run != _run) co_return;
    GuidesState done = state();
    done.loading = false;
    done.failed = !manifest;
    done.manifest = std::move(manifest);
    setState(done);
}

QCoro::Task<void> GuidesNotifier::setFeedUrl(QString address) {
    QPointer<GuidesNotifier> self(this);
    // A failed save throws out of the await below, before the state is touched.
    auto saving = saveFeedAddress(kGuidesFeedKey, address);
    const QString saved = co_await saving;
    if (!self) co_return;
    _started = true;
    GuidesState next = state();
    next.feedUrl = saved;
    next.addressLoaded = true;
    // Drops the old guides at once, so they are not shown under the new address while it loads.
    next.manifest.reset();
    setState(next);
    auto loading = reload();
    co_await loading;
}

}  // namespace tarvex

#include "moc_guides_notifier.cpp"
