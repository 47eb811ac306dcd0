#pragma once
// The core's side of the network event stream. Services publish what happened (a message that
// arrived, the user's own edit, a server change) and every open `watchNetworkEvents` stream gets
// it, in publishing order. A stream the application closed is dropped on the next publish.
//
// The application opens its stream only after `startNode` has answered, while the node is
// already finding peers and taking envelopes. What is published while no stream is open is held
// (bounded) and handed, in order, to the next stream that opens, so a peer found or a message
// taken in that moment is not lost: presence is told once, when a peer appears.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <vector>

#include "../stream_port.h"
#include "tarvex/wire/network_event.h"

namespace tarvex::corelib {

class EventHub {
  public:
    // What is held while no stream is open; past either bound later events are dropped (counted
    // in the debug log), since the earliest ones (the peers found at start) matter most.
    static constexpr std::size_t kMaxHeldEvents = 4096;
    static constexpr std::size_t kMaxHeldBytes = 8u << 20;

    EventHub() = default;
    static EventHub& instance();

    void publish(const wire::NetworkEventRef& event);
    // Hands the new stream what is held, then everything published after.
    void addListener(StreamPort port);
    // A service inside the core that follows what is published (called after the streams, on the
    // publisher's thread, so it must hand lasting work elsewhere).
    void observe(std::function<void(const wire::NetworkEventRef&)> observer);
    // Ends every open stream; used when the core shuts down.
    void endAll();
    // Drops what is held: at a start of the node, what was published before belongs to a run the
    // application has already closed its stream on.
    void forgetHeld();
    std::size_t listenerCount() const;
    std::size_t heldCount() const;

  private:
    void hold(const Frame& frame);

    mutable std::mutex _mutex;
    std::vector<StreamPort> _listeners;
    std::vector<std::function<void(const wire::NetworkEventRef&)>> _observers;
    std::deque<Frame> _held;
    std::size_t _heldBytes = 0;
    std::size_t _droppedWhileHeld = 0;
};

// Shorthand for services: `publishEvent(wire::network_event::messageEdited(...))`.
inline void publishEvent(const wire::NetworkEventRef& event) {
    EventHub::instance().publish(event);
}

}  // namespace tarvex::corelib
