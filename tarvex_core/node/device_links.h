#pragma once
// This device's place in its identity: the key it speaks with on the network and the data a
// completed link left for the first start after the linked identity was installed.

#include <optional>
#include <string>

#include "envelope.h"

namespace tarvex::corelib {

class Dispatcher;

namespace node {

// "node.device": the key of a device linked to an identity, next to the identity it belongs to.
inline constexpr const char* kDeviceKeyFile = "node.device";

// The linked-device key of this data folder when it belongs to `identity`; absent on the
// identity's first installation, which speaks with the identity's own key.
std::optional<NodeKeys> linkedDeviceKeys(const std::string& identity);

// After a link was imported: installs the received friends, profiles and messages into the open
// message store, takes the link's device key as this device's and answers the identity's signed
// device list (to hand the node). Absent when no link is waiting. Call before the node starts.
std::optional<Bytes> applyPendingLink(const std::string& identity);

}  // namespace node

}  // namespace tarvex::corelib
