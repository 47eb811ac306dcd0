/*
 * Builds a provisional entry for a server: counts come from the replaced entry if there is one,
 * otherwise both are 1.
 */
#include "app/models/server_info.h"

namespace tarvex {

ServerInfo ServerInfo::uncounted(const QString& serverId, const QString& name,
                                 const std::optional<ServerInfo>& replaced) {
    return ServerInfo{
        .serverId = serverId,
        .name = name,
        .memberCount = replaced ? replaced->memberCount : 1,
        .channelCount = replaced ? replaced->channelCount : 1,
    };
}

}  // namespace tarvex
