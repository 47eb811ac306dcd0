// A model of one server's protocol at sizes real cores cannot reach on one machine (50 to 1,000
// members): it counts, per member, the messages and bytes of the upkeep of a quiet server
// (presence and membership), of forming the server (each member joining in turn) and of channel
// delivery (the author and the members who pass a message on), not real cores. What it is
// driven by:
//   - the code's own constants where it has them: the node's timings and limits (peer_node.h,
//     node_links.h, node_config.h), the pass-on's groups, the DHT's node counts (OpenDHT's, below);
//   - the sizes of real records, made with the core's own code: a signed announcement, a sealed
//     envelope of each kind's body, a pass-on order with its group, a join operation and the log of
//     k members (`encodeOps`), a sync request's version vector of k chains;
//   - estimates, named below, for what the model cannot make: the DHT's message framing and TCP's.
// Figures are per member and second (upkeep) or per member (forming, in all; delivery, per
// delivered copy): the mean over the members and the busiest member. Each is set beside a floor
// of the same run: delivery beside plain TCP (each message once to each member, as the storm
// benchmark's floor), upkeep and forming beside their own figure at the smallest size, so the
// growth reads directly (flat is 1).
//
// Two models of the upkeep and forming, chosen with --upkeep:
//   today    the protocol as it is (peer_node_topics.cpp, server_service.cpp): every member
//            announces itself in the presence topic and the server's topic every 20 s, listens
//            on both and on the device list of every member it found, holds a link to every
//            member; a joiner asks every member found in the topic, each answers with the whole
//            log, and every member and the joiner ask each other for a sync with the full
//            version vector;
//   bounded  a sketch of upkeep carried over a bounded overlay of links (--degree links per
//            member): a member announces itself to its neighbours only, who relay only changes;
//            a digest to one neighbour per period; the DHT only for one's inbox and for finding a
//            member; a joiner asks one member for the log, and its join is relayed along the
//            overlay once to every member. Its parameters stand for the design being built, to be
//            set to it (`BoundedUpkeep`).
//   both     (the default) the two, one after the other.
//
// Run: build/bin/server_scale_model [--upkeep=today|bounded|both] [--members=50,100,200,400,1000]
//      [--degree=8] [--seed=1]

#include <sodium.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <nlohmann/json.hpp>
#include <numeric>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "identity/identity_key_pair.h"
#include "node/envelope.h"
#include "node/node_config.h"
#include "node/node_links.h"
#include "node/pass_on.h"
#include "node/peer_node.h"
#include "node/peer_node_parts.h"
#include "servers/server_op.h"

namespace {

using namespace tarvex::corelib;
using node::Bytes;
using node::PeerNode;

// ---- Constants ---------------------------------------------------------------------------------

// OpenDHT's (2.4, dht.h and routing_table.h; private there, so copied): a value is put on the
// TARGET_NODES closest nodes, a listen is placed on the LISTEN_NODES closest, and refreshed
// within LISTEN_EXPIRE_TIME. A permanent put (the device list) is put again before the value
// type's expiration, ten minutes for plain data.
constexpr std::size_t kTargetNodes = 8;
constexpr std::size_t kListenNodes = 4;
constexpr double kListenRefreshS = 30;
constexpr double kPermanentPutAgainS = 600;

// Estimates. A DHT message's framing (msgpack: transaction id, node id, key, token, the value's id
// and type) and its UDP and IPv4 headers; a link frame's length and its share of TCP and IPv4
// headers (with timestamps), a pure acknowledgement for every other segment; a link's opening
// (TCP's handshake and the two proofs, each a frame of at most kMaxHandshakeFrameBytes).
constexpr double kUdpIp = 28;
constexpr double kDhtRequest = 110, kDhtReply = 60, kDhtUpdate = 80;
constexpr double kFrame = 4 + 52 + 52 / 2.0;
constexpr double kLinkOpening = 3 * 60 + 4 * (node::NodeLinks::kMaxHandshakeFrameBytes / 2 + kFrame);
// The channel message's body for a text of 100 bytes (docs/core_messaging.md: about 400 bytes with
// the ids and the author's signature) and the floor's copy of it (the storm benchmark's: a 4-byte
// length and the text, a segment of its own with its share of acknowledgements, as on loopback).
constexpr std::size_t kChannelBody = 400;
constexpr double kFloorCopy = 4 + 100 + 52 + 52 / 2.0;

// ---- Real records ------------------------------------------------------------------------------

IdentityKeyPair freshKeys(std::mt19937_64& random) {
    std::array<std::uint8_t, 32> seed{};
    for (auto& b : seed) b = static_cast<std::uint8_t>(random());
    return IdentityKeyPair::fromSeed(seed);
}

struct Sizes {
    double announcement = 0;  // a signed announcement in a server's topic (the presence one is shorter)
    double deviceList = 300;  // estimate: an identity-signed list of one device
    std::vector<double> envelopeOf;
    double joinOp = 0, createOps = 0;
    double chainEntry = 0, syncRequestBase = 0;  // a sync request: base + entry per chain
    double passOnItemOver = 0;                   // a signed item's bytes beyond its body
    double peerIdList = 0;                       // per peer id in an order's group

    // A sealed envelope with a body of `body` bytes.
    double envelope(std::size_t body) const {
        return envelopeOf[std::min(body / 64, envelopeOf.size() - 1)] + double(body % 64);
    }
    // A kept payload over a link: the envelope in a frame.
    double overLink(std::size_t body) const { return envelope(body) + kFrame; }
    double syncRequest(std::size_t chains) const { return syncRequestBase + chainEntry * double(chains); }
    double log(std::size_t members) const { return createOps + joinOp * double(members); }
};

Sizes measureSizes(std::mt19937_64& random) {
    Sizes s;
    const auto a = freshKeys(random), b = freshKeys(random);
    const std::string serverId = "srv-" + a.peerId().substr(8, 40);
    node::peer_node_parts::Announcement announcement{
        a.peerId(), node::peer_node_parts::serverTopic(serverId), "member",
        tarvex::wire::List<std::string>(
            std::vector<std::string>{"/ip4/192.168.100.200/udp/45123", "/ip4/192.168.100.200/tcp/45124"}),
        1'700'000'000'000};
    const auto part = tarvex::wire::toBytes(announcement);
    s.announcement =
        double(tarvex::wire::toBytes(node::peer_node_parts::SignedAnnouncement{
                                         tarvex::wire::Bytes(part), tarvex::wire::Bytes(Bytes(64))})
                   .size());
    // Envelopes by body size, in steps of 64 bytes up to the payload cap.
    for (std::size_t body = 0; body <= node::kMaxPayloadBytes; body += 64)
        s.envelopeOf.push_back(
            double(node::seal(a, {a.peerId(), b.peerId(), 1, 1, node::randomMessageId(), 1}, "server-sync",
                              Bytes(body))
                       .size()));

    ServerOp join{serverId,  b.peerId(),
                  1,         2,
                  "join",    nlohmann::json{{"inviter", a.peerId()}, {"invitation", toHex(Bytes(64))}}.dump(),
                  Bytes(64), b.peerId()};
    s.joinOp = double(encodeOps({join, join}).size() - encodeOps({join}).size());
    ServerOp create{serverId, a.peerId(), 1, 1, "create", R"({"name":"Many"})", Bytes(64), a.peerId()};
    ServerOp channel{
        serverId,  a.peerId(),      2,
        2,         "channelCreate", R"({"id":"ch-0123456789abcdef","name":"crowd","type":"text"})",
        Bytes(64), a.peerId()};
    s.createOps = double(encodeOps({create, channel, join}).size()) - s.joinOp;

    // {"server","known":{chain: seq}}, a chain being the author and its lane (server_service.cpp).
    nlohmann::json known = nlohmann::json::object();
    const auto request = [&] { return nlohmann::json{{"server", serverId}, {"known", known}}.dump().size(); };
    s.syncRequestBase = double(request());
    // Each member writes in the lane of its device's peer id, its identity's on a first installation.
    for (int i = 0; i < 50; ++i) {
        const auto k = freshKeys(random);
        known[ServerOp{serverId, k.peerId(), 12, 12, "join", "{}", {}, k.peerId()}.chainKey()] = 12;
    }
    s.chainEntry = (double(request()) - s.syncRequestBase) / 50;

    const Bytes body(kChannelBody);
    const auto item = tarvex::wire::toBytes(
        node::pass_on::PassOnItem{a.peerId(), "channel-message", tarvex::wire::Bytes(body),
                                  tarvex::wire::Bytes(Bytes(16)), 1'700'000'000'000});
    const auto signedItem = tarvex::wire::toBytes(
        node::pass_on::SignedPassOnItem{tarvex::wire::Bytes(item), tarvex::wire::Bytes(Bytes(64))});
    s.passOnItemOver = double(signedItem.size() - body.size());
    std::vector<std::string> group(10, a.peerId());
    const auto order = [&](std::size_t n) {
        return tarvex::wire::toBytes(
                   node::pass_on::PassOnOrderBody{
                       tarvex::wire::Bytes(signedItem),
                       tarvex::wire::List<std::string>(std::vector<std::string>(n, a.peerId()))})
            .size();
    };
    s.peerIdList = double(order(10) - order(0)) / 10;
    return s;
}

// ---- The members and their counts --------------------------------------------------------------

using NodeId = std::array<std::uint8_t, 20>;
using Key = std::size_t;  // a DHT key of the crowd's (`Crowd::newKey`)

struct Tally {
    double sentMessages = 0, sentBytes = 0, takenMessages = 0, takenBytes = 0;
};

class Crowd {
  public:
    Crowd(std::size_t n, std::uint64_t seed) : _random(seed), _ids(n), _tally(n) {
        for (auto& id : _ids)
            for (auto& b : id) b = static_cast<std::uint8_t>(_random());
    }
    std::size_t size() const { return _ids.size(); }
    std::mt19937_64& random() { return _random; }
    Key newKey() {
        NodeId key;
        for (auto& b : key) b = static_cast<std::uint8_t>(_random());
        _keys.push_back(key);
        _byDistance.emplace_back();
        return _keys.size() - 1;
    }
    // The `count` members closest to `key` by the DHT's distance (XOR), among the first `among`
    // (the members so far, while the server forms).
    std::vector<std::size_t> closest(Key key, std::size_t count, std::size_t among) {
        auto& order = _byDistance[key];
        if (order.empty()) {
            order.resize(size());
            std::iota(order.begin(), order.end(), 0);
            const auto distance = [&](std::size_t m) {
                NodeId d;
                for (std::size_t i = 0; i < d.size(); ++i) d[i] = _ids[m][i] ^ _keys[key][i];
                return d;
            };
            std::sort(order.begin(), order.end(),
                      [&](std::size_t a, std::size_t b) { return distance(a) < distance(b); });
        }
        std::vector<std::size_t> out;
        for (std::size_t i = 0; i < order.size() && out.size() < count; ++i)
            if (order[i] < among) out.push_back(static_cast<std::size_t>(order[i]));
        return out;
    }
    // `times` messages of `bytes` each from one member to another (both counted).
    void send(std::size_t from, std::size_t to, double bytes, double times = 1) {
        if (from == to) return;  // a node's own, not on the network
        _tally[from].sentMessages += times;
        _tally[from].sentBytes += bytes * times;
        _tally[to].takenMessages += times;
        _tally[to].takenBytes += bytes * times;
    }
    void reset() { std::fill(_tally.begin(), _tally.end(), Tally{}); }

    struct Summary {
        double meanMessages = 0, meanBytes = 0;  // sent and taken, per member
        double busiestMessages = 0, busiestBytes = 0;
    };
    // Over the first `members`, each figure divided by `per`.
    Summary summary(double per, std::size_t members) const {
        Summary s;
        members = std::min(members, size());
        for (std::size_t m = 0; m < members; ++m) {
            const double messages = _tally[m].sentMessages + _tally[m].takenMessages;
            const double bytes = _tally[m].sentBytes + _tally[m].takenBytes;
            s.meanMessages += messages / double(members) / per;
            s.meanBytes += bytes / double(members) / per;
            s.busiestMessages = std::max(s.busiestMessages, messages / per);
            s.busiestBytes = std::max(s.busiestBytes, bytes / per);
        }
        return s;
    }
    Summary summary(double per) const { return summary(per, size()); }

  private:
    std::mt19937_64 _random;
    std::vector<NodeId> _ids;
    std::vector<Tally> _tally;
    std::vector<NodeId> _keys;
    std::vector<std::vector<std::uint32_t>> _byDistance;  // per key, the members nearest first
};

// A DHT put of a value of `bytes` by `from` under `key`, among the first `among` members, and the
// updates its listen nodes send to `listeners`.
void dhtPut(Crowd& crowd, std::size_t from, Key key, double bytes, std::size_t among,
            const std::vector<std::size_t>& listeners) {
    const auto storing = crowd.closest(key, kTargetNodes, among);
    for (const auto node : storing) {
        crowd.send(from, node, kDhtRequest + bytes + kUdpIp);
        crowd.send(node, from, kDhtReply + kUdpIp);
    }
    for (std::size_t i = 0; i < std::min(kListenNodes, storing.size()); ++i)
        for (const auto listener : listeners) crowd.send(storing[i], listener, kDhtUpdate + bytes + kUdpIp);
}

// A listen placed (or refreshed) by `who` under `key`, answered with `values` values of `bytes`.
void dhtListen(Crowd& crowd, std::size_t who, Key key, std::size_t among, double values = 0,
               double bytes = 0) {
    for (const auto node : crowd.closest(key, kListenNodes, among)) {
        crowd.send(who, node, kDhtRequest + kUdpIp);
        crowd.send(node, who, kDhtReply + kUdpIp + values * (bytes + 16));
    }
}

// ---- Upkeep and forming ------------------------------------------------------------------------

class UpkeepModel {
  public:
    virtual ~UpkeepModel() = default;
    virtual const char* name() const = 0;
    // Counts `seconds` of a formed, quiet server of every member of the crowd.
    virtual void idle(Crowd& crowd, const Sizes& sizes, double seconds) = 0;
    // Counts member `joiner` joining the server of members 0 .. joiner - 1, all present.
    virtual void join(Crowd& crowd, const Sizes& sizes, std::size_t joiner) = 0;
    // The links a member holds.
    virtual std::size_t links(std::size_t members) const = 0;
    // Counts one channel message from `author` reaching every other member.
    virtual void deliver(Crowd& crowd, const Sizes& sizes, std::size_t author) = 0;
};

void passOn(Crowd& crowd, const Sizes& sizes, std::size_t author);

// The protocol as it is.
class TodayUpkeep : public UpkeepModel {
  public:
    const char* name() const override { return "today"; }

    void idle(Crowd& crowd, const Sizes& sizes, double seconds) override {
        const auto n = crowd.size();
        ensureKeys(crowd);
        std::vector<std::size_t> everyone(n);
        std::iota(everyone.begin(), everyone.end(), 0);
        const double announcements = seconds * 1000.0 / double(PeerNode::kAnnounceEveryMs);
        for (std::size_t m = 0; m < n; ++m) {
            // Every 20 s in the presence topic and in the server's, which every member listens on.
            for (const auto& topic : {_presence, _server})
                for (int i = 0; i < int(announcements + 0.5); ++i)
                    dhtPut(crowd, m, topic, sizes.announcement, n, everyone);
            // Its listens: its inbox, the two topics and the device list of every member found in
            // presence (up to the node's room limit), each refreshed.
            const std::size_t follows = std::min(n - 1, node::NodeConfig{}.roomLimit - 3);
            const double refreshes = seconds / kListenRefreshS;
            for (int i = 0; i < int(refreshes + 0.5); ++i) {
                dhtListen(crowd, m, _inboxes[m], n);
                dhtListen(crowd, m, _presence, n);
                dhtListen(crowd, m, _server, n);
                for (std::size_t f = 0, p = 0; f < follows; ++p)
                    if (p != m) {
                        dhtListen(crowd, m, _devices[p], n);
                        ++f;
                    }
            }
            // Its device list, put again, to every follower.
            std::vector<std::size_t> followers;
            for (std::size_t p = 0; p < n; ++p)
                if (p != m) followers.push_back(p);
            if (seconds >= kPermanentPutAgainS)
                for (int i = 0; i < int(seconds / kPermanentPutAgainS); ++i)
                    dhtPut(crowd, m, _devices[m], sizes.deviceList, n, followers);
            // A link to every member, kept alive by an empty frame each way when quiet; and the
            // server's digest to one member present, at the longest wait once nothing changes.
            const double keepAlives = seconds * 1000.0 / double(node::NodeLinks::kKeepAliveMs);
            for (std::size_t p = 0; p < n; ++p) crowd.send(m, p, kFrame, keepAlives);
            crowd.send(m, (m + 1 + crowd.random()() % (n - 1)) % n, sizes.overLink(120), seconds / 64);
        }
    }

    void join(Crowd& crowd, const Sizes& sizes, std::size_t joiner) override {
        ensureKeys(crowd);
        const auto k = joiner;  // members before it
        const auto among = joiner + 1;
        std::vector<std::size_t> members(k);
        std::iota(members.begin(), members.end(), 0);
        std::vector<std::size_t> all = members;
        all.push_back(joiner);
        // It starts: its inbox, presence (every member's announcement comes with the listen), the
        // server's topic (the same); its first announcements reach every member; it follows every
        // member's device list and every member follows its.
        dhtListen(crowd, joiner, _inboxes[joiner], among);
        dhtListen(crowd, joiner, _presence, among, double(k), sizes.announcement);
        dhtListen(crowd, joiner, _server, among, double(k), sizes.announcement);
        dhtPut(crowd, joiner, _presence, sizes.announcement, among, all);
        dhtPut(crowd, joiner, _server, sizes.announcement, among, all);
        dhtPut(crowd, joiner, _devices[joiner], sizes.deviceList, among, members);
        for (const auto m : members) {
            dhtListen(crowd, joiner, _devices[m], among, 1, sizes.deviceList);
            dhtListen(crowd, m, _devices[joiner], among, 1, sizes.deviceList);
        }
        // Every member found in the topic is asked, and each answers with the whole log in
        // batches that fit an envelope, then its invitation; the joiner writes its join and sends
        // it to every member. A link opens to each.
        const double log = sizes.log(k);
        const double budget = double(node::kMaxPayloadBytes - 1024);
        for (const auto m : members) {
            crowd.send(joiner, m, kLinkOpening);
            crowd.send(joiner, m, sizes.overLink(300));
            const auto batches = std::ceil(log / budget);
            crowd.send(m, joiner, sizes.overLink(std::size_t(log / batches)), batches);
            crowd.send(m, joiner, sizes.overLink(600));
            crowd.send(joiner, m, sizes.overLink(std::size_t(sizes.joinOp) + 40));
        }
        // Each finds the other in presence and asks for a sync with its whole version vector
        // (the joiner's each member's, each member's the joiner's), answered with what the other
        // lacks (the join, once).
        const double request = sizes.syncRequest(k + 1);
        for (const auto m : members) {
            crowd.send(joiner, m, sizes.overLink(std::size_t(request)));
            crowd.send(m, joiner, sizes.overLink(std::size_t(request)));
            crowd.send(joiner, m, sizes.overLink(std::size_t(sizes.joinOp) + 40));
        }
    }

    std::size_t links(std::size_t members) const override { return members - 1; }
    void deliver(Crowd& crowd, const Sizes& sizes, std::size_t author) override {
        passOn(crowd, sizes, author);
    }

  private:
    void ensureKeys(Crowd& crowd) {
        if (_inboxes.size() == crowd.size()) return;
        _presence = crowd.newKey();
        _server = crowd.newKey();
        _inboxes.clear();
        _devices.clear();
        for (std::size_t m = 0; m < crowd.size(); ++m) {
            _inboxes.push_back(crowd.newKey());
            _devices.push_back(crowd.newKey());
        }
    }
    Key _presence = 0, _server = 0;
    std::vector<Key> _inboxes, _devices;
};

// A sketch of bounded upkeep: an overlay of `degree` links per member, announcements and digests
// over them, the DHT only for the inbox and for finding a member.
class BoundedUpkeep : public UpkeepModel {
  public:
    explicit BoundedUpkeep(std::size_t degree) : _degree(degree) {}
    const char* name() const override { return "bounded"; }

    void idle(Crowd& crowd, const Sizes& sizes, double seconds) override {
        const auto n = crowd.size();
        ensureKeys(crowd);
        const double periods = seconds * 1000.0 / double(PeerNode::kAnnounceEveryMs);
        const double keepAlives = seconds * 1000.0 / double(node::NodeLinks::kKeepAliveMs);
        for (std::size_t m = 0; m < n; ++m) {
            const auto neighbours = neighboursOf(m, n);
            // Its announcement to its neighbours each period (relayed further only when it
            // changes), a digest of the members' states to one of them, keep-alives on the rest.
            for (const auto p : neighbours)
                crowd.send(m, p, sizes.overLink(std::size_t(sizes.announcement)), periods);
            crowd.send(m, neighbours[crowd.random()() % neighbours.size()], sizes.overLink(120), periods);
            for (const auto p : neighbours) crowd.send(m, p, kFrame, keepAlives / 2);
            for (int i = 0; i < int(seconds / kListenRefreshS + 0.5); ++i)
                dhtListen(crowd, m, _inboxes[m], n);
        }
    }

    void join(Crowd& crowd, const Sizes& sizes, std::size_t joiner) override {
        ensureKeys(crowd);
        const auto k = joiner;
        const auto among = joiner + 1;
        // It finds a few members under the server's key, asks one of them for the log, links to
        // its neighbours; its join goes along the overlay once to every member (each member takes
        // it once and offers it to neighbours that lack it: a digest each, the operation once).
        dhtListen(crowd, joiner, _inboxes[joiner], among);
        dhtListen(crowd, joiner, _server, among, double(std::min<std::size_t>(k, kTargetNodes)),
                  sizes.announcement);
        const auto helper = crowd.random()() % k;
        crowd.send(joiner, helper, kLinkOpening);
        crowd.send(joiner, helper, sizes.overLink(300));
        const double log = sizes.log(k);
        const double budget = double(node::kMaxPayloadBytes - 1024);
        const auto batches = std::ceil(log / budget);
        crowd.send(helper, joiner, sizes.overLink(std::size_t(log / batches)), batches);
        crowd.send(helper, joiner, sizes.overLink(600));
        for (const auto p : neighboursOf(joiner, k + 1))
            if (p != helper) crowd.send(joiner, p, kLinkOpening);
        for (std::size_t m = 0; m <= k; ++m) {
            const auto neighbours = neighboursOf(m, k + 1);
            crowd.send(neighbours.front(), m, sizes.overLink(std::size_t(sizes.joinOp) + 40));
            for (const auto p : neighbours) crowd.send(m, p, sizes.overLink(120));
        }
    }

    std::size_t links(std::size_t members) const override { return std::min(_degree, members - 1); }

    // Along the overlay: each member takes the message once, from the neighbour nearer the author
    // (a tree rooted at it, as a relay that offers each neighbour what it lacks ends up), and
    // acknowledges it; what keeps the tree (the digests) is counted in the upkeep.
    void deliver(Crowd& crowd, const Sizes& sizes, std::size_t author) override {
        const auto n = crowd.size();
        std::vector<bool> reached(n, false);
        std::vector<std::size_t> wave{author};
        reached[author] = true;
        const std::size_t item = kChannelBody + std::size_t(sizes.passOnItemOver);
        while (!wave.empty()) {
            std::vector<std::size_t> next;
            for (const auto m : wave)
                for (const auto p : neighboursOf(m, n)) {
                    if (reached[p]) continue;
                    reached[p] = true;
                    crowd.send(m, p, sizes.overLink(item));
                    crowd.send(p, m, sizes.overLink(20));
                    next.push_back(p);
                }
            wave = std::move(next);
        }
    }

  private:
    // A ring with chords: the members at distances 1, 2, 4, ... either way, as many as the degree.
    std::vector<std::size_t> neighboursOf(std::size_t m, std::size_t n) const {
        std::vector<std::size_t> out;
        for (std::size_t step = 1; out.size() < std::min(_degree, n - 1) && step < n; step *= 2) {
            for (const auto p : {(m + step) % n, (m + n - step % n) % n})
                if (p != m && std::find(out.begin(), out.end(), p) == out.end() && out.size() < _degree)
                    out.push_back(p);
        }
        return out;
    }
    void ensureKeys(Crowd& crowd) {
        if (_inboxes.size() == crowd.size()) return;
        _server = crowd.newKey();
        _inboxes.clear();
        for (std::size_t m = 0; m < crowd.size(); ++m) _inboxes.push_back(crowd.newKey());
    }
    std::size_t _degree;
    Key _server = 0;
    std::vector<Key> _inboxes;
};

// ---- Delivery ----------------------------------------------------------------------------------

// One channel message from `author` to every other member over links, passed on as the node does
// (peer_node_relay.cpp): from kPassOnFrom linked readers, groups of ceil(sqrt(L)) (at most
// kMaxPassOnGroup), each head taking an order with the item and its group's ids; every copy is
// acknowledged (about one acknowledgement per copy in a storm: docs/core_messaging.md).
void passOn(Crowd& crowd, const Sizes& sizes, std::size_t author) {
    const auto n = crowd.size();
    std::vector<std::size_t> readers;
    for (std::size_t m = 0; m < n; ++m)
        if (m != author) readers.push_back(m);
    const double ack = sizes.overLink(20);
    if (readers.size() < PeerNode::kPassOnFrom) {
        for (const auto r : readers) {
            crowd.send(author, r, sizes.overLink(kChannelBody));
            crowd.send(r, author, ack);
        }
        return;
    }
    std::shuffle(readers.begin(), readers.end(), crowd.random());  // ranked by the item's id
    const auto group = std::min<std::size_t>(PeerNode::kMaxPassOnGroup,
                                             std::size_t(std::ceil(std::sqrt(double(readers.size())))));
    const std::size_t item = kChannelBody + std::size_t(sizes.passOnItemOver);
    for (std::size_t start = 0; start < readers.size(); start += group) {
        const auto end = std::min(readers.size(), start + group);
        const auto head = readers[start];
        crowd.send(author, head,
                   sizes.overLink(item + std::size_t(sizes.peerIdList * double(end - start - 1))));
        crowd.send(head, author, ack);
        for (auto i = start + 1; i < end; ++i) {
            crowd.send(head, readers[i], sizes.overLink(item));
            crowd.send(readers[i], head, ack);
        }
    }
}

// ---- The report --------------------------------------------------------------------------------

struct Options {
    std::vector<std::size_t> members{50, 100, 200, 400, 1000};
    std::vector<std::string> upkeeps{"today", "bounded"};
    std::size_t degree = 8;
    std::uint64_t seed = 1;
};

std::string kb(double bytes) {
    char text[32];
    if (bytes >= 1e9)
        std::snprintf(text, sizeof text, "%.2f GB", bytes / 1e9);
    else if (bytes >= 1e6)
        std::snprintf(text, sizeof text, "%.2f MB", bytes / 1e6);
    else
        std::snprintf(text, sizeof text, bytes >= 1e4 ? "%.0f KB" : "%.2f KB", bytes / 1e3);
    return text;
}

void report(UpkeepModel& model, const Sizes& sizes, const Options& options) {
    struct Row {
        std::size_t n;
        Crowd::Summary idle, forming, delivery;
        double copies;
    };
    std::vector<Row> rows;
    constexpr double kWindowS = 60;           // what the timings repeat in: 20 s, 30 s, 10 s
    constexpr std::size_t kMessagesEach = 2;  // every member sends, so every member heads as often
    for (const auto n : options.members) {
        Row row{n, {}, {}, {}, double(n * (n - 1) * kMessagesEach)};
        Crowd crowd(n, options.seed);
        model.idle(crowd, sizes, kWindowS);
        row.idle = crowd.summary(kWindowS);
        crowd.reset();
        for (std::size_t j = 1; j < n; ++j) model.join(crowd, sizes, j);
        row.forming = crowd.summary(1);
        crowd.reset();
        for (std::size_t m = 0; m < n; ++m)
            for (std::size_t i = 0; i < kMessagesEach; ++i) model.deliver(crowd, sizes, m);
        row.delivery = crowd.summary(1);
        rows.push_back(row);
    }
    // Each message is sent once and taken once: what the network carries is half the sum of what
    // the members sent and took.
    const auto inAll = [](const Crowd::Summary& s, std::size_t n) { return s.meanBytes * double(n) / 2; };
    std::printf("\n## upkeep: %s\n\n", model.name());
    std::printf(
        "Idle upkeep of the formed, quiet server (sent and taken, per member and second):\n\n"
        "| members | per member | messages | busiest member | all members | x of %zu members |\n"
        "|---|---|---|---|---|---|\n",
        rows.front().n);
    for (const auto& r : rows)
        std::printf("| %zu | %s/s | %.0f/s | %s/s | %s/s | %.1f |\n", r.n, kb(r.idle.meanBytes).c_str(),
                    r.idle.meanMessages, kb(r.idle.busiestBytes).c_str(), kb(inAll(r.idle, r.n)).c_str(),
                    r.idle.meanBytes / rows.front().idle.meanBytes);
    std::printf(
        "\nForming the server, each member joining in turn (sent and taken):\n\n"
        "| members | per member | busiest member | in all | x of %zu members, per member | sync "
        "request (whole version vector) |\n|---|---|---|---|---|---|\n",
        rows.front().n);
    for (const auto& r : rows) {
        const auto request = sizes.syncRequest(r.n);
        std::printf("| %zu | %s | %s | %s | %.1f | %s%s |\n", r.n, kb(r.forming.meanBytes).c_str(),
                    kb(r.forming.busiestBytes).c_str(), kb(inAll(r.forming, r.n)).c_str(),
                    r.forming.meanBytes / rows.front().forming.meanBytes, kb(request).c_str(),
                    request + 1024 > double(node::kMaxPayloadBytes) ? " (over the payload cap)" : "");
    }
    std::printf(
        "\nChannel delivery, every member sending (per delivered copy, beside plain TCP's %.0f B):\n\n"
        "| members | bytes per copy | x plain TCP | messages per copy | busiest member per message sent | "
        "links per member |\n|---|---|---|---|---|---|\n",
        kFloorCopy);
    for (const auto& r : rows) {
        const double perCopy = inAll(r.delivery, r.n) / r.copies;
        const auto links = model.links(r.n);
        std::printf("| %zu | %s | %.1f | %.1f | %s | %zu%s |\n", r.n, kb(perCopy).c_str(),
                    perCopy / kFloorCopy, r.delivery.meanMessages * double(r.n) / 2 / r.copies,
                    kb(r.delivery.busiestBytes / double(r.n * kMessagesEach)).c_str(), links,
                    links > node::NodeLinks::kMaxLinks ? " (over the cap)" : "");
    }
}

bool parse(int argc, char** argv, Options& options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto value = arg.substr(arg.find('=') + 1);
        if (arg.rfind("--members=", 0) == 0) {
            options.members.clear();
            std::stringstream list(value);
            for (std::string n; std::getline(list, n, ',');) options.members.push_back(std::stoul(n));
        } else if (arg.rfind("--upkeep=", 0) == 0 && (value == "today" || value == "bounded")) {
            options.upkeeps = {value};
        } else if (arg.rfind("--upkeep=", 0) == 0 && value == "both") {
            options.upkeeps = {"today", "bounded"};
        } else if (arg.rfind("--degree=", 0) == 0) {
            options.degree = std::stoul(value);
        } else if (arg.rfind("--seed=", 0) == 0) {
            options.seed = std::stoull(value);
        } else {
            std::fprintf(stderr, "unknown option %s\n", arg.c_str());
            return false;
        }
    }
    for (const auto n : options.members)
        if (n < 2) return false;
    return options.degree >= 2;
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (!parse(argc, argv, options)) {
        std::fprintf(stderr,
                     "usage: server_scale_model [--upkeep=today|bounded|both] [--members=50,100,...] "
                     "[--degree=8] [--seed=1]\n");
        return 2;
    }
    if (sodium_init() < 0) return 1;
    std::mt19937_64 random(options.seed);
    const auto sizes = measureSizes(random);
    std::printf("# A server's protocol, modelled (per member; see the head of server_scale_model.cpp)\n\n");
    std::printf(
        "records: announcement %.0f B, envelope of a 400-byte body %.0f B, join operation %.0f B, "
        "sync request %.0f B + %.0f B a chain, pass-on item %.0f B over its body, %.0f B a peer id "
        "in an order\n",
        sizes.announcement, sizes.envelope(kChannelBody), sizes.joinOp, sizes.syncRequestBase,
        sizes.chainEntry, sizes.passOnItemOver, sizes.peerIdList);
    for (const auto& name : options.upkeeps) {
        std::unique_ptr<UpkeepModel> model;
        if (name == "today")
            model = std::make_unique<TodayUpkeep>();
        else
            model = std::make_unique<BoundedUpkeep>(options.degree);
        report(*model, sizes, options);
    }
    return 0;
}
