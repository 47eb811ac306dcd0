/*
 * Keeps the list of joined servers in step with the core. A full load replaces the list, while
 * created, updated and deleted events edit single entries through the copying helpers with and
 * without. Creations and deletions that arrive during a full load are also recorded, since the
 * load's answer may have been read before them.
 */
#include "app/providers/servers/server_list_notifier.h"

#include <QDebug>
#include <QPointer>
#include <exception>

#include "bridge/api/crdt.h"
#include "app/detached_task.h"
#include "tarvex/log_area.h"

namespace tarvex {

namespace {

ServerInfo infoFrom(const wire::ServerFfi& record) {
    return ServerInfo{QString::fromStdString(record.serverId), QString::fromStdString(record.name),
                      int(record.memberCount), int(record.channelCount)};
}

}  // namespace

// Replaces a known entry in place, so an update keeps the server's position; an unknown id is
// appended.
ServerListState ServerListState::with(ServerInfo info) const {
    ServerListState next = *this;
    for (auto& s : next.servers) {
        if (s.serverId == info.serverId) {
            s = std::move(info);
            return next;
        }
    }
    next.servers.push_back(std::move(info));
    return next;
}

ServerListState ServerListState::without(const QString& serverId) const {
    ServerListState next;
    for (const auto& s : servers) {
        if (s.serverId != serverId) next.servers.push_back(s);
    }
    return next;
}

QCoro::Task<void> ServerListNotifier::loadFromDb() {
    QPointer<ServerListNotifier> self(this);
    ++_loads;
    try {
        auto loading = api::getJoinedServers();
        const auto records = co_await loading;
        if (!self) co_return;
        ServerListState next;
        for (const auto& r : records) next.servers.push_back(infoFrom(r));
        // A deleted server is removed even if the answer lists it. A created one is added only if
        // the answer lacks it, because the answer's own entry carries the core's counts.
        for (auto it = _changedDuringLoad.cbegin(); it != _changedDuringLoad.cend(); ++it) {
            if (!it->has_value()) {
                next = next.without(it.key());
            } else if (!next.find(it.key())) {
                next = next.with(**it);
            }
        }
        // Set before publishing, so code reacting to the new state already reads loaded() as true.
        _loaded = true;
        setState(std::move(next));
    } catch (const std::exception& e) {
        if (!self) co_return;
        logs::app.warning() << "Failed to load servers: " + QString::fromUtf8(e.what());
    }
    // Reached after success and failure alike. With two loads running, the first to finish lowers
    // the count to 1 and leaves the recorded changes for the second to apply.
    if (--_loads == 0) _changedDuringLoad.clear();
}

void ServerListNotifier::onServerDeleted(const QString& serverId) {
    // An empty optional marks a deletion and overwrites an earlier creation of the same id, so the
    // latest event wins.
    if (_loads > 0) _changedDuringLoad.insert(serverId, std::nullopt);
    setState(state().without(serverId));
}

void ServerListNotifier::onServerCreated(const QString& serverId, const QString& name) {
    const ServerInfo* present = state().find(serverId);
    const auto replaced = present ? std::optional<ServerInfo>(*present) : std::nullopt;
    const ServerInfo info = ServerInfo::uncounted(serverId, name, replaced);
    if (_loads > 0) _changedDuringLoad.insert(serverId, info);
    setState(state().with(info));
    startDetached(refreshCounts(serverId, name));
}

QCoro::Task<void> ServerListNotifier::refreshCounts(QString serverId, QString name) {
    QPointer<ServerListNotifier> self(this);
    auto loading = api::getJoinedServers();
    const auto records = co_await loading;
    if (!self) co_return;
    for (const auto& r : records) {
        if (QString::fromStdString(r.serverId) != serverId) continue;
        ServerInfo info = infoFrom(r);
        // The event's name stands in when the core's record has none, so the refresh does not
        // blank a name already shown.
        if (info.name.isEmpty()) info.name = name;
        setState(state().with(std::move(info)));
        co_return;
    }
}

QCoro::Task<void> ServerListNotifier::onServerUpdated(QString serverId) {
    QPointer<ServerListNotifier> self(this);
    try {
        auto loading = api::getJoinedServers();
        const auto records = co_await loading;
        if (!self) co_return;
        for (const auto& r : records) {
            if (QString::fromStdString(r.serverId) == serverId) {
                setState(state().with(infoFrom(r)));
                co_return;
            }
        }
        // Reached only when the core's list lacks the id, so an update event can also remove a
        // server.
        setState(state().without(serverId));
    } catch (const std::exception& e) {
        logs::app.warning() << "Failed to refresh server " + serverId + ": " + QString::fromUtf8(e.what());
    }
}

}  // namespace tarvex

#include "moc_server_list_notifier.cpp"
