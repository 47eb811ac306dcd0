#pragma once
// How much the core may keep on disk, in megabytes, per kind of content. The event hub hands the
// caps to the core's enforcement, using the defaults while a holder has no value.

#include "app/providers/base/preference_notifier.h"

namespace tarvex {

// A load takes any whole number at or above the minimum (no upper limit, so an older wider range
// survives); the setter clamps to the full range.
class CacheCapNotifier : public AsyncPreferenceNotifier<long long> {
  public:
    CacheCapNotifier(std::string key, long long defaultMb, long long minimumMb, long long maximumMb,
                     QObject* parent = nullptr);
    QCoro::Task<void> setCap(long long megabytes);

  private:
    long long _minimumMb;
    long long _maximumMb;
};

class AssetCacheCapNotifier : public CacheCapNotifier {
  public:
    static constexpr long long kDefaultMb = 512;
    explicit AssetCacheCapNotifier(QObject* parent = nullptr)
        : CacheCapNotifier("asset_cache_cap_mb", kDefaultMb, 64, 4096, parent) {}
};

class VaultCacheCapNotifier : public CacheCapNotifier {
  public:
    static constexpr long long kDefaultMb = 1024;
    explicit VaultCacheCapNotifier(QObject* parent = nullptr)
        : CacheCapNotifier("vault_cache_cap_mb", kDefaultMb, 256, 10240, parent) {}
};

class FilesCacheCapNotifier : public CacheCapNotifier {
  public:
    static constexpr long long kDefaultMb = 5120;
    explicit FilesCacheCapNotifier(QObject* parent = nullptr)
        : CacheCapNotifier("files_cache_cap_mb", kDefaultMb, 512, 51200, parent) {}
};

}  // namespace tarvex
