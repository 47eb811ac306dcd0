/*
 * Carries payloads between the services and whichever transport is installed. One mutex guards the
 * transport pointer, the waiting queue and the three callback maps. Sends, handlers, checks and
 * durable steps run on copies taken under that mutex and after it is released, so a callback may
 * call the router again without deadlocking.
 */
#include "peer_transport.h"

#include <algorithm>
#include <exception>

#include "../debug_log.h"

namespace tarvex::corelib {

PeerRouter& PeerRouter::instance() {
    static PeerRouter router;
    return router;
}

void PeerRouter::sendToPeer(std::string peerId, std::string kind, std::vector<std::uint8_t> body) {
    PeerPayload payload{std::move(peerId), std::move(kind), std::move(body)};
    std::shared_ptr<PeerTransport> transport;
    {
        std::lock_guard lock(_mutex);
        // Testing for a transport and queueing share one lock, so installTransport cannot empty
        // the queue in between and leave this payload behind.
        if (!_transport) {
            _pending.push_back(std::move(payload));
            return;
        }
        // The shared copy keeps the transport alive through the send, even if it is uninstalled
        // meanwhile.
        transport = _transport;
    }
    transport->send(std::move(payload));
}

void PeerRouter::sendToMany(const std::vector<std::string>& peerIds, std::string kind,
                            std::vector<std::uint8_t> body) {
    std::shared_ptr<PeerTransport> transport;
    {
        std::lock_guard lock(_mutex);
        if (!_transport) {
            // Each recipient gets an entry with its own copy of the body, so a list that waited is
            // later handed over by single sends, not by the transport's sendToMany.
            for (const auto& peerId : peerIds) _pending.push_back({peerId, kind, body});
            return;
        }
        transport = _transport;
    }
    transport->sendToMany(peerIds, kind, body);
}

void PeerRouter::onPassOnCheck(const std::string& kind, PassOnCheck check) {
    std::lock_guard lock(_mutex);
    _passOnChecks[kind] = std::move(check);
}

bool PeerRouter::mayPassOn(const std::string& kind, const std::string& author,
                           const std::vector<std::uint8_t>& body, const std::vector<std::string>& to) const {
    PassOnCheck check;
    {
        std::lock_guard lock(_mutex);
        const auto it = _passOnChecks.find(kind);
        if (it == _passOnChecks.end()) return false;
        check = it->second;
    }
    try {
        return check(author, body, to);
    } catch (const std::exception& e) {
        logs::core.write("refused to pass a " + kind + " payload on: " + e.what());
        return false;
    }
}

bool PeerRouter::passesOn(const std::string& kind) const {
    std::lock_guard lock(_mutex);
    return _passOnChecks.contains(kind);
}

void PeerRouter::sendEphemeral(std::string peerId, std::string kind, std::vector<std::uint8_t> body) {
    std::shared_ptr<PeerTransport> transport;
    {
        std::lock_guard lock(_mutex);
        transport = _transport;
    }
    // The final true marks the payload ephemeral; left out, it would default to a kept one.
    if (transport) transport->send({std::move(peerId), std::move(kind), std::move(body), true});
}

void PeerRouter::installTransport(std::shared_ptr<PeerTransport> transport) {
    std::vector<PeerPayload> waiting;
    {
        std::lock_guard lock(_mutex);
        _transport = transport;
        // Swapping empties the queue in the same step, so no payload is handed over twice. A null
        // transport leaves the queue as it is for the next one.
        if (transport) waiting.swap(_pending);
    }
    for (auto& payload : waiting) transport->send(std::move(payload));
}

void PeerRouter::onInbound(const std::string& kind, InboundHandler handler) {
    std::lock_guard lock(_mutex);
    _handlers[kind] = std::move(handler);
}

bool PeerRouter::deliverInbound(const PeerPayload& payload) {
    InboundHandler handler;
    {
        std::lock_guard lock(_mutex);
        const auto it = _handlers.find(payload.kind);
        if (it == _handlers.end()) {
            logs::core.write("dropped a payload of unknown kind " + payload.kind);
            return false;
        }
        // A copy, because onInbound may replace the map entry while the handler runs.
        handler = it->second;
    }
    try {
        handler(payload);
        return true;
    } catch (const std::exception& e) {
        logs::core.write("handling a " + payload.kind + " payload failed: " + e.what());
        return false;
    }
}

void PeerRouter::onMakeDurable(const std::string& name, std::function<void()> step) {
    std::lock_guard lock(_mutex);
    _durableSteps[name] = std::move(step);
}

void PeerRouter::makeDeliveredDurable() {
    std::vector<std::function<void()>> steps;
    {
        std::lock_guard lock(_mutex);
        for (const auto& [name, step] : _durableSteps) steps.push_back(step);
    }
    // Steps run in no fixed order, so none may rely on another. The first exception skips the rest
    // and reaches the caller.
    for (const auto& step : steps) step();
}

std::vector<std::string> PeerRouter::kinds() const {
    std::vector<std::string> out;
    {
        std::lock_guard lock(_mutex);
        for (const auto& [kind, handler] : _handlers) out.push_back(kind);
    }
    // The map has no stable order; sorting makes the result repeatable.
    std::sort(out.begin(), out.end());
    return out;
}

std::vector<PeerPayload> PeerRouter::pending() const {
    std::lock_guard lock(_mutex);
    return _pending;
}

}  // namespace tarvex::corelib
