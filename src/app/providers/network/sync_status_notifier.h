#pragma once
// Each server's message-sync state, as the sync events report it.

#include <QString>
#include <map>

#include "app/providers/base/state_holder.h"

namespace tarvex {

enum class ServerSyncStatus { idle, connecting, syncing, synced, retrying, failed };

class SyncStatusNotifier : public StateNotifier<std::map<QString, ServerSyncStatus>> {
    Q_OBJECT
  public:
    using StateNotifier::StateNotifier;

    void setStatus(const QString& serverId, ServerSyncStatus status) {
        auto next = state();
        next[serverId] = status;
        setState(std::move(next));
    }
    // A server nothing is known of is idle.
    ServerSyncStatus statusOf(const QString& serverId) const {
        const auto it = state().find(serverId);
        return it == state().end() ? ServerSyncStatus::idle : it->second;
    }
};

}  // namespace tarvex
