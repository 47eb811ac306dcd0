/*
 * Serves pages of GIFs and stickers and keeps the settings that decide where they come from. A
 * page is answered from a timed cache, or else from a request that callers with the same key share
 * and that a timer bounds. Changes of proxy, key or hosts go to the core first, then to the
 * members and listeners, then to storage, and finally clear both catalogues. Coroutines here can
 * outlive their owner, so after a wait they test a QPointer or the catalogue's life token before
 * using it.
 */
#include "app/providers/media/gif_settings_provider.h"

#include <qcoro/qcorosignal.h>
#include <QPointer>
#include <QTimer>
#include <stdexcept>

#include "bridge/api/gifs.h"
#include "bridge/api/stickers.h"
#include "bridge/api/storage.h"
#include "app/detached_task.h"
#include "app/providers/base/setting_writes.h"

namespace tarvex {

// The one request for a page key; every caller waiting for that key gets its outcome.
class PendingGifPage : public QObject {
    Q_OBJECT
  public:
    bool done = false;
    std::optional<wire::GifPage> page;
    QString error;
    // The first outcome wins. The timer and the answer can both arrive, and this guard lets the
    // waiters be woken once.
    void finish() {
        if (done) return;
        done = true;
        emit finished();
    }
  signals:
    void finished();
};

namespace {

QCoro::Task<void> saveGifSetting(std::string key, QString text) {
    auto saving = saveSettingInOrder(std::move(key), text.toStdString());
    co_await saving;
}

// An empty text reaches the core as no value at all, not as an empty string.
std::optional<std::string> presentOrNone(const QString& text) {
    if (text.isEmpty()) return std::nullopt;
    return text.toStdString();
}

QStringList toList(const wire::List<std::string>& list) {
    QStringList out;
    for (const std::string& s : list) out.append(QString::fromStdString(s));
    return out;
}

// Splitting an empty text gives one empty entry, so dropping blanks is what makes "nothing stored"
// come out as an empty list. "a, ,b" gives a and b.
QStringList cleaned(const QStringList& hosts) {
    QStringList out;
    for (const QString& h : hosts)
        if (!h.trimmed().isEmpty()) out.append(h.trimmed());
    return out;
}

QCoro::Task<QStringList> defaultHosts() {
    auto asking = api::defaultGifMediaHosts();
    co_return toList(co_await asking);
}

}  // namespace

// Without adult content "r" is lowered to "pg-13", and other ratings pass unchanged. The
// comparison is case-sensitive.
QString clampGifRating(const QString& rating, bool adultAllowed) {
    return !adultAllowed && rating == u"r" ? QStringLiteral("pg-13") : rating;
}

GifCatalog::GifCatalog(Fetch fetch, Clock clock) : _fetch(std::move(fetch)), _clock(std::move(clock)) {}

// An empty query means the trending list, anything else a search. The lambda captures nothing; its
// parameters live in the coroutine frame and so last through the wait.
GifCatalog GifCatalog::gifs() {
    return GifCatalog([](QString query, int page, QString rating) -> QCoro::Task<wire::GifPage> {
        if (query.isEmpty()) {
            auto asking = api::gifTrending(std::uint32_t(page), rating.toStdString());
            co_return co_await asking;
        }
        auto asking = api::gifSearch(query.toStdString(), std::uint32_t(page), rating.toStdString());
        co_return co_await asking;
    });
}

// Same split between trending and search as for GIFs, over the sticker calls. A catalogue of its
// own keeps the two kinds from meeting under one page key.
GifCatalog GifCatalog::stickers() {
    return GifCatalog([](QString query, int page, QString rating) -> QCoro::Task<wire::GifPage> {
        if (query.isEmpty()) {
            auto asking = api::stickerTrending(std::uint32_t(page), rating.toStdString());
            co_return co_await asking;
        }
        auto asking = api::stickerSearch(query.toStdString(), std::uint32_t(page), rating.toStdString());
        co_return co_await asking;
    });
}

// Spelling variants share a key: " Cats " on page 2 rated "g" gives "g|cats|2".
QString GifCatalog::pageKey(const QString& query, int page, const QString& rating) {
    return rating + u'|' + query.trimmed().toLower() + u'|' + QString::number(page);
}

// Expects the trimmed query, because an empty one selects the trending limit. An entry exactly at
// its limit still counts as fresh.
bool GifCatalog::isFresh(const QString& query, const Cached& cached) const {
    const int limit = query.isEmpty() ? kTrendingFreshSeconds : kSearchFreshSeconds;
    return cached.at.secsTo(_clock()) <= limit;
}

// Looks in the cache, then for a running request, and starts one if there is neither. Throws when
// the request fails or times out, and callers sharing that request get the same error.
QCoro::Task<wire::GifPage> GifCatalog::page(QString query, int page, QString rating) {
    // Done before all else so that the key, the freshness limit and the fetch see the same query.
    query = query.trimmed().toLower();
    const QString key = pageKey(query, page, rating);
    if (const auto it = _cache.constFind(key); it != _cache.constEnd()) {
        if (isFresh(query, *it)) {
            // Copies: a coroutine's return moves from what it is given.
            wire::GifPage cached = it->page;
            co_return cached;
        }
        _cache.remove(key);
    }
    std::shared_ptr<PendingGifPage> pending = _inFlight.value(key);
    if (!pending) {
        pending = std::make_shared<PendingGifPage>();
        // Registered before start runs, since start may finish without suspending and then has to
        // find the entry in order to remove it.
        _inFlight.insert(key, pending);
        start(key, query, page, rating, pending);
    }
    // A request that finished inside start has already sent its signal, and waiting for it now
    // would not end. The local shared pointer keeps the request alive after it leaves the map.
    if (!pending->done) co_await qCoro(pending.get(), &PendingGifPage::finished);
    if (pending->page) {
        // Copied because other waiters may still have to read the same page.
        wire::GifPage shared = *pending->page;
        co_return shared;
    }
    throw std::runtime_error(pending->error.toStdString());
}

// Runs the fetch against a timer. A timeout ends the request with an error for the waiters but
// does not stop the fetch, whose late result is then dropped.
QCoro::Task<void> GifCatalog::start(QString key, QString query, int page, QString rating,
                                    std::shared_ptr<PendingGifPage> pending) {
    std::weak_ptr<bool> alive = _alive;
    // Lives in the coroutine frame, so it is destroyed, and with that stopped, as soon as this
    // coroutine ends.
    QTimer timer;
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, pending.get(), [this, alive, key, pending] {
        if (pending->done) return;
        pending->error = QStringLiteral("the catalogue did not answer in time");
        // Removes the entry only if it is still this request, so another one under the same key is
        // left alone. The next caller then asks anew.
        if (!alive.expired() && _inFlight.value(key) == pending) _inFlight.remove(key);
        pending->finish();
    });
    timer.start(kTimeoutMs);
    std::optional<wire::GifPage> result;
    QString error;
    try {
        auto fetching = _fetch(query, page, rating);
        result = co_await fetching;
    } catch (const std::exception& e) {
        error = QString::fromUtf8(e.what());
    }
    // Must come before any member is used: the catalogue may be gone, or the timeout may already
    // have answered.
    if (pending->done || alive.expired()) co_return;
    if (_inFlight.value(key) == pending) _inFlight.remove(key);
    // An empty page is handed out but not cached, so the next call asks again. Map and cache are
    // settled before finish, as a resumed waiter may ask for the same page at once.
    if (result && !result->items.empty()) _cache.insert(key, Cached{*result, _clock()});
    pending->page = std::move(result);
    pending->error = error;
    pending->finish();
}

// Looks at page 1 only and starts no request. A stale entry is reported as none but left for page
// to remove.
std::optional<wire::GifPage> GifCatalog::peek(const QString& query, const QString& rating) const {
    const QString q = query.trimmed().toLower();
    const auto it = _cache.constFind(pageKey(q, 1, rating));
    if (it == _cache.constEnd() || !isFresh(q, *it)) return std::nullopt;
    return it->page;
}

void GifCatalog::prefetchTrending(const QString& rating, std::function<void(const QString& url)> warm) {
    std::weak_ptr<bool> alive = _alive;
    // Pointer, token and callback are passed as parameters because the lambda object dies with
    // this statement while its coroutine may go on. A failed fetch ends it quietly.
    startDetached([](GifCatalog* self, std::weak_ptr<bool> alive, QString rating,
                     std::function<void(const QString&)> warm) -> QCoro::Task<void> {
        wire::GifPage first;
        try {
            auto fetching = self->page(QString(), 1, rating);
            first = co_await fetching;
        } catch (const std::exception&) {
            co_return;
        }
        if (alive.expired() || !warm) co_return;
        int handed = 0;
        for (const wire::GifItem& item : first.items) {
            // The counter is compared before it grows: with a limit of 2, the first two items are
            // handed over and the third ends the loop.
            if (handed++ == kPrefetchPreviews) break;
            warm(QString::fromStdString(item.smallUrl));
        }
    }(this, alive, rating, std::move(warm)));
}

GifSettings::GifSettings()
    : _gifs(std::make_unique<GifCatalog>(GifCatalog::gifs())),
      _stickers(std::make_unique<GifCatalog>(GifCatalog::stickers())) {}

GifSettings::~GifSettings() = default;

// Each setting has its own try block, so one that fails keeps its default and the others still
// load. Where a stored value goes to the core, the member takes it after the core did.
QCoro::Task<void> GifSettings::loadCached() {
    QPointer<GifSettings> self(this);
    try {
        auto reading = readSettingText("gif_proxy_url");
        if (const auto url = co_await reading) {
            auto handing = api::setGifProxyUrl(url->toStdString());
            co_await handing;
            if (self) _proxyUrl = *url;
        }
    } catch (const std::exception&) {
    }
    if (!self) co_return;
    try {
        auto reading = readSettingText("gif_api_key");
        if (const auto key = co_await reading) {
            auto handing = api::setGifApiKey(key->toStdString());
            co_await handing;
            if (self) _apiKey = *key;
        }
    } catch (const std::exception&) {
    }
    if (!self) co_return;
    bool hostsLoaded = false;
    try {
        auto reading = readSettingText("gif_media_hosts");
        const std::optional<QString> stored = co_await reading;
        const QStringList hosts = cleaned(stored.value_or(QString()).split(u','));
        // With no hosts stored, the core's defaults are just read for display and not set.
        if (hosts.isEmpty()) {
            auto asking = defaultHosts();
            const QStringList defaults = co_await asking;
            if (self) _mediaHosts = defaults;
        } else {
            auto handing = api::setGifMediaHosts(wire::List<std::string>([&] {
                std::vector<std::string> v;
                for (const QString& h : hosts) v.push_back(h.toStdString());
                return v;
            }()));
            co_await handing;
            if (self) _mediaHosts = hosts;
        }
        hostsLoaded = true;
    } catch (const std::exception&) {
    }
    if (!self) co_return;
    // Reached when reading or handing over the hosts threw; the defaults are then shown if they
    // can be read.
    if (!hostsLoaded) {
        try {
            auto asking = defaultHosts();
            const QStringList defaults = co_await asking;
            if (self) _mediaHosts = defaults;
        } catch (const std::exception&) {
        }
    }
    if (!self) co_return;
    try {
        auto reading = readSettingText("gif_rating");
        if (const auto stored = co_await reading) {
            auto listing = api::gifRatings();
            const QStringList offered = toList(co_await listing);
            // A stored rating counts only if the core offers it; otherwise the default stays.
            if (self && offered.contains(*stored)) _rating = *stored;
        }
    } catch (const std::exception&) {
    }
    if (!self) co_return;
    try {
        auto reading = readSettingText("gif_autoplay");
        // Any stored text other than "1" means off, while nothing stored keeps the default.
        if (const auto stored = co_await reading; stored && self) _autoplay = *stored == u"1";
    } catch (const std::exception&) {
    }
    if (!self) co_return;
    // Announced once at the end, so listeners see the settings together, even if some failed to
    // load.
    _loaded = true;
    emit changed();
}

// If the core throws, the exception reaches the caller with the member, storage and catalogues
// unchanged. Blank text and the built-in address are treated alike: none for the core, empty text
// in storage.
QCoro::Task<void> GifSettings::setUrl(QString url) {
    QPointer<GifSettings> self(this);
    url = url.trimmed();
    const bool builtIn = url.isEmpty() || url == kBuiltInGifProxyUrl;
    auto handing = api::setGifProxyUrl(builtIn ? std::nullopt : presentOrNone(url));
    co_await handing;
    if (!self) co_return;
    _proxyUrl = builtIn ? kBuiltInGifProxyUrl : url;
    emit changed();
    auto saving = saveGifSetting("gif_proxy_url", builtIn ? QString() : url);
    co_await saving;
    if (self) sourceChanged();
}

// Follows the order of setUrl. A blank key is handed over as none.
QCoro::Task<void> GifSettings::setKey(QString key) {
    QPointer<GifSettings> self(this);
    key = key.trimmed();
    auto handing = api::setGifApiKey(presentOrNone(key));
    co_await handing;
    if (!self) co_return;
    _apiKey = key;
    emit changed();
    auto saving = saveGifSetting("gif_api_key", key);
    co_await saving;
    if (self) sourceChanged();
}

QCoro::Task<void> GifSettings::setHosts(QStringList hosts) {
    QPointer<GifSettings> self(this);
    hosts = cleaned(hosts);
    std::vector<std::string> names;
    for (const QString& h : hosts) names.push_back(h.toStdString());
    auto handing = api::setGifMediaHosts(wire::List<std::string>(std::move(names)));
    co_await handing;
    // An emptied list makes the core's defaults the new hosts, and they are then both shown and
    // saved as an explicit list.
    if (hosts.isEmpty()) {
        auto asking = defaultHosts();
        hosts = co_await asking;
    }
    if (!self) co_return;
    _mediaHosts = hosts;
    emit changed();
    auto saving = saveGifSetting("gif_media_hosts", hosts.join(u','));
    co_await saving;
    if (self) sourceChanged();
}

// The core is not told, because the rating travels with each page request. It is also part of the
// page key, so the catalogues need no clearing.
QCoro::Task<void> GifSettings::setRating(QString rating) {
    QPointer<GifSettings> self(this);
    rating = rating.trimmed().toLower();
    if (rating == _rating) co_return;
    _rating = rating;
    emit changed();
    auto saving = saveGifSetting("gif_rating", rating);
    co_await saving;
}

// The switch holds for this run even if it cannot be saved, as the storage error is swallowed
// here.
QCoro::Task<void> GifSettings::setEnabled(bool autoplay) {
    if (autoplay == _autoplay) co_return;
    _autoplay = autoplay;
    emit changed();
    try {
        auto saving = saveGifSetting("gif_autoplay", autoplay ? QStringLiteral("1") : QStringLiteral("0"));
        co_await saving;
    } catch (const std::exception&) {
    }
}

// Page keys hold rating, query and page number but not the source, so pages from the old one would
// otherwise still answer.
void GifSettings::sourceChanged() {
    _gifs->clear();
    _stickers->clear();
}

}  // namespace tarvex

#include "gif_settings_provider.moc"

#include "moc_gif_settings_provider.cpp"
