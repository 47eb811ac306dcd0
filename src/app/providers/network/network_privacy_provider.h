#pragma once
// How this node behaves towards others: calls only through relays, forwarding media for peers,
// and appearing offline. All three are readable at once and loaded by the start-up sequence.

#include "app/providers/base/preference_notifier.h"

namespace tarvex {

// The call and ICE state read it; the core is not told.
class AlwaysRelayCallsNotifier : public SyncPreferenceNotifier<bool> {
  public:
    explicit AlwaysRelayCallsNotifier(QObject* parent = nullptr)
        : SyncPreferenceNotifier<bool>("always_relay_calls", false, parent) {}
    QCoro::Task<void> load();
    QCoro::Task<void> setEnabled(bool on);
};

class PeerForwardingNotifier : public SyncPreferenceNotifier<bool> {
  public:
    explicit PeerForwardingNotifier(QObject* parent = nullptr)
        : SyncPreferenceNotifier<bool>("peer_media_forwarding", true, parent) {}
    QCoro::Task<void> load();
    QCoro::Task<void> setEnabled(bool on);
    // Hands the current value to the node; a failure is logged, never raised.
    QCoro::Task<void> pushToNode();
};

// The load tells the core what was stored (the start-up loads it before the node starts, so an
// invisible user is never announced online); a change is saved and told at once.
class InvisibleModeNotifier : public SyncPreferenceNotifier<bool> {
  public:
    explicit InvisibleModeNotifier(QObject* parent = nullptr)
        : SyncPreferenceNotifier<bool>("invisible_mode", false, parent) {}
    QCoro::Task<void> load();
    QCoro::Task<void> setInvisible(bool invisible);
};

}  // namespace tarvex
