// Media forwarders as this core sees them: the forwarder rooms it has joined, the forwarded feeds
// it expects and the feeds it sends into a forwarder's ingest, and the infrastructure forwarder
// it advertises to the application.
//
// The forwarding engine itself (ingest and egress legs, stream registration) is not part of this
// core: what a forwarder needs to hear travels as notices sealed to its device, `fwd.room`
// ("join", "leave") and `fwd.feed` (origin, kind, stream, "start" or "stop"), which the receiving
// core logs for its engine. The state lives as long as one run of the node.
//
// A forwarder takes those notices only from who may send them, and drops the rest ("dropped a
// forwarder room notice from ..." / "dropped a forwarder feed notice from ..."):
// - "join" from a device whose forwarder signals it takes (a peer in a voice channel it has
//   joined, a forwarder of its own); "leave" from a device in its room;
// - a feed from the device that the stream's origin named as its feeder when it registered the
//   stream here ("fwd_stream_register" from the origin's own device, read as a record), and its
//   stop also from a device whose feed it took.
//
// The infrastructure forwarder is the peer id in the setting `node_media_forwarder` (none when
// empty), which is saved only as the empty text or a peer id. It is advertised at start and
// again whenever the setting is saved: online when it is this node or its presence is known,
// then online or offline as its presence announcements come and go.
// The node that is that forwarder serves devices it shares no voice channel with, of the people
// this installation serves: its own devices, friends and members of a server it is a member of.
// A room "join" or a forwarder signal from such a device counts it in the room, which holds at
// most 64 devices; beyond that it hears no one new. A member leaves the room by itself, its stream
// registrations with it, when its presence lapses, or when it shows none and has not been heard
// from (no notice, no signal) for `kMemberGraceMs`. (A
// join and the signals sent after it may arrive in either order, so a signal does not wait for
// its sender's join.)
//
// Stream registrations are bounded: ids of at most `kMaxIdBytes`, at most
// `kMaxRegistrationsPerMember` streams per origin device and `kMaxRegistrations` in all; one past
// them is dropped ("dropped a stream registration from ...").

#include <algorithm>
#include <map>
#include <mutex>
#include <set>
#include <tuple>

#include "archive/record_json.h"
#include "core_clock.h"
#include "core_failure.h"
#include "debug_log.h"
#include "dispatcher.h"
#include "events/event_hub.h"
#include "identity/peer_id.h"
#include "json_depth.h"
#include "node_service.h"
#include "payload_texts.h"
#include "peer_node.h"
#include "store/store_registry.h"
#include "transport/peer_transport.h"

namespace tarvex::corelib {

namespace ops = wire::ops;

namespace {

constexpr const char* kRoomKind = "fwd.room";
constexpr const char* kFeedKind = "fwd.feed";
constexpr std::string_view kForwarderSetting = "node_media_forwarder";
constexpr std::size_t kMaxRoomMembers = 64;
constexpr std::int64_t kMemberGraceMs = 65'000;
constexpr std::size_t kMaxIdBytes = 128;
constexpr std::size_t kMaxRegistrationsPerMember = 16;
constexpr std::size_t kMaxRegistrations = 1024;

struct Feed {
    std::string origin, kind, stream, forwarder;
    auto operator<=>(const Feed&) const = default;
};

// A stream as the forwarder's side knows it: (origin device, kind, stream id).
using Stream = std::tuple<std::string, std::string, std::string>;

struct State {
    std::weak_ptr<node::PeerNode> owner;
    std::set<std::string> rooms;                             // forwarder device ids
    std::set<std::pair<std::string, std::string>> expected;  // (sharer, kind)
    std::set<Feed> feeds;
    std::string infrastructure;  // the advertised forwarder, empty when none
    // As a forwarder: the devices in this node's room, the feeder each registered stream names,
    // and the feeds taken (`forwarder` is the feeding device).
    std::map<std::string, std::int64_t> members;  // device -> when it was last heard from
    std::map<Stream, std::string> feeders;
    std::set<Feed> taken;
};

// The part of a sharer's "fwd_stream_register" (a JSON object) that names the stream's feeder.
struct RegisteredOrigin {
    std::optional<std::string> peer, kind, stream;
};

constexpr auto fieldsOf(RegisteredOrigin*) {
    using O = RegisteredOrigin;
    return std::tuple{wire::Field<O, std::optional<std::string>>{"peer", &O::peer},
                      wire::Field<O, std::optional<std::string>>{"kind", &O::kind},
                      wire::Field<O, std::optional<std::string>>{"stream", &O::stream}};
}

struct StreamRegistration {
    RegisteredOrigin origin;
    std::optional<std::string> feeder;
};

constexpr auto fieldsOf(StreamRegistration*) {
    using R = StreamRegistration;
    return std::tuple{wire::Field<R, RegisteredOrigin>{"origin", &R::origin},
                      wire::Field<R, std::optional<std::string>>{"feeder", &R::feeder}};
}

std::mutex gForwarderMutex;
State gState;

// The state of the running node's current run, which must be running.
std::pair<std::shared_ptr<node::PeerNode>, State*> current() {
    auto node = runningPeerNode();
    if (!node) throw CoreFailure("the node is not running");
    if (gState.owner.lock() != node) gState = State{node, {}, {}, {}, gState.infrastructure, {}, {}, {}};
    return {node, &gState};
}

// The stream an origin's forwarder signal names; empty members are the sender's, "screen" and none.
std::optional<Stream> streamOf(const std::string& sender, const std::string& payload,
                               std::optional<std::string>* feeder) {
    try {
        const auto json = parseShallowJson(payload);
        if (json.is_discarded()) return std::nullopt;
        const auto r = record_json::fromJson<StreamRegistration>(json, "forwarder signal");
        const auto& origin = r.origin.peer.value_or("");
        if (!origin.empty() && origin != sender) return std::nullopt;  // only for its own stream
        if (feeder) *feeder = r.feeder;
        const auto& kind = r.origin.kind.value_or("");
        return Stream{sender, kind.empty() ? "screen" : kind, r.origin.stream.value_or("")};
    } catch (const CoreFailure&) {
        return std::nullopt;
    }
}

// Whether the running node is itself the advertised infrastructure forwarder; the lock is held.
bool servesAsInfrastructure(const State& state, const node::PeerNode& node) {
    return !state.infrastructure.empty() && state.infrastructure == node.peerId();
}

// Whether the infrastructure forwarder serves the device: one of the people this installation
// serves. Asked without the lock (it reads the friends and the servers).
bool served(node::PeerNode& node, const std::string& device) {
    const auto person = node.personOf(device);
    return person == node.identityId() || knowsPerson(person);
}

// A member leaves with the streams it registered and the feeds it gave; the lock is held.
void dropMember(State& state, const std::string& device) {
    state.members.erase(device);
    std::erase_if(state.feeders, [&](const auto& entry) { return std::get<0>(entry.first) == device; });
    std::erase_if(state.taken,
                  [&](const Feed& feed) { return feed.origin == device || feed.forwarder == device; });
}

// Members that show no presence and were silent for too long leave; the lock is held.
void dropIdleMembers(node::PeerNode& node, State& state, std::int64_t now) {
    std::vector<std::string> idle;
    for (const auto& [device, heard] : state.members)
        if (now - heard > kMemberGraceMs && !node.presentDevice(device)) idle.push_back(device);
    for (const auto& device : idle) {
        dropMember(state, device);
        logs::fwd.write(device + " left this node's forwarder room: gone from the network");
    }
}

// Counts the device in the room (or renews it) when there is room; the lock is held.
bool admit(node::PeerNode& node, State& state, const std::string& device, std::int64_t now) {
    dropIdleMembers(node, state, now);
    if (const auto it = state.members.find(device); it != state.members.end()) {
        it->second = now;
        return true;
    }
    if (state.members.size() >= kMaxRoomMembers) return false;
    state.members.emplace(device, now);
    return true;
}

// Whether a registration may be kept; the lock is held.
std::optional<std::string> registrationRefusal(const State& state, const Stream& stream,
                                               const std::string& feeder) {
    const auto& [origin, kind, id] = stream;
    if (kind.size() > kMaxIdBytes || id.size() > kMaxIdBytes || feeder.size() > kMaxIdBytes)
        return "an id longer than " + std::to_string(kMaxIdBytes) + " bytes";
    if (state.feeders.contains(stream)) return std::nullopt;
    if (state.feeders.size() >= kMaxRegistrations) return std::string("every registration is in use");
    // A lambda may not capture a structured binding in every compiler the build uses.
    const std::string& member = origin;
    const auto own = std::count_if(state.feeders.begin(), state.feeders.end(),
                                   [&](const auto& entry) { return std::get<0>(entry.first) == member; });
    if (std::size_t(own) >= kMaxRegistrationsPerMember) return std::string("too many streams of one member");
    return std::nullopt;
}

void requirePeer(const std::string& peerId, const char* what) {
    if (!publicKeyFromPeerId(peerId))
        throw CoreFailure(std::string("not a peer id for the ") + what + ": " + peerId);
}

void requireKind(const std::string& kind) {
    if (kind.empty()) throw CoreFailure("a forwarded stream needs a kind");
}

void notify(node::PeerNode& node, const std::string& forwarder, const char* kind,
            std::vector<std::string> texts) {
    node.sendEphemeral(forwarder, kind, node::textsBody(std::move(texts)), false);
}

}  // namespace

void advertiseMediaForwarder(node::PeerNode& node) {
    std::string forwarder;
    try {
        forwarder = StoreRegistry::instance().settings()->load(kForwarderSetting).value_or("");
    } catch (const std::exception& e) {
        logs::fwd.write(std::string("cannot read the media forwarder setting: ") + e.what());
    }
    if (!forwarder.empty() && !publicKeyFromPeerId(forwarder)) {
        logs::fwd.write("the setting " + std::string(kForwarderSetting) + " is not a peer id; no forwarder");
        forwarder.clear();
    }
    {
        std::lock_guard lock(gForwarderMutex);
        gState.infrastructure = forwarder;
    }
    // This node itself is reachable; any other forwarder once its presence is seen.
    const bool online = !forwarder.empty() && (forwarder == node.peerId() || node.presentDevice(forwarder));
    publishEvent(wire::network_event::mediaForwarderInfo(forwarder, online));
}

bool isMediaForwarderSetting(std::string_view key) {
    return key == kForwarderSetting;
}

void saveMediaForwarderSetting(const std::string& value) {
    if (!value.empty() && !publicKeyFromPeerId(value))
        throw CoreFailure("not the peer id of an installation");
    StoreRegistry::instance().settings()->save(kForwarderSetting, value);
    if (const auto node = runningPeerNode()) advertiseMediaForwarder(*node);
}

void mediaForwarderSeen(node::PeerNode::SeenIn where, const std::string& peerId, bool present) {
    if (where != node::PeerNode::SeenIn::presence) return;
    {
        std::lock_guard lock(gForwarderMutex);
        // A member whose presence lapsed has left.
        if (!present && gState.members.contains(peerId)) {
            dropMember(gState, peerId);
            logs::fwd.write(peerId + " left this node's forwarder room: gone from the network");
        }
        if (gState.infrastructure.empty() || gState.infrastructure != peerId) return;
    }
    publishEvent(wire::network_event::mediaForwarderInfo(peerId, present));
}

void forwarderSignalTaken(const std::string& device, const std::string& type, const std::string& payload) {
    const bool registers = type == "fwd_stream_register";
    if (!registers && type != "fwd_stream_unregister") return;
    std::optional<std::string> feeder;
    const auto stream = streamOf(device, payload, registers ? &feeder : nullptr);
    if (!stream) return;
    std::optional<std::string> refused;
    {
        std::lock_guard lock(gForwarderMutex);
        try {
            const auto [node, state] = current();
            if (!registers || !feeder || feeder->empty())
                state->feeders.erase(*stream);
            else if (!(refused = registrationRefusal(*state, *stream, *feeder)))
                state->feeders[*stream] = *feeder;
        } catch (const CoreFailure&) {
            // stopped meanwhile
        }
    }
    if (refused) logs::fwd.write("dropped a stream registration from " + device + ": " + *refused);
}

bool isForwarderOfThisNode(const std::string& device) {
    const auto node = runningPeerNode();
    std::lock_guard lock(gForwarderMutex);
    if (!gState.infrastructure.empty() && gState.infrastructure == device) return true;
    if (!node || gState.owner.lock() != node) return false;  // rooms and feeds of an earlier run
    return gState.rooms.contains(device) ||
           std::any_of(gState.feeds.begin(), gState.feeds.end(),
                       [&](const Feed& feed) { return feed.forwarder == device; });
}

bool admittedByThisForwarder(const std::string& device) {
    const auto node = runningPeerNode();
    if (!node || !served(*node, device)) return false;
    bool joined = false;
    {
        std::lock_guard lock(gForwarderMutex);
        try {
            const auto [running, state] = current();
            if (!servesAsInfrastructure(*state, *running)) return false;
            joined = !state->members.contains(device);
            if (!admit(*running, *state, device, nowMs())) return false;
        } catch (const CoreFailure&) {
            return false;  // stopped meanwhile
        }
    }
    if (joined) logs::fwd.write(device + " joined this node's forwarder room");
    return true;
}

void registerForwarderOperations(Dispatcher& dispatcher) {
    dispatcher.serve<ops::JoinForwarderRoom>([](const ops::JoinForwarderRoom::Args& a) {
        requirePeer(a.forwarderPeerId, "forwarder");
        std::lock_guard lock(gForwarderMutex);
        const auto [node, state] = current();
        if (a.forwarderPeerId == node->peerId()) return wire::Unit{};  // this node's own engine
        state->rooms.insert(a.forwarderPeerId);
        notify(*node, a.forwarderPeerId, kRoomKind,
               {"join"});  // again when joined: the forwarder may have restarted
        return wire::Unit{};
    });
    dispatcher.serve<ops::LeaveForwarderRoom>([](const ops::LeaveForwarderRoom::Args& a) {
        requirePeer(a.forwarderPeerId, "forwarder");
        std::lock_guard lock(gForwarderMutex);
        const auto [node, state] = current();
        if (state->rooms.erase(a.forwarderPeerId)) notify(*node, a.forwarderPeerId, kRoomKind, {"leave"});
        return wire::Unit{};
    });
    dispatcher.serve<ops::SetForwarderExpectation>([](const ops::SetForwarderExpectation::Args& a) {
        requirePeer(a.sharerPeerId, "sharer");
        requireKind(a.kind);
        std::lock_guard lock(gForwarderMutex);
        const auto [node, state] = current();
        if (a.expect)
            state->expected.insert({a.sharerPeerId, a.kind});
        else
            state->expected.erase({a.sharerPeerId, a.kind});
        return wire::Unit{};
    });
    dispatcher.serve<ops::SetForwarderFeed>([](const ops::SetForwarderFeed::Args& a) {
        requirePeer(a.originPeerId, "origin");
        requirePeer(a.forwarderPeerId, "forwarder");
        requireKind(a.kind);
        std::lock_guard lock(gForwarderMutex);
        const auto [node, state] = current();
        if (a.forwarderPeerId == node->peerId())
            throw CoreFailure("this node does not feed its own forwarder");
        if (a.active) {
            state->feeds.insert({a.originPeerId, a.kind, a.streamId, a.forwarderPeerId});
            notify(*node, a.forwarderPeerId, kFeedKind, {a.originPeerId, a.kind, a.streamId, "start"});
            return wire::Unit{};
        }
        // An empty stream id stops every feed of that origin and kind into the forwarder.
        for (auto it = state->feeds.begin(); it != state->feeds.end();) {
            const bool match = it->origin == a.originPeerId && it->kind == a.kind &&
                               it->forwarder == a.forwarderPeerId &&
                               (a.streamId.empty() || it->stream == a.streamId);
            if (!match) {
                ++it;
                continue;
            }
            notify(*node, it->forwarder, kFeedKind, {it->origin, it->kind, it->stream, "stop"});
            it = state->feeds.erase(it);
        }
        return wire::Unit{};
    });

    // The forwarder's side: what its room members and feeders tell it.
    PeerRouter::instance().onInbound(kRoomKind, [](const PeerPayload& p) {
        const auto t = node::textsOf(p.body, 1);
        if (!t || ((*t)[0] != "join" && (*t)[0] != "leave")) return;
        const auto& device = node::deviceOf(p);
        const bool join = (*t)[0] == "join";
        const auto node = runningPeerNode();
        // Whether this node takes forwarder signals from the device, and whether it is one the
        // infrastructure forwarder serves (each locks or reads what it needs itself).
        const bool peer = join && node && (node->inVoiceWith(device) || isForwarderOfThisNode(device));
        const bool servedHere = join && node && served(*node, device);
        bool taken = false;
        {
            std::lock_guard lock(gForwarderMutex);
            try {
                const auto [running, state] = current();
                if (!join) {
                    taken = state->members.contains(device);
                    if (taken) dropMember(*state, device);
                } else if (peer || (servedHere && servesAsInfrastructure(*state, *running))) {
                    taken = admit(*running, *state, device, nowMs());
                }
            } catch (const CoreFailure&) {
                // stopped meanwhile
            }
        }
        if (!taken) {
            logs::fwd.write("dropped a forwarder room notice from " + device);
            return;
        }
        logs::fwd.write(device + (join ? " joined" : " left") + " this node's forwarder room");
    });
    PeerRouter::instance().onInbound(kFeedKind, [](const PeerPayload& p) {
        const auto t = node::textsOf(p.body, 4);
        if (!t || ((*t)[3] != "start" && (*t)[3] != "stop")) return;
        const auto& device = node::deviceOf(p);
        const bool start = (*t)[3] == "start";
        const Feed feed{(*t)[0], (*t)[1], (*t)[2], device};
        bool taken = false;
        {
            std::lock_guard lock(gForwarderMutex);
            try {
                const auto [running, state] = current();
                const auto named = state->feeders.find({feed.origin, feed.kind, feed.stream});
                const bool feeder = named != state->feeders.end() && named->second == device;
                if (start) {
                    if ((taken = feeder)) state->taken.insert(feed);
                } else {
                    // An empty stream id stops every feed of that origin and kind from the device.
                    taken = feeder;
                    for (auto it = state->taken.begin(); it != state->taken.end();) {
                        if (it->origin == feed.origin && it->kind == feed.kind && it->forwarder == device &&
                            (feed.stream.empty() || it->stream == feed.stream)) {
                            it = state->taken.erase(it);
                            taken = true;
                        } else {
                            ++it;
                        }
                    }
                }
            } catch (const CoreFailure&) {
                // stopped meanwhile
            }
        }
        if (!taken) {
            logs::fwd.write("dropped a forwarder feed notice from " + device);
            return;
        }
        logs::fwd.write(device + (start ? " feeds " : " stopped feeding ") + feed.kind + " of " +
                        feed.origin + " into this node's ingest");
    });
}

}  // namespace tarvex::corelib
