#pragma once
// What a peer's payload changed is reported to the application once it is on the disk for good.
// Its write waits, deferred, for the sync before the node acknowledges the payload; a report made
// before that sync would outlive a crash that loses the write, and after the restart the sender
// offers the payload again, so its message would be stored and reported a second time. So these
// reports wait, in the order they were made, for the sync that makes their writes durable
// (`messaging_service.cpp` registers it as a step of the node's acknowledger round).

#include <functional>
#include <vector>

#include "tarvex/wire/network_event_fwd.h"
#include "tarvex/wire/records.h"

namespace tarvex::corelib::messaging {

// A report of what a peer's payload changed; published once the change is durable.
void reportWhenDurable(wire::NetworkEventRef event);

// Runs `write` (which makes everything written before it durable, and whatever it writes) and then
// publishes what waited before it and the reports it returns, in that order. When it throws, what
// waited is dropped with it: those writes are lost or in doubt, and a payload whose write was lost
// is offered again by its sender and reported then.
void publishReportsAfter(const std::function<std::vector<wire::NetworkEventRef>()>& write);

}  // namespace tarvex::corelib::messaging
