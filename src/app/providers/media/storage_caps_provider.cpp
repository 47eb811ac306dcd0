/*
 * Implements a megabyte cap whose load and setter treat out-of-range numbers differently.
 */
#include "app/providers/media/storage_caps_provider.h"

namespace tarvex {

CacheCapNotifier::CacheCapNotifier(std::string key, long long defaultMb, long long minimumMb,
                                   long long maximumMb, QObject* parent)
    : AsyncPreferenceNotifier<long long>(
          std::move(key),
          [defaultMb, minimumMb](const prefs::StoredText& text) {
              const auto parsed = prefs::isBlank(text) ? std::nullopt : prefs::parseInteger(*text);
              // A value below the minimum becomes the default, not the minimum: with default 512
              // and minimum 64, a stored 32 loads as 512, while 9000 stays 9000.
              return parsed && *parsed >= minimumMb ? *parsed : defaultMb;
          },
          parent),
      _minimumMb(minimumMb),
      _maximumMb(maximumMb) {}

QCoro::Task<void> CacheCapNotifier::setCap(long long megabytes) {
    const long long cap = std::clamp(megabytes, _minimumMb, _maximumMb);
    return store(cap, prefs::integerText(cap));
}

}  // namespace tarvex
