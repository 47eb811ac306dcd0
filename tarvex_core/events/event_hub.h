#pragma once
// The core's side of the network event stream. Services publish what happened (a message that
// arrived, the user's own edit, a server change) and every open `watchNetworkEvents` stream gets
// it, in publishing order. A stream the application closed is dropped on the next publish.

#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

#include "../stream_port.h"
#include "tarvex/wire/network_event.h"

namespace tarvex::corelib {

class EventHub {
  public:
    EventHub() = default;
    static EventHub& instance();

    void publish(const wire::NetworkEventRef& event);
    void addListener(StreamPort port);
    // A service inside the core that follows what is published (called after the streams, on the
    // publisher's thread, so it must hand lasting work elsewhere).
    void observe(std::function<void(const wire::NetworkEventRef&)> observer);
    // Ends every open stream; used when the core shuts down.
    void endAll();
    std::size_t listenerCount() const;

  private:
    mutable std::mutex _mutex;
    std::vector<StreamPort> _listeners;
    std::vector<std::function<void(const wire::NetworkEventRef&)>> _observers;
};

// Shorthand for services: `publishEvent(wire::network_event::messageEdited(...))`.
inline void publishEvent(const wire::NetworkEventRef& event) {
    EventHub::instance().publish(event);
}

}  // namespace tarvex::corelib
