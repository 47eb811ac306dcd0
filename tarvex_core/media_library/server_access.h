#pragma once
// What the emote, sticker and shard operations need to know about servers, supplied by the
// servers service when it is wired in. Until it is, the operations on server sets answer
// kNoServers.

#include <functional>
#include <optional>
#include <string>

namespace tarvex::corelib {

struct ServerAccess {
    // The server is known here and the user is one of its members.
    std::function<bool(const std::string& serverId)> isMember;
    // The user may add and remove the server's emotes and stickers.
    std::function<bool(const std::string& serverId)> canManageAssets;
};

inline constexpr const char* kNoServers = "servers are not available in this core yet";

void setServerAccess(std::optional<ServerAccess> access);

// Throws CoreFailure unless the server is known and the user is a member (and, with `manage`,
// may manage its emotes and stickers).
void requireServer(const std::string& serverId, bool manage);

// Moves the servers' emote and sticker sets this installation kept for itself into the servers'
// logs, for the servers where the user may manage them; a set of a server the user left or that
// was deleted is dropped, one of a server the user may not manage stays. Run at node start.
void moveLocalServerSetsIntoLogs();

}  // namespace tarvex::corelib
