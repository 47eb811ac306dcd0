#pragma once
// A server this identity has joined, with the counts the core reports for it.

#include <QString>
#include <optional>

namespace tarvex {

struct ServerInfo {
    QString serverId{};
    QString name{};
    int memberCount = 0;
    int channelCount = 0;

    // A server just created or joined, before the core has counted it: it shows one member and
    // one channel, or keeps the counts of the entry it replaces.
    static ServerInfo uncounted(const QString& serverId, const QString& name,
                                const std::optional<ServerInfo>& replaced = std::nullopt);

    bool operator==(const ServerInfo&) const = default;
};

}  // namespace tarvex
