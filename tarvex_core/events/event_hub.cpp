/*
 * Sends published events to the open stream ports and then to observers inside the core. While no
 * port accepts a frame, encoded frames wait in a bounded queue that the next listener receives
 * before it joins the list. Frames are sent with the mutex held, which keeps held and live events
 * in one order.
 */
#include "event_hub.h"

#include <algorithm>
#include <string>

#include "../debug_log.h"
#include "../dispatcher.h"
#include "../services/services.h"

namespace tarvex::corelib {

EventHub& EventHub::instance() {
    static EventHub hub;
    return hub;
}

void EventHub::publish(const wire::NetworkEventRef& event) {
    if (!event) return;
    // One encoding serves every listener; the lock keeps one order across all publishers.
    const Frame frame = successFrame(event);
    std::vector<std::function<void(const wire::NetworkEventRef&)>> observers;
    {
        std::lock_guard lock(_mutex);
        bool delivered = false;
        // A port that refuses the frame is removed here; if none took it, the frame is held
        // instead.
        std::erase_if(_listeners, [&](StreamPort& port) {
            const bool open = port.raw(frame);
            delivered = delivered || open;
            return !open;
        });
        if (!delivered) hold(frame);
        observers = _observers;
    }
    // Called on a copy after the lock is released, so an observer may itself publish or use the
    // hub without deadlocking.
    for (const auto& observer : observers) observer(event);
}

// The caller must hold _mutex. The byte bound counts the incoming frame as well, and only the
// first drop of a run is logged.
void EventHub::hold(const Frame& frame) {
    if (_held.size() >= kMaxHeldEvents || _heldBytes + frame.size() > kMaxHeldBytes) {
        if (_droppedWhileHeld++ == 0)
            logs::events.write(
                "no event stream is open and the held events are at their bound; "
                "dropping later ones");
        return;
    }
    _heldBytes += frame.size();
    _held.push_back(frame);
}

void EventHub::observe(std::function<void(const wire::NetworkEventRef&)> observer) {
    std::lock_guard lock(_mutex);
    _observers.push_back(std::move(observer));
}

void EventHub::addListener(StreamPort port) {
    std::lock_guard lock(_mutex);
    if (_droppedWhileHeld > 0)
        logs::events.write("" + std::to_string(_droppedWhileHeld) +
                           " events were dropped while no event stream was open");
    _droppedWhileHeld = 0;
    while (!_held.empty()) {
        if (!port.raw(_held.front())) return;  // closed already: the rest waits for the next stream
        // Removed only after the port took it, so a refused frame stays at the front.
        _heldBytes -= _held.front().size();
        _held.pop_front();
    }
    // Joins under the same lock as the replay, so no event can slip in between or arrive twice.
    _listeners.push_back(std::move(port));
}

void EventHub::endAll() {
    std::lock_guard lock(_mutex);
    for (auto& port : _listeners) port.end();
    _listeners.clear();
}

void EventHub::forgetHeld() {
    std::lock_guard lock(_mutex);
    _held.clear();
    _heldBytes = 0;
    _droppedWhileHeld = 0;
}

std::size_t EventHub::listenerCount() const {
    std::lock_guard lock(_mutex);
    return _listeners.size();
}

std::size_t EventHub::heldCount() const {
    std::lock_guard lock(_mutex);
    return _held.size();
}

void registerEventOperations(Dispatcher& dispatcher) {
    // The held events go out before the opening call's own reply, since serveStream answers after
    // the handler returns.
    dispatcher.serveStream<wire::ops::WatchNetworkEvents>(
        [](const wire::ops::WatchNetworkEvents::Args&, StreamPort port) {
            EventHub::instance().addListener(std::move(port));
        });
}

}  // namespace tarvex::corelib
