#pragma once
// Automatic download of received files: a size limit in megabytes (0 turns it off) and
// per-conversation exceptions keyed "dm:<peer id>" or "server:<server id>". Each setter hands
// both to the core, which applies the limit.

#include <map>
#include <optional>
#include <string>

#include "app/providers/base/preference_notifier.h"

namespace tarvex {

using AutoDownloadOverrides = std::map<std::string, bool>;

class AutoDownloadOverridesNotifier;

class AutoDownloadThresholdNotifier : public AsyncPreferenceNotifier<long long> {
  public:
    static constexpr long long kDefaultMb = 169;
    static constexpr long long kMinimumMb = 34;
    static constexpr long long kMaximumMb = 2048;

    explicit AutoDownloadThresholdNotifier(QObject* parent = nullptr);
    void attachOverrides(AutoDownloadOverridesNotifier& overrides) { _overrides = &overrides; }

    // 0 or less turns it off; 1 to 33 become 34; above 2048 becomes 2048.
    static long long normalise(long long megabytes);
    QCoro::Task<void> setThreshold(long long megabytes);

  private:
    QPointer<AutoDownloadOverridesNotifier> _overrides;
};

class AutoDownloadOverridesNotifier : public AsyncPreferenceNotifier<AutoDownloadOverrides> {
  public:
    explicit AutoDownloadOverridesNotifier(QObject* parent = nullptr);
    void attachThreshold(AutoDownloadThresholdNotifier& threshold) { _threshold = &threshold; }

    // None removes the exception for that conversation.
    QCoro::Task<void> setOverride(std::string conversationKey, std::optional<bool> value);

    static AutoDownloadOverrides parse(const prefs::StoredText& text);
    static std::string toJson(const AutoDownloadOverrides& overrides);

  private:
    QPointer<AutoDownloadThresholdNotifier> _threshold;
};

// Hands the pair to the core; a failure is ignored (the core keeps the previous configuration).
QCoro::Task<void> pushAutoDownloadConfig(AutoDownloadOverrides overrides, long long thresholdMb);

// The limit for one conversation in megabytes, 0 meaning nothing is fetched automatically. A
// holder without a value counts as 169 and no exceptions.
long long effectiveAutoDownloadMb(const std::optional<long long>& thresholdMb,
                                  const std::optional<AutoDownloadOverrides>& overrides,
                                  const std::string& conversationKey);
long long effectiveAutoDownloadMbRead(AutoDownloadThresholdNotifier& threshold,
                                      AutoDownloadOverridesNotifier& overrides,
                                      const std::string& conversationKey);

}  // namespace tarvex
