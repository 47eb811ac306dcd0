#include "event_hub.h"

#include <algorithm>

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
        std::erase_if(_listeners, [&](StreamPort& port) { return !port.raw(frame); });
        observers = _observers;
    }
    for (const auto& observer : observers) observer(event);
}

void EventHub::observe(std::function<void(const wire::NetworkEventRef&)> observer) {
    std::lock_guard lock(_mutex);
    _observers.push_back(std::move(observer));
}

void EventHub::addListener(StreamPort port) {
    std::lock_guard lock(_mutex);
    _listeners.push_back(std::move(port));
}

void EventHub::endAll() {
    std::lock_guard lock(_mutex);
    for (auto& port : _listeners) port.end();
    _listeners.clear();
}

std::size_t EventHub::listenerCount() const {
    std::lock_guard lock(_mutex);
    return _listeners.size();
}

void registerEventOperations(Dispatcher& dispatcher) {
    dispatcher.serveStream<wire::ops::WatchNetworkEvents>(
        [](const wire::ops::WatchNetworkEvents::Args&, StreamPort port) {
            EventHub::instance().addListener(std::move(port));
        });
}

}  // namespace tarvex::corelib
