#pragma once
// Where GIFs and catalogue stickers come from: the GIF proxy's base address, the user's own
// catalogue key (direct mode), the media hosts allowed in direct mode, the content rating and the
// autoplay switch, each stored in the settings store and handed to the core where it applies;
// and the catalogue, a small cache of result pages with one request in flight per page.

#include <qcoro/qcorotask.h>
#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

#include "app/providers/base/state_holder.h"
#include "tarvex/wire/records.h"

namespace tarvex {

// This build names no proxy of its own: the empty text stands for "no proxy".
inline const QString kBuiltInGifProxyUrl;

// "r" becomes "pg-13" unless adult content is allowed.
QString clampGifRating(const QString& rating, bool adultAllowed);

class PendingGifPage;

class GifCatalog {
  public:
    static constexpr int kTrendingFreshSeconds = 600;
    static constexpr int kSearchFreshSeconds = 3600;
    static constexpr int kTimeoutMs = 25000;
    using Fetch = std::function<QCoro::Task<wire::GifPage>(QString query, int page, QString rating)>;
    using Clock = std::function<QDateTime()>;

    explicit GifCatalog(Fetch fetch, Clock clock = &QDateTime::currentDateTimeUtc);
    // The GIF operations or the sticker ones of the core.
    static GifCatalog gifs();
    static GifCatalog stickers();

    static QString pageKey(const QString& query, int page, const QString& rating);
    QCoro::Task<wire::GifPage> page(QString query, int page, QString rating);
    std::optional<wire::GifPage> peek(const QString& query, const QString& rating) const;
    // Warms the cache with the first trending page and hands the preview addresses of its first
    // `kPrefetchPreviews` GIFs to `warm` (the thumbnail cache); returns at once, failures are
    // swallowed.
    static constexpr int kPrefetchPreviews = 10;
    void prefetchTrending(const QString& rating, std::function<void(const QString& url)> warm);
    void clear() { _cache.clear(); }
    int requestsInFlight() const { return int(_inFlight.size()); }

  private:
    struct Cached {
        wire::GifPage page;
        QDateTime at;
    };
    friend class PendingGifPage;
    QCoro::Task<void> start(QString key, QString query, int page, QString rating,
                            std::shared_ptr<class PendingGifPage> pending);
    std::shared_ptr<bool> _alive = std::make_shared<bool>(true);
    bool isFresh(const QString& query, const Cached& cached) const;

    Fetch _fetch;
    Clock _clock;
    QHash<QString, Cached> _cache;
    QHash<QString, std::shared_ptr<PendingGifPage>> _inFlight;
};

class GifSettings : public StateHolder {
    Q_OBJECT
  public:
    GifSettings();
    ~GifSettings() override;

    QString proxyUrl() const { return _proxyUrl; }
    QString apiKey() const { return _apiKey; }
    bool directMode() const { return !_apiKey.isEmpty(); }
    QStringList mediaHosts() const { return _mediaHosts; }
    QString rating() const { return _rating; }
    bool autoplay() const { return _autoplay; }
    // Whether a catalogue can be asked at all: a key of the user's own or a proxy.
    bool hasSource() const { return directMode() || !_proxyUrl.isEmpty(); }

    // The start-up loads, in order: proxy, key, media hosts, rating, autoplay; failures keep the
    // current values.
    QCoro::Task<void> loadCached();
    bool isLoaded() const { return _loaded; }
    // The setters hand the value to the core first; its refusal throws and changes nothing.
    QCoro::Task<void> setUrl(QString url);
    QCoro::Task<void> setKey(QString key);
    QCoro::Task<void> setHosts(QStringList hosts);
    QCoro::Task<void> setRating(QString rating);
    QCoro::Task<void> setEnabled(bool autoplay);

    GifCatalog& gifCatalog() { return *_gifs; }
    GifCatalog& stickerCatalog() { return *_stickers; }

  private:
    void sourceChanged();

    QString _proxyUrl = kBuiltInGifProxyUrl;
    QString _apiKey;
    QStringList _mediaHosts;
    QString _rating = QStringLiteral("pg-13");
    bool _autoplay = true;
    bool _loaded = false;
    std::unique_ptr<GifCatalog> _gifs;
    std::unique_ptr<GifCatalog> _stickers;
};

}  // namespace tarvex
