/*
 * Holds one process-wide set of server access callbacks, replaced as a whole under a mutex, and
 * uses it to check membership and, for changes, management rights, throwing CoreFailure on
 * refusal.
 */
#include "media_library/server_access.h"

#include <mutex>

#include "core_failure.h"

namespace tarvex::corelib {

namespace {

std::mutex gAccessMutex;
std::optional<ServerAccess> gAccess;

}  // namespace

void setServerAccess(std::optional<ServerAccess> access) {
    std::lock_guard lock(gAccessMutex);
    gAccess = std::move(access);
}

void requireServer(const std::string& serverId, bool manage) {
    // The callbacks are copied under the lock but run after its release, so one that calls
    // setServerAccess can't deadlock.
    std::optional<ServerAccess> access;
    {
        std::lock_guard lock(gAccessMutex);
        access = gAccess;
    }
    if (!access || !access->isMember) throw CoreFailure(kNoServers);
    if (!access->isMember(serverId)) throw CoreFailure("unknown server: " + serverId);
    if (manage && (!access->canManageAssets || !access->canManageAssets(serverId)))
        throw CoreFailure("you may not manage the emotes and stickers of this server");
}

}  // namespace tarvex::corelib
