// Sessions with other devices: whether a device is connected (a direct link, or its presence),
// raised once per change, and an orderly stop's goodbye, so peers see this node go at once.

#include <malloc.h>

#include <algorithm>
#include <condition_variable>
#include <mutex>

#include "core_clock.h"
#include "debug_log.h"
#include "events/event_hub.h"
#include "peer_node.h"
#include "peer_node_parts.h"

namespace tarvex::corelib::node {

using namespace peer_node_parts;

// Callers only name the device; the state is worked out afresh here, so a call after which nothing
// differs is harmless. Lock order is _connectionMutex first, then _mutex.
void PeerNode::noteConnection(const std::string& device) {
    if (device == _peerId) return;
    PeerConnection handler;
    bool connected = false;
    {
        // One change at a time, raised in the order the changes were made.
        std::lock_guard order(_connectionMutex);
        {
            std::lock_guard lock(_mutex);
            if (_stopping) return;  // this node's own end closes its links: nobody went away
        }
        connected = directLinkOpen(device) || presentDevice(device);
        // A device counts as connected while either way holds. If its link closes but it is still
        // present, connected stays true, matches the set, and nothing is raised.
        if (connected == _connected.contains(device)) return;
        if (connected) {
            _connected.insert(device);
        } else {
            _connected.erase(device);
            // Each disconnect moves this deadline forward; returnFreedMemory trims only before it.
            _returnMemoryUntilMs = nowMs() + kReturnMemoryForMs;
        }
        publishEvent(connected ? wire::network_event::peerConnected(device)
                               : wire::network_event::peerDisconnected(device));
        // Copied under the lock but called after it, so the handler can itself call
        // connectedPeople, which takes the same mutex.
        handler = _onConnection;
    }
    if (!handler) return;
    try {
        handler(device, connected);
    } catch (const std::exception& e) {
        logs::node.write(std::string("connection handler failed: ") + e.what());
    }
}

void PeerNode::setOnPeerConnection(PeerConnection handler) {
    std::lock_guard order(_connectionMutex);
    _onConnection = std::move(handler);
}

std::set<std::string> PeerNode::connectedPeople() {
    std::vector<std::string> devices;
    {
        std::lock_guard order(_connectionMutex);
        devices.assign(_connected.begin(), _connected.end());
    }
    // Joins two sources: people known by presence, and the owners of connected devices, who may be
    // reached by a link alone. The set folds a person's several devices into one entry.
    auto people = presentPeople();
    for (const auto& device : devices) people.insert(personOf(device));
    return people;
}

std::vector<std::string> PeerNode::sessionDevicesOf(const std::string& person) {
    std::vector<std::string> devices;
    {
        std::lock_guard lock(_mutex);
        devices.assign(_sessions.begin(), _sessions.end());
    }
    // personOf runs on the copy, after _mutex is released.
    std::erase_if(devices, [&](const std::string& device) { return personOf(device) != person; });
    return devices;
}

// Raises the event now even for devices already raised, and books one repeat for
// announceSessionsDue.
void PeerNode::announceSessionsWith(const std::string& person) {
    {
        std::lock_guard lock(_mutex);
        // One entry per person: calling again before the repeat is due restarts the wait instead
        // of adding a second.
        _sessionsAgainAt[person] = nowMs() + kAnnounceAgainMs;
    }
    for (const auto& device : sessionDevicesOf(person)) {
        if (!mayRaiseSession(device)) continue;
        {
            std::lock_guard lock(_mutex);
            // Marked before publishing, so noteSession does not raise the same device again on its
            // next envelope.
            _sessionsRaised.insert(device);
        }
        publishEvent(wire::network_event::sessionEstablished(device));
    }
}

void PeerNode::announceSessionsDue(std::int64_t now) {
    std::vector<std::string> due;
    {
        std::lock_guard lock(_mutex);
        // Due entries leave the map as they are collected, so each booking is repeated at most
        // once. An entry whose time equals now is already due.
        std::erase_if(_sessionsAgainAt, [&](const auto& entry) {
            if (entry.second > now) return false;
            due.push_back(entry.first);
            return true;
        });
    }
    for (const auto& person : due) {
        const auto devices = sessionDevicesOf(person);
        // One open link to any of the person's devices makes the repeat needless for all of them.
        if (std::any_of(devices.begin(), devices.end(), [&](const auto& d) { return linkOpen(d); })) continue;
        for (const auto& device : devices)
            if (mayRaiseSession(device)) publishEvent(wire::network_event::sessionEstablished(device));
    }
}

void PeerNode::returnFreedMemory(std::int64_t now) {
    // Both must hold: a disconnect was recent enough, and the last trim is at least
    // kReturnMemoryEveryMs ago, since trimming walks the heap.
    if (now >= _returnMemoryUntilMs || now - _memoryReturnedAtMs < kReturnMemoryEveryMs) return;
    _memoryReturnedAtMs = now;
    malloc_trim(0);
}

void PeerNode::sayGoodbye() {
    std::vector<std::pair<std::string, std::string>> last;  // (topic, state)
    bool heard = false;                                     // whether anyone is there to hear it
    {
        std::lock_guard lock(_mutex);
        for (const auto& [name, topic] : _topics) {
            for (const auto& [peer, m] : topic->members) heard = heard || m.present;
            if (topic->kind == Topic::Kind::presence) {
                // While invisible, nothing is said on presence topics, yet "left" still goes to
                // the other topics where this node has a state.
                if (!_invisible) last.emplace_back(name, kOfflineState);
            } else if (topic->kind != Topic::Kind::server && topic->ownState) {
                last.emplace_back(name, "left");
            }
        }
    }
    if (last.empty() || !heard) return;
    struct Waiting {
        std::mutex mutex;
        std::condition_variable done;
        std::size_t left = 0;
    };
    // Shared with the callbacks because one may still run after the wait has timed out and this
    // method has returned.
    auto waiting = std::make_shared<Waiting>();
    // Set in full before the first announce: with three goodbyes it starts at 3, so an early
    // callback cannot bring it to 0 while others are unsent.
    waiting->left = last.size();
    for (const auto& [topic, state] : last)
        announce(topic, state, [waiting](bool) {
            {
                std::lock_guard lock(waiting->mutex);
                --waiting->left;
            }
            waiting->done.notify_all();
        });
    std::unique_lock lock(waiting->mutex);
    // The callback's result is ignored, so a goodbye that failed also counts as finished. If all
    // have finished already, this returns without waiting.
    if (!waiting->done.wait_for(lock, std::chrono::milliseconds(kGoodbyeWaitMs),
                                [&] { return waiting->left == 0; }))
        logs::node.write("stopped before every goodbye was stored");
}

// The first envelope of a device that opens and verifies shows that the two sides hold each
// other's keys: from then on what goes to it is end-to-end encrypted to a key it answers from.
void PeerNode::noteSession(const std::string& device) {
    {
        std::lock_guard lock(_mutex);
        if (_sessionsRaised.contains(device)) return;
    }
    // Asked outside the lock: the filter reads the friends, the servers and this node's rooms.
    const bool raise = mayRaiseSession(device);
    {
        std::lock_guard lock(_mutex);
        // The cap binds only devices the filter refuses; an accepted one is kept even when the set
        // is full.
        if (raise || _sessions.size() < kMaxSessionsKept) _sessions.insert(device);
        // Two threads may both pass the first check, and the insert lets just one publish. A
        // refused device is not marked, so its next envelope asks the filter again.
        if (!raise || !_sessionsRaised.insert(device).second) return;
    }
    publishEvent(wire::network_event::sessionEstablished(device));
}

void PeerNode::setSessionFilter(SessionFilter filter) {
    std::lock_guard lock(_mutex);
    _sessionFilter = std::move(filter);
}

void PeerNode::setAlertFilter(PersonFilter filter) {
    std::lock_guard lock(_mutex);
    _alertFilter = std::move(filter);
}

bool PeerNode::mayAlertAbout(const std::string& person) {
    PersonFilter filter;
    {
        std::lock_guard lock(_mutex);
        filter = _alertFilter;
    }
    try {
        // No filter set, or one that throws, means no alert.
        return filter && filter(person);
    } catch (const std::exception& e) {
        logs::node.write(std::string("cannot tell whether to raise an alert: ") + e.what());
        return false;
    }
}

bool PeerNode::mayRaiseSession(const std::string& device) {
    SessionFilter filter;
    {
        std::lock_guard lock(_mutex);
        // Called on a copy outside _mutex, because the filter receives this node and may call
        // methods such as hasSession that lock it.
        filter = _sessionFilter;
    }
    if (!filter) return false;
    try {
        return filter(*this, device, personOf(device));
    } catch (const std::exception& e) {
        logs::node.write(std::string("cannot tell whether a session may be raised: ") + e.what());
        return false;
    }
}

// True does not mean the event was raised: noteSession also keeps refused devices while there is
// room.
bool PeerNode::hasSession(const std::string& device) {
    std::lock_guard lock(_mutex);
    return _sessions.contains(device);
}

}  // namespace tarvex::corelib::node
