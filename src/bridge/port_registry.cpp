#include "port_registry.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QObject>

namespace tarvex {

PortRegistry& PortRegistry::instance() {
    // Never destroyed: the core's threads may post until the process ends.
    static PortRegistry* registry = new PortRegistry();
    return *registry;
}

PortRegistry::PortRegistry() : _target(new QObject()) {
    if (auto* app = QCoreApplication::instance()) _target->moveToThread(app->thread());
}

std::int64_t PortRegistry::open(Handler handler, bool singleUse) {
    const std::int64_t id = _next.fetch_add(1);
    auto port = std::make_shared<Port>();
    port->handler = std::move(handler);
    port->singleUse = singleUse;
    std::lock_guard lock(_mutex);
    _ports.emplace(id, std::move(port));
    return id;
}

void PortRegistry::close(std::int64_t port) {
    std::shared_ptr<Port> closed;
    {
        std::lock_guard lock(_mutex);
        auto it = _ports.find(port);
        if (it == _ports.end()) return;
        closed = std::move(it->second);
        _ports.erase(it);
    }
    // The handler is released outside the lock: it may own objects that close ports themselves.
}

bool PortRegistry::isOpen(std::int64_t port) const {
    std::lock_guard lock(_mutex);
    const auto it = _ports.find(port);
    return it != _ports.end() && it->second->accepting;
}

std::size_t PortRegistry::openCount() const {
    std::lock_guard lock(_mutex);
    return _ports.size();
}

bool PortRegistry::post(std::int64_t port, const std::uint8_t* data, std::int32_t length) {
    PortRegistry& self = instance();
    {
        std::lock_guard lock(self._mutex);
        auto it = self._ports.find(port);
        if (it == self._ports.end() || !it->second->accepting) return false;
        if (it->second->singleUse) it->second->accepting = false;
    }
    std::vector<std::uint8_t> message(data, data + (length > 0 ? length : 0));
    // Queued calls to one receiver run in the order they were queued, which keeps each port's order.
    QMetaObject::invokeMethod(
        self._target,
        [port, message = std::move(message)]() mutable { instance().deliver(port, std::move(message)); },
        Qt::QueuedConnection);
    return true;
}

void PortRegistry::deliver(std::int64_t port, std::vector<std::uint8_t> message) {
    std::shared_ptr<Port> target;
    {
        std::lock_guard lock(_mutex);
        auto it = _ports.find(port);
        if (it == _ports.end()) return;  // closed while the message was queued
        target = it->second;
        if (target->singleUse) _ports.erase(it);
    }
    target->handler(std::move(message));
}

const TarvexPortApi* PortRegistry::portApi() {
    static const TarvexPortApi api{tarvex::wire::abi::kPortApiVersion, &PortRegistry::post};
    return &api;
}

}  // namespace tarvex
