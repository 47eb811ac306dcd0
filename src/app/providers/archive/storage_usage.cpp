/*
 * Runs the clean-ups of the core and of the GIF thumbnail cache, then has the matching figure
 * loaded again. Failures derived from std::exception end here in a log line, so control still
 * reaches the refresh. The core's clean-ups share the storage breakdown, while the GIF cache has a
 * size holder of its own.
 */
#include "storage_usage.h"

#include <QDebug>
#include <exception>

#include "bridge/api/storage.h"
#include "app/services/gif_thumb_cache.h"
#include "tarvex/log_area.h"

namespace tarvex {

namespace {

void logFailure(const QString& what, const std::exception& e) {
    logs::storage.warning() << QStringLiteral("") + what + QStringLiteral(" failed: ") +
                                   QString::fromUtf8(e.what());
}

// Awaits one clean-up of the core; the bytes it freed, or 0 when it failed.
QCoro::Task<qint64> freed(QCoro::Task<std::uint64_t> work, QString what) {
    try {
        // A failure inside `work` is rethrown at this co_await, which is why it stands within the
        // try. A result of 0 can therefore mean a failure or simply nothing to free.
        const std::uint64_t bytes = co_await work;
        co_return static_cast<qint64>(bytes);
    } catch (const std::exception& e) {
        logFailure(what, e);
        co_return 0;
    }
}

// The application's cache is made on first use, not with the state container.
GifThumbCache& gifCacheOr(GifThumbCache* cache) {
    return cache ? *cache : GifThumbCache::instance();
}

}  // namespace

// The state container outlives every action, so the holders are read again after each await.
QCoro::Task<qint64> StorageActions::clearContext(QString kind, QString id) {
    const qint64 bytes =
        co_await freed(api::clearFileBytesForContext(kind.toStdString(), id.toStdString()),
                       QStringLiteral("clearContext(") + kind + QLatin1Char(',') + id + QLatin1Char(')'));
    // Reached after a failure too, since freed() has turned it into 0. It reloads only a breakdown
    // that someone is watching.
    _breakdown.invalidate();
    co_return bytes;
}

QCoro::Task<qint64> StorageActions::clearUnreferencedAssets() {
    const qint64 bytes =
        co_await freed(api::clearUnreferencedAssetBlobs(), QStringLiteral("clearUnreferencedAssets"));
    _breakdown.invalidate();
    co_return bytes;
}

QCoro::Task<qint64> StorageActions::clearVaultCache() {
    const qint64 bytes = co_await freed(api::clearVaultCache(), QStringLiteral("clearVaultCache"));
    _breakdown.invalidate();
    co_return bytes;
}

QCoro::Task<qint64> StorageActions::clearAllFileBytes() {
    const qint64 bytes = co_await freed(api::clearAllFileBytes(), QStringLiteral("clearAllFileBytes"));
    _breakdown.invalidate();
    co_return bytes;
}

QCoro::Task<void> StorageActions::clearGifThumbCache() {
    try {
        // Getting the cache and starting the work are inside the try as well, so a throw from
        // either is logged like one from the await.
        auto clearing = gifCacheOr(_gifCache).clear();
        co_await clearing;
    } catch (const std::exception& e) {
        logFailure(QStringLiteral("clearGifThumbCache"), e);
    }
    _gifCacheSize.invalidate();
}

StorageUsage& StorageUsage::instance() {
    static StorageUsage usage;
    return usage;
}

// The members are initialised in their declared order: `_actions` comes last because it keeps
// references to both holders. The size loader captures the pointer and resolves it when it runs,
// so constructing this object does not yet create the application's cache.
StorageUsage::StorageUsage(GifThumbCache* gifCache)
    : _gifCache(gifCache),
      _breakdown([]() -> QCoro::Task<wire::StorageBreakdown> { return api::getStorageBreakdown(); }),
      _gifCacheSize([cache = _gifCache]() -> QCoro::Task<qint64> { return gifCacheOr(cache).sizeBytes(); }),
      _actions(_breakdown, _gifCacheSize, _gifCache) {}

}  // namespace tarvex
