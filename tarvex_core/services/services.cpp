/*
 * Wires the core together: registerServices hands the dispatcher to each group of operations, then
 * gives the media library, the recovery pools and the vault network callbacks into the server log.
 * Through these callbacks the subsystems learn who belongs to a server and what a member may do or
 * read, all taken from ServerService's member state at the time of the call. Joins and leaves seen
 * on the event hub are passed on to the vault network. A CoreFailure from the member state mostly
 * becomes an empty or negative answer here.
 */
#include "services.h"

#include <algorithm>
#include <chrono>

#include "../core_failure.h"
#include "../events/event_hub.h"
#include "../media_library/asset_fetch.h"
#include "../media_library/server_access.h"
#include "../messaging/messaging_service.h"
#include "../node/node_service.h"
#include "../servers/member_reports.h"
#include "../servers/public_channels.h"
#include "../servers/server_service.h"
#include "../vault/recovery_pools.h"
#include "../vault/vault_network.h"

namespace tarvex::corelib {

namespace {

// The members of a server, as the server log knows them.
std::vector<std::string> serverMembers(const std::string& serverId) {
    // A CoreFailure from memberState passes through, and callers rely on it: serverPeersOnline
    // turns it into the guest-room list, the recovery pools into an empty list.
    const auto state = ServerService::instance().memberState(serverId);
    std::vector<std::string> members;
    members.reserve(state.members.size());
    for (const auto& [peerId, member] : state.members) members.push_back(peerId);
    return members;
}

// Server emotes, stickers and shards follow the server's own membership and permission bits.
ServerAccess serverAccess() {
    // Turns the failure for a server without member state into an absent value, so both checks
    // below answer false instead of throwing.
    const auto stateOf = [](const std::string& serverId) -> std::optional<ServerState> {
        try {
            return ServerService::instance().memberState(serverId);
        } catch (const CoreFailure&) {
            return std::nullopt;
        }
    };
    // Both functions capture stateOf by value because they are called long after serverAccess has
    // returned. The first answers for membership, the second for managing emotes.
    return {
        [stateOf](const std::string& serverId) { return stateOf(serverId).has_value(); },
        [stateOf](const std::string& serverId) {
            const auto state = stateOf(serverId);
            return state && (state->permissionsOf(ServerService::instance().ownPeerId()) &
                             permission::kManageEmotes) != 0;
        },
    };
}

// Who may hold a server's images: its members online, or the members met in its guest room.
std::vector<std::string> serverPeersOnline(const std::string& serverId) {
    const auto node = runningPeerNode();
    // Without a running node there is no presence to ask about, so nobody is offered.
    if (!node) return {};
    std::vector<std::string> members;
    try {
        members = serverMembers(serverId);
    } catch (const CoreFailure&) {
        return PublicChannels::instance().roomMembers(serverId);
    }
    // Members seen present go first; the others follow, since a member this node has no presence
    // for (one who is no friend) may still be online and reached through the server's topic.
    const auto online = node->presentPeople();
    // Stable, so each half keeps its order: with A, B, C, D and only B and D present, the result
    // is B, D, A, C.
    std::stable_partition(members.begin(), members.end(),
                          [&](const std::string& peer) { return online.contains(peer); });
    return members;
}

}  // namespace

void registerServices(Dispatcher& dispatcher) {
    registerEventOperations(dispatcher);
    registerProcessOperations(dispatcher);
    registerStoreOperations(dispatcher);
    registerIdentityOperations(dispatcher);
    registerServerOperations(dispatcher);
    registerPublicChannelOperations(dispatcher);
    registerMemberReportOperations(dispatcher);
    registerNodeOperations(dispatcher);
    registerMessagingOperations(dispatcher);
    registerMediaLibraryOperations(dispatcher);
    registerAssetFetchOperations(dispatcher);
    AssetFetch::instance().setServerPeers(serverPeersOnline);
    registerArchiveOperations(dispatcher);
    setServerAccess(serverAccess());
    registerVaultOperations(dispatcher);
    registerFileOperations(dispatcher);
    registerTwitchOperations(dispatcher);
    registerUpdateOperations(dispatcher);
    registerShareOperations(dispatcher);
    registerTurnServerOperations(dispatcher);
    // The resolver answers with the other members only. This node's own id is removed, and a
    // server without member state gives an empty list, so the caller sees no exception.
    RecoveryPools::instance().setMembersResolver([](const std::string& serverId) {
        try {
            auto members = serverMembers(serverId);
            std::erase(members, ServerService::instance().ownPeerId());
            return members;
        } catch (const CoreFailure&) {
            return std::vector<std::string>{};
        }
    });
    VaultNetwork::instance().setMembers(serverMembers, [] { return ServerService::instance().ownPeerId(); });
    VaultNetwork::instance().setReadCheck(
        [](const std::string& serverId, const std::string& channelId, const std::string& peerId) {
            // The state is fetched anew for each check, so a changed role or channel counts from
            // the next read on. The time in milliseconds goes to canView along with the peer.
            const auto state = ServerService::instance().memberState(serverId);
            const auto channel = state.channels.find(channelId);
            const auto now = std::chrono::duration_cast<std::chrono::milliseconds>(
                                 std::chrono::system_clock::now().time_since_epoch())
                                 .count();
            // A channel the server does not list is refused before its entry would be
            // dereferenced.
            return channel != state.channels.end() && state.canView(peerId, channel->second, now);
        });
    EventHub::instance().observe([](const wire::NetworkEventRef& event) {
        // Events of other types match neither cast and are ignored.
        if (const auto* joined = dynamic_cast<const wire::NetworkEvent_MemberJoined*>(event.get()))
            VaultNetwork::instance().membershipChanged(joined->serverId);
        else if (const auto* left = dynamic_cast<const wire::NetworkEvent_MemberLeft*>(event.get()))
            VaultNetwork::instance().membershipChanged(left->serverId);
    });
}

}  // namespace tarvex::corelib
