#pragma once
// The event stream's item by name only, for headers that pass events on without reading them.

#include <memory>

namespace tarvex::wire {

class NetworkEvent;
using NetworkEventRef = std::shared_ptr<const NetworkEvent>;
class NetworkEvent_ChannelNotificationHint;

}  // namespace tarvex::wire
