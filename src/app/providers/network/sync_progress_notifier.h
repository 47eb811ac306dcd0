/*
 * Keeps one pair of sums per server in a state map that is never edited in place: each change
 * copies the map, alters the copy and publishes it through setState.
 */
#pragma once
// Running totals of each server's current history sync, summed over its channels.

#include <QString>
#include <map>

#include "app/providers/base/state_holder.h"

namespace tarvex {

struct SyncProgress {
    qint64 received = 0;
    qint64 total = 0;
    bool operator==(const SyncProgress&) const = default;
};

class SyncProgressNotifier : public StateNotifier<std::map<QString, SyncProgress>> {
    Q_OBJECT
  public:
    using StateNotifier::StateNotifier;

    // Both numbers are increments, not totals: calls with (10, 50) and (5, 20) leave 15 of 70. An
    // unknown server starts from 0 of 0.
    void updateProgress(const QString& serverId, qint64 received, qint64 total) {
        auto next = state();
        SyncProgress& p = next[serverId];
        p.received += received;
        p.total += total;
        setState(std::move(next));
    }
    // Sums carry on into the next sync unless this runs first. An unknown server publishes
    // nothing.
    void clearServer(const QString& serverId) {
        auto next = state();
        if (next.erase(serverId)) setState(std::move(next));
    }
};

}  // namespace tarvex
