#pragma once
// The GIFs the user sent lately, starred as favourites and gathered in named collections: small
// records pointing at the catalogue's media (never the bytes), stored as one JSON text under
// "gif_library". Saved GIFs whose addresses the core no longer permits (after the allowed hosts
// changed) are hidden, not deleted.

#include <qcoro/qcorotask.h>
#include <QJsonObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <optional>
#include <vector>

#include "app/providers/base/state_holder.h"
#include "tarvex/wire/records.h"

namespace tarvex {

class GifSettings;

// Only tests call this: saved GIFs may then name plain http addresses on 127.0.0.1, which the
// core's test build serves (the product's core fetches https only, so such entries stay hidden).
void allowLoopbackGifAddressesForTests();

struct SavedGif {
    QString id;
    int w = 0;
    int h = 0;
    QString t;
    QString p;  // preview
    QString s;  // still
    QString f;  // full
    bool operator==(const SavedGif&) const = default;

    QJsonObject toJson() const;
    static std::optional<SavedGif> fromJson(const QJsonValue& value);
    // None when one of the item's addresses cannot be stored.
    static std::optional<SavedGif> fromItem(const wire::GifItem& item, const QString& base);
    wire::GifItem toItem(const QString& base) const;
    // Preview, still, full.
    QStringList resolvedUrls(const QString& base) const;
};

struct GifCollection {
    QString id;
    QString n;
    QStringList g;
    bool operator==(const GifCollection&) const = default;

    QJsonObject toJson() const;
    static std::optional<GifCollection> fromJson(const QJsonValue& value);
};

struct GifLibrary {
    static constexpr int kMaxRecents = 60;
    static constexpr int kMaxFavorites = 500;
    static constexpr int kMaxCollections = 20;
    static constexpr int kMaxNameLength = 32;

    std::vector<SavedGif> recents;
    std::vector<SavedGif> favorites;
    std::vector<GifCollection> collections;
    QSet<QString> hiddenLocations;
    bool operator==(const GifLibrary&) const = default;

    QString encode() const;
    static GifLibrary decode(const QString& text);
    bool isFavorite(const QString& id) const;
    std::vector<SavedGif> visibleRecents() const;
    std::vector<SavedGif> visibleFavorites() const;
    // None: the visible favourites; an unknown id: none; else that collection's favourites in
    // the favourites' order.
    std::vector<SavedGif> favoritesIn(const std::optional<QString>& collectionId) const;
    bool shown(const SavedGif& gif) const;
};

class GifLibraryNotifier : public StateNotifier<GifLibrary> {
  public:
    explicit GifLibraryNotifier(GifSettings& settings);

    QCoro::Task<void> loadCached();
    QCoro::Task<void> revalidate();
    void noteUsed(const wire::GifItem& item);
    bool toggleFavorite(const wire::GifItem& item);
    void removeRecent(const QString& id);
    std::optional<QString> createCollection(const QString& name);
    void renameCollection(const QString& id, const QString& name);
    void deleteCollection(const QString& id);
    void setInCollection(const QString& collectionId, const QString& gifId, bool add);

  private:
    void publish(GifLibrary next);
    QString base() const;

    GifSettings& _settings;
};

}  // namespace tarvex
