#pragma once
// The network events that one change of a server's state means for this user, so the user's own
// actions and other members' come back on the event stream alike.

#include <string>
#include <vector>

#include "servers/server_log.h"
#include "tarvex/wire/network_event.h"

namespace tarvex::corelib {

std::vector<wire::NetworkEventRef> eventsForChange(const ServerChange& change, const std::string& ownPeerId);

}  // namespace tarvex::corelib
