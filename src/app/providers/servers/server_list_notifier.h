#pragma once
// The joined servers in the order the core lists them (new ones appended), with their counts.

#include <QHash>
#include <QString>
#include <optional>
#include <qcoro/qcorotask.h>
#include <vector>

#include "app/models/server_info.h"
#include "app/providers/base/state_holder.h"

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
    explicit ServerListNotifier(QObject* parent = nullptr) : StateNotifier(ServerListState{}, parent) {}
    // A list handed over whole counts as loaded.
    explicit ServerListNotifier(ServerListState known, QObject* parent = nullptr)
        : StateNotifier(std::move(known), parent), _loaded(true) {}

    QCoro::Task<void> loadFromDb();
    // True once a load has answered: until then the list holds only what events brought.
    bool loaded() const { return _loaded; }
    // Listed at once; the core's counts follow when its list answers.
    void onServerCreated(const QString& serverId, const QString& name);
    QCoro::Task<void> onServerUpdated(QString serverId);
    void onServerDeleted(const QString& serverId);

  private:
    QCoro::Task<void> refreshCounts(QString serverId, QString name);

    // A load answers with the list as the core read it, which may predate a server created or
    // left while it ran; those changes are laid over the answer instead of being lost to it.
    int _loads = 0;
    bool _loaded = false;
    QHash<QString, std::optional<ServerInfo>> _changedDuringLoad;
};

}  // namespace tarvex
