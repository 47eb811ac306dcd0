#pragma once
// Whether peers keep messages for this user while it is offline, and for how many days. Both are
// readable at once; the core is told the pair, the retention in seconds.

#include "app/providers/base/preference_notifier.h"

namespace tarvex {

class OfflineInboxNotifier;

class OfflineInboxRetentionNotifier : public SyncPreferenceNotifier<int> {
  public:
    static constexpr int kDefaultDays = 3;
    explicit OfflineInboxRetentionNotifier(QObject* parent = nullptr)
        : SyncPreferenceNotifier<int>("offline_inbox_retention_days", kDefaultDays, parent) {}

    static bool isAllowed(long long days) { return days == 1 || days == 3 || days == 7; }

    // Takes only 1, 3 or 7; anything else, or a failed read, keeps the value.
    QCoro::Task<void> load();
    // Any value but 1, 3 or 7 is ignored. Tells the core when the inbox is on.
    QCoro::Task<void> setDays(int days);

  private:
    friend class OfflineInboxNotifier;
    QPointer<OfflineInboxNotifier> _inbox;
};

class OfflineInboxNotifier : public SyncPreferenceNotifier<bool> {
  public:
    explicit OfflineInboxNotifier(OfflineInboxRetentionNotifier& retention, QObject* parent = nullptr);

    // With nothing stored it stays on and tells the core so; an off value is never pushed here.
    QCoro::Task<void> load();
    QCoro::Task<void> setEnabled(bool on);

  private:
    QCoro::Task<void> apply();
    QPointer<OfflineInboxRetentionNotifier> _retention;
};

QCoro::Task<void> pushOfflineInbox(bool enabled, int retentionDays);

}  // namespace tarvex
