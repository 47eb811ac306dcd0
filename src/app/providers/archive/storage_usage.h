#pragma once
// What this installation keeps on disk and clearing it: the core's storage breakdown and the size
// of the GIF thumbnail cache, each loaded while a screen watches it, and the clean-up actions,
// which refresh those figures when they are done (also after a failure).

#include <QString>
#include <memory>
#include <qcoro/qcorotask.h>

#include "app/models/byte_size.h"
#include "app/providers/base/future_family.h"
#include "app/providers/base/future_notifier.h"
#include "tarvex/wire/records.h"

namespace tarvex {

class GifThumbCache;

// A value loaded while watched: `watch` hands out the holder (created and loading on first
// read), `invalidate` loads it again when someone watches it, and nothing is kept otherwise.
template <typename T>
class WatchedValue {
  public:
    explicit WatchedValue(typename FutureNotifier<T>::Loader loader)
        : _family(Retention::whileWatched,
                  [loader](const int&) { return std::make_unique<FutureNotifier<T>>(loader); }) {}
    std::shared_ptr<FutureNotifier<T>> watch() { return _family.watch(0); }
    void invalidate() {
        if (auto member = _family.find(0)) member->reload();
    }

  private:
    FutureFamily<int, FutureNotifier<T>> _family;
};

class StorageActions {
  public:
    StorageActions(WatchedValue<wire::StorageBreakdown>& breakdown, WatchedValue<qint64>& gifCacheSize,
                   GifThumbCache* gifCache)
        : _breakdown(breakdown), _gifCacheSize(gifCacheSize), _gifCache(gifCache) {}

    // Each returns the bytes freed, 0 after a failure (which is logged).
    QCoro::Task<qint64> clearContext(QString kind, QString id);
    QCoro::Task<qint64> clearUnreferencedAssets();
    QCoro::Task<qint64> clearVaultCache();
    QCoro::Task<qint64> clearAllFileBytes();
    QCoro::Task<void> clearGifThumbCache();

  private:
    WatchedValue<wire::StorageBreakdown>& _breakdown;
    WatchedValue<qint64>& _gifCacheSize;
    GifThumbCache* _gifCache;
};

// The storage holders of the process: they depend on nothing but the core and the GIF cache, so
// every screen of the application reads the same ones.
class StorageUsage {
  public:
    static StorageUsage& instance();
    // Without a GIF cache given, the application's one.
    explicit StorageUsage(GifThumbCache* gifCache = nullptr);
    StorageUsage(const StorageUsage&) = delete;
    StorageUsage& operator=(const StorageUsage&) = delete;

    WatchedValue<wire::StorageBreakdown>& storageBreakdownProvider() { return _breakdown; }
    WatchedValue<qint64>& gifThumbCacheSizeProvider() { return _gifCacheSize; }
    StorageActions& storageActionsProvider() { return _actions; }

  private:
    GifThumbCache* _gifCache;
    WatchedValue<wire::StorageBreakdown> _breakdown;
    WatchedValue<qint64> _gifCacheSize;
    StorageActions _actions;
};

}  // namespace tarvex
