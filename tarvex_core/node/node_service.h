#pragma once
// The running node of this process, shared by the network operations and the shutdown path.

#include <memory>

namespace tarvex::corelib {

class Dispatcher;

namespace node {
class PeerNode;
}


// Stops the node if one runs; the router holds payloads again until the next start.
void stopPeerNode();
// The running node, or null.
std::shared_ptr<node::PeerNode> runningPeerNode();

}  // namespace tarvex::corelib
