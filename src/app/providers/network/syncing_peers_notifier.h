/*
 * Collects sending peers in one set per server; a change edits a copy of the whole map and
 * publishes that copy.
 */
#pragma once
// The peers that are sending each server's history right now.

#include <QSet>
#include <QString>
#include <map>

#include "app/providers/base/state_holder.h"

namespace tarvex {

class SyncingPeersNotifier : public StateNotifier<std::map<QString, QSet<QString>>> {
    Q_OBJECT
  public:
    using StateNotifier::StateNotifier;

    void addPeer(const QString& serverId, const QString& peerId) {
        auto next = state();
        // The first peer creates the server's set; a peer added twice is held once.
        next[serverId].insert(peerId);
        setState(std::move(next));
    }
    void clearServer(const QString& serverId) {
        auto next = state();
        // Peers are not removed singly, only with their server, and an unknown server publishes
        // nothing.
        if (next.erase(serverId)) setState(std::move(next));
    }
};

}  // namespace tarvex
