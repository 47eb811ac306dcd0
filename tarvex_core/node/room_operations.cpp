// Rooms: peers who share a room code meet under a DHT topic named by a keyed hash of the code, so
// the code itself never travels. A peer seen there is reported as discovered (and as expired when
// it leaves or stops announcing), and the two peers of every pair link up: the one with the
// greater peer id asks the other to open a data link (`gossip.connect`), which its application
// dials after the `gossipConnect` event; a linked peer that leaves, or whose room this node leaves,
// is told as `gossipDisconnect`. Only a request from a peer present in this node's room counts;
// one that arrives before its sender's announcement waits for it a while.

#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>

#include "core_failure.h"
#include "debug_log.h"
#include "dispatcher.h"
#include "events/event_hub.h"
#include "node_service.h"
#include "payload_texts.h"
#include "peer_node.h"
#include "transport/peer_transport.h"
#include "core_clock.h"

namespace tarvex::corelib {

namespace ops = wire::ops;

namespace {

constexpr const char* kConnectKind = "gossip.connect";
constexpr std::size_t kMaxCodeLength = 128;
// A request from a peer not yet seen in the room waits this long for its announcement.
constexpr std::int64_t kPendingMs = node::PeerNode::kPeerExpiresAfterMs;
constexpr std::size_t kMaxPending = 256;

struct Pending {
    std::string topic;
    std::int64_t atMs = 0;
};

std::mutex gRoomsMutex;
std::map<std::string, Pending> gPending;  // by requesting device

bool roomCodeCharacter(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-';
}

void askToConnect(node::PeerNode& node, const std::string& peerId, const std::string& topic) {
    try {
        node.sendEphemeral(peerId, kConnectKind, node::textsBody({topic}), false);
    } catch (const std::exception& e) {
        logs::node.write("cannot ask " + peerId + " for a data link: " + e.what());
    }
}

void connectTo(node::PeerNode& node, const std::string& peerId) {
    if (!node.linkOpen(peerId)) publishEvent(wire::network_event::gossipConnect(peerId));
}

}  // namespace

// The topic of a room code: "room/" and 32 hex digits of a keyed hash of the code.
std::string roomTopic(const std::string& code) {
    if (code.empty()) throw CoreFailure("the room code is empty");
    if (code.size() > kMaxCodeLength || !std::all_of(code.begin(), code.end(), roomCodeCharacter))
        throw CoreFailure("not a room code (1 to 128 letters, digits, \"_\" or \"-\")");
    static constexpr std::string_view kContext = "tarvex room code";  // the hash key: 16 bytes
    static_assert(kContext.size() >= crypto_generichash_KEYBYTES_MIN);
    unsigned char hash[16];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const unsigned char*>(code.data()), code.size(),
                       reinterpret_cast<const unsigned char*>(kContext.data()), kContext.size());
    std::string topic = "room/";
    for (auto b : hash) topic += "0123456789abcdef"[b >> 4], topic += "0123456789abcdef"[b & 15];
    return topic;
}

void roomPeerSeen(node::PeerNode::SeenIn where, const std::string& peerId, bool present) {
    if (where != node::PeerNode::SeenIn::room) return;
    const auto node = runningPeerNode();
    if (!node) return;
    // A peer that left the room (or that this node left) has its data link closed; the peer may
    // still be known from presence, so the link is not left to the peer's expiry.
    if (!present) {
        if (node->linkOpen(peerId)) publishEvent(wire::network_event::gossipDisconnect(peerId));
        return;
    }
    const auto topic = node->currentRoom();
    if (!topic) return;
    bool asked = false;
    {
        std::lock_guard lock(gRoomsMutex);
        const auto it = gPending.find(peerId);
        if (it != gPending.end()) {
            asked = it->second.topic == *topic && nowMs() - it->second.atMs < kPendingMs;
            gPending.erase(it);
        }
    }
    if (asked)
        connectTo(*node, peerId);
    else if (node->peerId() > peerId && !node->linkOpen(peerId))
        askToConnect(*node, peerId, *topic);
}

void registerRoomOperations(Dispatcher& dispatcher) {
    dispatcher.serve<ops::JoinRoom>([](const ops::JoinRoom::Args& a) {
        const auto node = runningPeerNode();
        if (!node) throw CoreFailure("the node is not running");
        node->joinRoom(roomTopic(a.roomCode));
        return wire::Unit{};
    });

    PeerRouter::instance().onInbound(kConnectKind, [](const PeerPayload& p) {
        const auto t = node::textsOf(p.body, 1);
        const auto node = runningPeerNode();
        if (!t || !node) return;
        const auto& device = node::deviceOf(p);
        const auto& topic = (*t)[0];
        if (node->roomHas(topic, device)) {
            connectTo(*node, device);
            return;
        }
        if (node->currentRoom() != topic) return;  // not a room this node is in
        std::lock_guard lock(gRoomsMutex);
        const auto now = nowMs();
        std::erase_if(gPending, [now](const auto& kv) { return now - kv.second.atMs >= kPendingMs; });
        if (gPending.size() < kMaxPending || gPending.contains(device)) gPending[device] = {topic, now};
    });
}

}  // namespace tarvex::corelib
