#include "services.h"

#include "../messaging/messaging_service.h"
#include "../servers/server_service.h"

namespace tarvex::corelib {

namespace {

// Channel messages go to the members of the channel's server, as the server log knows them.
std::vector<std::string> serverMembers(const std::string& serverId) {
    const auto state = ServerService::instance().memberState(serverId);
    std::vector<std::string> members;
    members.reserve(state.members.size());
    for (const auto& [peerId, member] : state.members) members.push_back(peerId);
    return members;
}

}  // namespace

void registerServices(Dispatcher& dispatcher) {
    registerEventOperations(dispatcher);
    registerProcessOperations(dispatcher);
    registerStoreOperations(dispatcher);
    registerIdentityOperations(dispatcher);
    registerServerOperations(dispatcher);
    registerNodeOperations(dispatcher);
    registerMessagingOperations(dispatcher);
    messaging::setChannelMembersResolver(serverMembers);
}

}  // namespace tarvex::corelib
