#pragma once
// The joined servers in the order the core lists them (new ones appended), with their counts.

#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

#include "core/models/server_info.h"
#include "state_holder.h"

namespace tarvex {

struct ServerListState {
    std::vector<ServerInfo> servers{};

    const ServerInfo* find(const QString& serverId) const {
        for (const auto& s : servers) {
            if (s.serverId == serverId) return &s;
        }
        return nullptr;
    }
    ServerListState with(ServerInfo info) const;
    ServerListState without(const QString& serverId) const;

    bool operator==(const ServerListState&) const = default;
};

class ServerListNotifier : public StateNotifier<ServerListState> {
    Q_OBJECT
public:
    using StateNotifier::StateNotifier;

    QCoro::Task<void> loadFromDb();
    // Listed at once; the core's counts follow when its list answers.
    void onServerCreated(const QString& serverId, const QString& name);
    QCoro::Task<void> onServerUpdated(QString serverId);
    void onServerDeleted(const QString& serverId) { setState(state().without(serverId)); }

private:
    QCoro::Task<void> refreshCounts(QString serverId, QString name);
};

}  // namespace tarvex
