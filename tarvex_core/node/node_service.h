#pragma once
// The running node of this process, shared by the network operations and the shutdown path.

#include <memory>
#include <string>

namespace tarvex::corelib {

class Dispatcher;

namespace node {
class PeerNode;
}


// The node's operation groups, registered with the node's own.
void registerDeviceOperations(Dispatcher& dispatcher);
void registerConferenceOperations(Dispatcher& dispatcher);
void registerTransportOperations(Dispatcher& dispatcher);

// Whether a person may take part in the voice channel of a server id; for a conference's
// ("conf:" and its id) only its current members may. Other servers are not checked here.
bool mayUseVoice(const std::string& serverId, const std::string& person);

// Stops the node if one runs; the router holds payloads again until the next start.
void stopPeerNode();
// The running node, or null.
std::shared_ptr<node::PeerNode> runningPeerNode();
// Asks the person for friendship (or accepts the request they sent); throws CoreFailure.
void sendFriendRequestTo(const std::string& peerId);

}  // namespace tarvex::corelib
