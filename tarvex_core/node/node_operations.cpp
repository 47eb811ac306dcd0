// The network operations that run the node: start and stop, relay and inbox settings, presence
// and typing, friend requests, the own profile, and the signalling that the application's media
// side sends through the core. Each peer-facing action is a payload of the node's own kinds,
// delivered through the router like any service's.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "core_paths.h"
#include "debug_log.h"
#include "dispatcher.h"
#include "events/event_hub.h"
#include "files/file_transfer.h"
#include "shares/share_service.h"
#include "identity/identity_service.h"
#include "identity/peer_id.h"
#include "media_library/asset_fetch.h"
#include "media_library/server_access.h"
#include "media_library/showcase_assets.h"
#include "device_links.h"
#include "incoming_friend_requests.h"
#include "node_config.h"
#include "node_service.h"
#include "payload_texts.h"
#include "request_names.h"
#include "temporary_nicknames.h"
#include "voice_topology.h"
#include "services/services.h"
#include "peer_node.h"
#include "servers/public_channels.h"
#include "servers/server_service.h"
#include "messaging/messaging_service.h"
#include "vault/vault_network.h"
#include "store/store_registry.h"
#include "transport/turn_server.h"
#include "core_clock.h"

namespace tarvex::corelib {

namespace ops = wire::ops;
using node::Bytes;
using node::PeerNode;

namespace {

namespace kinds {
constexpr const char* friendRequest = "friend.request";
constexpr const char* friendAccept = "friend.accept";
constexpr const char* friendReject = "friend.reject";
constexpr const char* friendRemove = "friend.remove";
constexpr const char* profile = "profile";
// Says nothing: its envelope shows a friend who just came online that both sides hold the keys.
constexpr const char* hello = "session.hello";
constexpr const char* webrtcSignal = "signal.webrtc";
constexpr const char* callSignal = "signal.call";
constexpr const char* voiceSignal = "signal.voice";
constexpr const char* forwarderSignal = "signal.forwarder";
}  // namespace kinds

std::mutex gMutex;
std::shared_ptr<PeerNode> gNode;
std::int64_t gRetentionMs = 7LL * 86400 * 1000;
bool gInvisible = false;
bool gForwarding = true;

std::shared_ptr<PeerNode> runningNode() {
    std::lock_guard lock(gMutex);
    if (!gNode) throw CoreFailure("the node is not running");
    return gNode;
}

std::shared_ptr<SettingsStore> settings() {
    return StoreRegistry::instance().settings();
}
std::shared_ptr<MessageStore> messages() {
    return StoreRegistry::instance().messages();
}

void requirePeerId(const std::string& peerId) {
    if (!publicKeyFromPeerId(peerId)) throw CoreFailure("not a peer id: " + peerId);
}

using node::deviceOf;
using node::textsBody;
using node::textsOf;

std::optional<wire::FriendFfi> friendEntry(const std::string& peerId) {
    for (auto& f : messages()->loadFriends(std::nullopt))
        if (f.peerId == peerId) return f;
    return std::nullopt;
}

void saveFriend(const std::string& peerId, const char* status, const std::string& direction,
                const std::optional<wire::FriendFfi>& before) {
    const auto now = nowMs();
    messages()->saveFriend({peerId, status, direction, before ? before->createdAt : now, now});
}

node::NodeConfig readConfig() {
    node::NodeConfig config;
    config.folder = CorePaths::instance().dataDir();
    auto s = settings();
    if (const auto port = s->load(node::kPortSetting); port && !port->empty()) {
        const auto parsed = node::parseHostPort("0:" + *port, 0);
        if (!parsed)
            throw CoreFailure("the setting " + std::string(node::kPortSetting) + " is not a port: " + *port);
        config.port = parsed->port;
    }
    config.bindAddress = s->load("node_bind_address").value_or("");
    if (const auto list = s->load(node::kBootstrapSetting)) {
        std::size_t start = 0;
        while (start <= list->size()) {
            const auto end = std::min(list->find(',', start), list->size());
            const auto item = list->substr(start, end - start);
            if (item.find_first_not_of(" \t") != std::string::npos) {
                const auto parsed = node::parseHostPort(item, node::kDefaultRelayPort);
                if (!parsed) throw CoreFailure("not a bootstrap address: " + item);
                config.bootstrap.push_back(*parsed);
            }
            start = end + 1;
        }
    }
    if (const auto relay = s->load(node::kRelaySetting); relay && !relay->empty())
        config.relay = node::parseHostPort(*relay, node::kDefaultRelayPort);
    config.lanDiscovery = s->load(node::kPeerDiscoverySetting).value_or("true") != "false";
    config.invisible = gInvisible;
    config.retentionMs = gRetentionMs;
    // Only test drivers lower these: the room limit to reach it with a few rooms, the rendezvous
    // and neighbours so a few nodes carry presence over their links as many would.
    if (const char* limit = std::getenv("TARVEX_ROOM_LIMIT"))
        config.roomLimit = std::size_t(std::clamp(std::atoi(limit), 8, int(config.roomLimit)));
    if (const char* count = std::getenv("TARVEX_RENDEZVOUS"))
        config.rendezvous = std::size_t(std::clamp(std::atoi(count), 1, int(config.rendezvous)));
    if (const char* count = std::getenv("TARVEX_NEIGHBOURS"))
        config.neighbours = std::size_t(std::clamp(std::atoi(count), 1, int(config.neighbours)));
    return config;
}

// The node speaks as the unlocked identity, so friends, messages and servers know one peer id per
// person; the identity's secret stays inside IdentityService.
node::NodeKeys identityKeys() {
    return {IdentityService::instance().unlockedPeerId(),
            [](std::span<const std::uint8_t> message) { return IdentityService::instance().sign(message); },
            node::NodeKeys::cachedBoxKeys([](const Ed25519PublicKey& peerKey) {
                return IdentityService::instance().boxKeyWith(peerKey);
            })};
}

// The node watches the topics of the user's servers and pending joins; a peer found there (or in
// presence) is offered to the servers for a join request or a catch-up.
// The guest rooms of servers the user only reads are watched the same way, listen-only.
std::map<std::string, bool> watchedServerTopics() {
    auto topics = ServerService::instance().serverTopics();
    for (const auto& serverId : PublicChannels::instance().guestRooms()) topics.emplace(serverId, false);
    return topics;
}

void sendOwnProfile(const std::vector<std::string>& peerIds);
bool profileWelcomeFrom(const std::string& peerId);
void takeProfileKind(const PeerPayload& p);

// Profiles and showcase announcements from peers this copy does not (yet) know as friends or
// fellow members. A joiner tells the members who it is as soon as its own copy holds it as a
// member, and that can arrive before a member's copy holds the join: so the latest of each kind
// from each such sender is held a while, and taken the moment the sender becomes a fellow member.
class EarlyProfiles {
  public:
    static EarlyProfiles& instance() {
        static EarlyProfiles held;
        return held;
    }

    void hold(const PeerPayload& p) {
        const auto now = std::chrono::steady_clock::now();
        std::lock_guard lock(_mutex);
        std::erase_if(_held, [&](const auto& entry) { return now - entry.second.at > kHeldFor; });
        if (_held.size() >= kMaxHeld && !_held.contains({p.peerId, p.kind})) {
            const auto oldest =
                std::min_element(_held.begin(), _held.end(),
                                 [](const auto& a, const auto& b) { return a.second.at < b.second.at; });
            _held.erase(oldest);
        }
        _held[{p.peerId, p.kind}] = Held{p, now};
        logs::node.write("holding a " + p.kind + " from " + p.peerId +
                         " until it is a friend or fellow member");
    }

    // The held payloads of these peers, which leave the holder.
    std::vector<PeerPayload> takeFor(const std::vector<std::string>& peers) {
        const auto now = std::chrono::steady_clock::now();
        std::vector<PeerPayload> out;
        std::lock_guard lock(_mutex);
        for (const auto& peer : peers) {
            for (auto it = _held.lower_bound({peer, ""}); it != _held.end() && it->first.first == peer;) {
                if (now - it->second.at <= kHeldFor) out.push_back(std::move(it->second.payload));
                it = _held.erase(it);
            }
        }
        return out;
    }

  private:
    static constexpr std::size_t kMaxHeld = 256;
    static constexpr auto kHeldFor = std::chrono::minutes(10);
    struct Held {
        PeerPayload payload;
        std::chrono::steady_clock::time_point at;
    };
    std::mutex _mutex;
    std::map<std::pair<std::string, std::string>, Held> _held;  // (sender, kind)
};

// Fellow members met: they hear who the user is, and what they said of themselves early is taken.
void membersMet(const std::vector<std::string>& peers) {
    sendOwnProfile(peers);
    // The profile before its showcase: the kinds sort that way.
    for (const auto& p : EarlyProfiles::instance().takeFor(peers)) {
        if (!profileWelcomeFrom(p.peerId)) continue;
        try {
            takeProfileKind(p);
        } catch (const std::exception& e) {
            logs::node.write("cannot take the profile " + p.peerId + " sent early: " + e.what());
        }
    }
}

void followServers(const std::shared_ptr<PeerNode>& node) {
    auto& servers = ServerService::instance();
    std::weak_ptr<PeerNode> weak = node;
    // A join asked while its server's topic is already watched (a guest reading the server's
    // public channels watches it too) would meet no member anew there: the members already
    // announced are asked at once, once for each join.
    struct JoinOffers {
        std::mutex mutex;
        std::set<std::string> pending;
        std::vector<std::string> fresh() {
            std::set<std::string> now;
            for (const auto& join : ServerService::instance().pendingJoins()) now.insert(join.serverId);
            std::lock_guard lock(mutex);
            std::vector<std::string> out;
            for (const auto& serverId : now)
                if (!pending.contains(serverId)) out.push_back(serverId);
            pending = std::move(now);
            return out;
        }
    };
    const auto refresh = [weak, offers = std::make_shared<JoinOffers>()] {
        auto running = weak.lock();
        if (!running) return;
        running->setServerTopics(watchedServerTopics());
        for (const auto& serverId : offers->fresh()) {
            for (const auto& member : running->serverTopicMembers(serverId)) {
                try {
                    ServerService::instance().peerFound(serverId, member);
                } catch (const std::exception& e) {
                    logs::node.write(std::string("join request not sent: ") + e.what());
                }
            }
        }
    };
    servers.onTopicsChanged(refresh);
    // Members who meet in a server tell each other who they are.
    servers.onMembersMet(membersMet);
    PublicChannels::instance().onRoomsChanged(refresh);
    // A peer announced again and again is greeted once a minute at most: the greeting tells that the
    // friend is back, and a stream of announcements must not become a stream of sends.
    struct Greetings {
        std::mutex mutex;
        std::map<std::string, std::chrono::steady_clock::time_point> last;
        bool due(const std::string& peerId) {
            const auto now = std::chrono::steady_clock::now();
            std::lock_guard lock(mutex);
            auto [it, fresh] = last.try_emplace(peerId, now);
            if (!fresh && now - it->second < std::chrono::minutes(1)) return false;
            it->second = now;
            return true;
        }
    };
    auto greetings = std::make_shared<Greetings>();
    node->setOnPeerFound([weak, greetings](const std::string& serverId, const std::string& peerId) {
        ServerService::instance().peerFound(serverId, peerId);
        PublicChannels::instance().peerFound(serverId, peerId);
        // A friend seen online hears from us at once, so each side knows the conversation is
        // end-to-end encrypted before the first message.
        const auto entry = friendEntry(peerId);
        if (serverId.empty() && entry && entry->status == "accepted" && greetings->due(peerId)) {
            if (auto running = weak.lock()) {
                // The greeting asks for the friend's answer; its first envelope that opens here is
                // the session (`sessionEstablished`). Until then the connection shows the exchange.
                for (const auto& device : running->devicesOf(peerId)) {
                    if (device == running->peerId() || running->hasSession(device)) continue;
                    publishEvent(wire::network_event::keyExchangeStarted(device));
                    publishEvent(wire::network_event::keyExchangeProgress(device, "key_request_sent"));
                }
                try {
                    running->sendEphemeral(peerId, kinds::hello, {}, true);
                } catch (const std::exception& e) {
                    logs::node.write(std::string("cannot greet a friend: ") + e.what());
                }
            }
        }
    });
    node->setServerTopics(watchedServerTopics());
    try {
        moveLocalServerSetsIntoLogs();
    } catch (const std::exception& e) {
        logs::node.write(std::string("local emote sets not moved: ") + e.what());
    }
    servers.catchUp();
}

std::string startNode() {
    std::shared_ptr<PeerNode> node;
    {
        std::lock_guard lock(gMutex);
        if (gNode) return gNode->identityId();
        const auto identity = IdentityService::instance().unlockedPeerId();
        // What the hub held from before this start was for a stream of an earlier run.
        EventHub::instance().forgetHeld();
        const auto linkedList = node::applyPendingLink(identity);
        auto config = readConfig();
        config.identity = identity;
        config.identitySign = [](std::span<const std::uint8_t> message) {
            return IdentityService::instance().sign(message);
        };
        config.forwarding = gForwarding;
        // A linked device speaks with its own key; the identity's first installation with the identity's.
        auto keys = node::linkedDeviceKeys(identity);
        node = PeerNode::start(keys ? std::move(*keys) : identityKeys(), std::move(config));
        if (linkedList) node->acceptDeviceList(*linkedList);
        node->setVoiceFilter(mayUseVoiceChannel);
        node->setSessionFilter(mayLinkWith);
        node->setAlertFilter(knowsPerson);
        gNode = node;
    }
    // The held events were forgotten above: the TURN server is told to the stream this start opens.
    publishTurnServer();
    PeerRouter::instance().installTransport(node);
    followServers(node);
    followVisibleVoiceChannels(*node);
    // A channel's history sync that found no member online, and a conversation's whose page never
    // came, are tried again when a session with that person comes up.
    node->setOnPeerConnection([](const std::string& device, bool connected) {
        if (!connected) return;
        if (const auto running = runningPeerNode()) {
            const auto person = running->personOf(device);
            messaging::retryFailedChannelSyncs(person);
            messaging::retryPendingDmSyncs(person);
        }
    });
    node->setOnPeerSeen([](PeerNode::SeenIn where, const std::string& peerId, bool present) {
        roomPeerSeen(where, peerId, present);
        mediaForwarderSeen(where, peerId, present);
        if (where == PeerNode::SeenIn::presence && present)
            if (const auto running = runningPeerNode())
                messaging::syncConversationsWith(running->personOf(peerId));
    });
    // Whom the node met while it started, before the handlers above were in place, is caught up
    // with as if met now (the other devices of the user come through their own events).
    for (const auto& person : node->connectedPeople()) {
        if (person == node->identityId()) continue;
        messaging::retryFailedChannelSyncs(person);
        messaging::syncConversationsWith(person);
    }
    advertiseMediaForwarder(*node);
    for (const auto& f : messages()->loadFriends(std::nullopt)) node->followDevices(f.peerId);
    std::vector<std::string> memberOf;
    for (const auto& [serverId, member] : ServerService::instance().serverTopics())
        if (member) memberOf.push_back(serverId);
    VaultNetwork::instance().resumeUploads(memberOf);
    FileTransfer::instance().dropStaleParts();
    shares::ShareService::instance().nodeStarted();
    logs::node.write("started as " + node->peerId() + " (identity " + node->identityId() + ") on port " +
                     std::to_string(node->boundPort()));
    return node->identityId();
}

// Signals go to exactly the device named.
void sendEphemeral(const std::string& peerId, const char* kind, std::vector<std::string> texts) {
    requirePeerId(peerId);
    runningNode()->sendEphemeral(peerId, kind, textsBody(std::move(texts)), false);
}

// The own profile as peers get it: pictures too large for one envelope stay home, peers keep the
// texts. Sent to every friend at each change, and to a new friend when the friendship begins.
void sendOwnProfile(const std::vector<std::string>& peerIds) {
    const auto node = runningPeerNode();
    if (peerIds.empty() || !node) return;  // without a running node nobody hears anything anyway
    const auto self = node->identityId();
    auto sent = messages()->profileLight(self).value_or(wire::UserProfile{});
    if (sent.peerId.empty()) return;  // no profile saved yet: nothing to tell
    if (!sent.avatarBytes)
        if (auto avatar = messages()->avatar(self)) sent.avatarBytes = wire::Bytes(std::move(*avatar));
    if (!sent.bannerBytes)
        if (auto banner = messages()->banner(self)) sent.bannerBytes = wire::Bytes(std::move(*banner));
    auto body = wire::toBytes(sent);
    if (body.size() > node::kMaxPayloadBytes) {
        sent.avatarBytes.reset();
        sent.bannerBytes.reset();
        body = wire::toBytes(sent);
        logs::node.write("profile pictures too large to send; sent the texts only");
    }
    const auto showcase = ShowcaseAssets::announcement(self);
    for (const auto& peerId : peerIds) {
        PeerRouter::instance().sendToPeer(peerId, kinds::profile, body);
        PeerRouter::instance().sendToPeer(peerId, ShowcaseAssets::kPayloadKind, showcase);
    }
}

// The people whose profiles this user takes: friends, and members of a server the user is in
// (whose names and pictures the member list and messages show).
bool profileWelcomeFrom(const std::string& peerId) {
    const auto entry = friendEntry(peerId);
    return (entry && entry->status == "accepted") || sharesServerWith(peerId);
}

// Whether this run has not yet answered a fellow member's profile (friends are not answered:
// they exchange profiles when the friendship begins).
bool answerOnce(const std::string& peerId) {
    static std::mutex mutex;
    static std::set<std::string> answered;
    const auto entry = friendEntry(peerId);
    if (entry && entry->status == "accepted") return false;
    std::lock_guard lock(mutex);
    return answered.insert(peerId).second;
}

// A profile or showcase announcement from a friend or fellow member.
void takeProfileKind(const PeerPayload& p) {
    if (p.kind == ShowcaseAssets::kPayloadKind) {
        const auto missing = ShowcaseAssets::take(p.peerId, p.body);
        if (!missing.empty()) AssetFetch::instance().request(missing, std::nullopt, p.peerId);
        publishEvent(wire::network_event::profileUpdated(p.peerId));
        return;
    }
    auto profile = wire::fromBytes<wire::UserProfile>(p.body);
    profile.peerId = p.peerId;  // the verified sender, whatever the body claims
    messages()->saveProfile(profile);
    publishEvent(wire::network_event::profileUpdated(p.peerId));
    // A fellow member's first profile in a run is answered once with the own, so one who missed
    // it (it came before this copy met that member) hears it again.
    if (answerOnce(p.peerId)) sendOwnProfile({p.peerId});
}

// Everyone who gets the own profile at a change: friends and fellow members, each once.
std::vector<std::string> profileAudience() {
    std::set<std::string> out;
    for (const auto& f : messages()->loadFriends(std::string("accepted"))) out.insert(f.peerId);
    for (const auto& member : ServerService::instance().coMembers()) out.insert(member);
    return {out.begin(), out.end()};
}

// What peers send the node's own kinds.
void registerInbound() {
    auto& router = PeerRouter::instance();
    router.onInbound(kinds::friendRequest, [](const PeerPayload& p) {
        const auto before = friendEntry(p.peerId);
        if (before && before->status == "accepted") {
            // They lost our friendship (a new installation): confirm it again.
            PeerRouter::instance().sendToPeer(p.peerId, kinds::friendAccept, {});
            sendOwnProfile({p.peerId});
            return;
        }
        if (before && before->direction == "outgoing") {
            // Both asked: that is an acceptance on both sides.
            saveFriend(p.peerId, "accepted", "outgoing", before);
            PeerRouter::instance().sendToPeer(p.peerId, kinds::friendAccept, {});
            sendOwnProfile({p.peerId});
            publishEvent(wire::network_event::friendRequestAccepted(p.peerId));
            return;
        }
        if (!keepIncomingFriendRequest(*messages(), *settings(), p.peerId, before)) return;
        if (const auto name = node::requestedName(p.body); name && !messages()->profileLight(p.peerId)) {
            wire::UserProfile named{};
            named.peerId = p.peerId;
            named.displayName = *name;
            messages()->saveProfile(named);  // updatedAt 0: the friend's first real profile replaces it
            publishEvent(wire::network_event::profileUpdated(p.peerId));
        }
        publishEvent(wire::network_event::friendRequestReceived(p.peerId));
    });
    router.onInbound(kinds::friendAccept, [](const PeerPayload& p) {
        const auto before = friendEntry(p.peerId);
        if (!before || before->direction != "outgoing") return;  // nobody asked them
        if (before->status == "accepted") return;                // a repeated acceptance changes nothing
        saveFriend(p.peerId, "accepted", "outgoing", before);
        sendOwnProfile({p.peerId});
        publishEvent(wire::network_event::friendRequestAccepted(p.peerId));
        // The side an acceptance reaches dials the new friend's data link: the sender saved the
        // friendship before it sent this, so its core lets the signals pass. The sessions opened
        // while the two were strangers were not raised then, so they are now. (When both asked at
        // once, each side saved the friendship itself on the other's request, and the next
        // envelope of the other raises its session.)
        if (auto running = runningPeerNode()) running->announceSessionsWith(p.peerId);
    });
    router.onInbound(kinds::friendReject, [](const PeerPayload& p) {
        const auto before = friendEntry(p.peerId);
        if (!before || before->status != "pending" || before->direction != "outgoing") return;
        messages()->removeFriend(p.peerId);
        publishEvent(wire::network_event::friendRequestRejected(p.peerId));
    });
    // A greeting is answered once (a reply carries one byte), so the friend who came online hears
    // from this side too, whoever was seen first.
    router.onInbound(kinds::hello, [](const PeerPayload& p) {
        const auto entry = friendEntry(p.peerId);
        if (!p.body.empty() || !entry || entry->status != "accepted") return;
        if (auto running = runningPeerNode()) running->sendEphemeral(p.peerId, kinds::hello, {1}, true);
    });
    router.onInbound(kinds::friendRemove, [](const PeerPayload& p) {
        if (!friendEntry(p.peerId)) return;
        messages()->removeFriend(p.peerId);
        publishEvent(wire::network_event::friendRemoved(p.peerId));
    });
    // Profiles from friends and fellow members only; anyone else's is held until they are one.
    for (const auto* kind : {kinds::profile, ShowcaseAssets::kPayloadKind}) {
        router.onInbound(kind, [](const PeerPayload& p) {
            if (profileWelcomeFrom(p.peerId))
                takeProfileKind(p);
            else
                EarlyProfiles::instance().hold(p);
        });
    }
    // Signals reach the application only from who may send them (signal_access.cpp).
    router.onInbound(kinds::webrtcSignal, [](const PeerPayload& p) {
        if (const auto t = textsOf(p.body, 3); t && maySignal(SignalFamily::dataLink, p))
            publishEvent(wire::network_event::webRtcSignal(deviceOf(p), (*t)[0], (*t)[1], (*t)[2]));
    });
    router.onInbound(kinds::callSignal, [](const PeerPayload& p) {
        if (const auto t = textsOf(p.body, 2); t && maySignal(SignalFamily::call, p))
            publishEvent(wire::network_event::callSignal(deviceOf(p), (*t)[0], (*t)[1]));
    });
    router.onInbound(kinds::voiceSignal, [](const PeerPayload& p) {
        if (const auto t = textsOf(p.body, 4); t && maySignal(SignalFamily::voice, p, (*t)[0], (*t)[1]))
            publishEvent(
                wire::network_event::voiceChannelSignal((*t)[0], (*t)[1], deviceOf(p), (*t)[2], (*t)[3]));
    });
    router.onInbound(kinds::forwarderSignal, [](const PeerPayload& p) {
        if (const auto t = textsOf(p.body, 2); t && maySignal(SignalFamily::forwarder, p)) {
            forwarderSignalTaken(deviceOf(p), (*t)[0], (*t)[1]);
            publishEvent(wire::network_event::forwarderSignal(deviceOf(p), (*t)[0], (*t)[1]));
        }
    });
}

}  // namespace

void stopPeerNode() {
    std::shared_ptr<PeerNode> node;
    {
        std::lock_guard lock(gMutex);
        node = std::move(gNode);
    }
    if (!node) return;
    shares::ShareService::instance().nodeStopped();
    ServerService::instance().onTopicsChanged({});
    ServerService::instance().onMembersMet({});
    PublicChannels::instance().onRoomsChanged({});
    PeerRouter::instance().installTransport(nullptr);
    node->stop();
    logs::node.write("stopped");
}

std::shared_ptr<PeerNode> runningPeerNode() {
    std::lock_guard lock(gMutex);
    return gNode;
}

std::shared_ptr<PeerNode> liveNode() {
    auto running = runningPeerNode();
    if (!running) throw CoreFailure("the node is not running");
    return running;
}

void sendFriendRequestTo(const std::string& peerId) {
    requirePeerId(peerId);
    if (peerId == runningNode()->identityId()) throw CoreFailure("cannot befriend yourself");
    const auto before = friendEntry(peerId);
    if (before && before->status == "accepted") throw CoreFailure("already friends with " + peerId);
    if (before && before->direction == "incoming") {
        // They asked first: this answers their request.
        saveFriend(peerId, "accepted", "incoming", before);
        PeerRouter::instance().sendToPeer(peerId, kinds::friendAccept, {});
        sendOwnProfile({peerId});
        return;
    }
    saveFriend(peerId, "pending", "outgoing", before);
    const auto own = messages()->profileLight(runningNode()->identityId());
    PeerRouter::instance().sendToPeer(peerId, kinds::friendRequest,
                                      node::requestNameBody(own ? own->displayName : std::string()));
}

void registerNodeOperations(Dispatcher& dispatcher) {
    // The vault spreads a file as shards only over members it can see online; a channel's
    // history is asked of a member online.
    const auto online = []() -> std::optional<std::set<std::string>> {
        std::shared_ptr<PeerNode> node;
        {
            std::lock_guard lock(gMutex);
            node = gNode;
        }
        if (!node) return std::nullopt;
        return node->presentPeople();
    };
    VaultNetwork::instance().setOnline(online);
    // A member linked to this node is online for a channel's history even before its presence shows.
    messaging::setOnlinePeople([]() -> std::optional<std::set<std::string>> {
        const auto node = runningPeerNode();
        if (!node) return std::nullopt;
        return node->connectedPeople();
    });
    registerInbound();
    registerDeviceOperations(dispatcher);
    registerConferenceOperations(dispatcher);
    registerTransportOperations(dispatcher);
    registerRoomOperations(dispatcher);
    registerVoiceKeyOperations(dispatcher);
    watchVoiceTopology();
    registerForwarderOperations(dispatcher);
    registerNicknameOperations(dispatcher);
    registerFetchNode(dispatcher, [] { startNode(); });

    dispatcher.serve<ops::StartNode>([](const ops::StartNode::Args&) { return startNode(); });
    dispatcher.serve<ops::StopNode>([](const ops::StopNode::Args&) {
        stopPeerNode();
        return wire::Unit{};
    });
    dispatcher.serve<ops::GetLocalDevicePeerId>(
        [](const ops::GetLocalDevicePeerId::Args&) -> std::optional<std::string> {
            std::lock_guard lock(gMutex);
            if (!gNode) return std::nullopt;
            return gNode->peerId();
        });

    dispatcher.serve<ops::SetRelayUrl>([](const ops::SetRelayUrl::Args& a) {
        std::string relay;
        if (a.relay && a.relay->find_first_not_of(" \t") != std::string::npos) {
            const auto parsed = node::parseHostPort(*a.relay, node::kDefaultRelayPort);
            if (!parsed) throw CoreFailure("not a relay address: " + *a.relay);
            relay = parsed->host + ":" + std::to_string(parsed->port);
        }
        settings()->save(node::kRelaySetting, relay);  // used from the next start of the node
        return wire::Unit{};
    });
    dispatcher.serve<ops::SetOfflineInbox>([](const ops::SetOfflineInbox::Args& a) {
        if (a.retentionSeconds <= 0) throw CoreFailure("the retention must be positive");
        std::lock_guard lock(gMutex);
        gRetentionMs = a.retentionSeconds * 1000;
        if (gNode) gNode->setRetention(gRetentionMs);
        return wire::Unit{};
    });
    dispatcher.serve<ops::SetPeerForwardingEnabled>([](const ops::SetPeerForwardingEnabled::Args& a) {
        std::lock_guard lock(gMutex);
        gForwarding = a.enabled;
        if (gNode) gNode->setForwarding(a.enabled);
        return wire::Unit{};
    });
    dispatcher.serve<ops::SetInvisible>([](const ops::SetInvisible::Args& a) {
        std::lock_guard lock(gMutex);
        gInvisible = a.invisible;
        if (gNode) gNode->setInvisible(a.invisible);
        return wire::Unit{};
    });
    // Friends.
    dispatcher.serve<ops::SendFriendRequest>([](const ops::SendFriendRequest::Args& a) {
        sendFriendRequestTo(a.peerId);
        return wire::Unit{};
    });
    dispatcher.serve<ops::AcceptFriendRequest>([](const ops::AcceptFriendRequest::Args& a) {
        const auto before = friendEntry(a.peerId);
        if (!before || before->status != "pending" || before->direction != "incoming")
            throw CoreFailure("no friend request from " + a.peerId);
        saveFriend(a.peerId, "accepted", "incoming", before);
        PeerRouter::instance().sendToPeer(a.peerId, kinds::friendAccept, {});
        sendOwnProfile({a.peerId});
        return wire::Unit{};
    });
    dispatcher.serve<ops::RejectFriendRequest>([](const ops::RejectFriendRequest::Args& a) {
        const auto before = friendEntry(a.peerId);
        if (!before || before->status != "pending" || before->direction != "incoming")
            throw CoreFailure("no friend request from " + a.peerId);
        messages()->removeFriend(a.peerId);
        PeerRouter::instance().sendToPeer(a.peerId, kinds::friendReject, {});
        return wire::Unit{};
    });
    dispatcher.serve<ops::RemoveFriend>([](const ops::RemoveFriend::Args& a) {
        if (!friendEntry(a.peerId)) throw CoreFailure("not a friend: " + a.peerId);
        messages()->removeFriend(a.peerId);
        PeerRouter::instance().sendToPeer(a.peerId, kinds::friendRemove, {});
        return wire::Unit{};
    });

    // The own profile, kept in the store and sent to every friend.
    dispatcher.serve<ops::UpdateProfile>([](const ops::UpdateProfile::Args& a) {
        const auto self = runningNode()->identityId();
        auto store = messages();
        wire::UserProfile p = store->profileLight(self).value_or(wire::UserProfile{});
        p.peerId = self;
        p.displayName = a.displayName;
        p.status = a.status;
        p.about = a.about;
        p.updatedAt = nowMs();
        p.twitchUsername = a.twitchUsername;
        const auto keep = [](const std::optional<wire::Bytes>& given,
                             std::optional<std::vector<std::uint8_t>> stored) {
            if (given) return given;
            if (stored) return std::optional<wire::Bytes>(wire::Bytes(std::move(*stored)));
            return std::optional<wire::Bytes>{};
        };
        p.avatarBytes = keep(a.avatar, store->avatar(self));
        p.bannerBytes = keep(a.banner, store->banner(self));
        // Checked before anything is saved, so refused assets leave the old profile in place.
        if (a.showcaseAssets) ShowcaseAssets::publish(self, a.showcaseAssets->items());
        if (a.showcaseBoard) p.showcaseBoard = *a.showcaseBoard;
        if (a.avatarFrame) p.avatarFrame = *a.avatarFrame;
        if (a.avatarAnimation) p.avatarAnim = *a.avatarAnimation;
        if (a.bannerAnimation) p.bannerAnim = *a.bannerAnimation;
        store->saveProfile(p);
        sendOwnProfile(profileAudience());
        return wire::Unit{};
    });

    // Signalling: carried unchanged to the addressed peer.
    dispatcher.serve<ops::WebrtcSendSignal>([](const ops::WebrtcSendSignal::Args& a) {
        sendEphemeral(a.peerId, kinds::webrtcSignal, {a.signalType, a.payload, a.connectionId});
        return wire::Unit{};
    });
    dispatcher.serve<ops::CallSendSignal>([](const ops::CallSendSignal::Args& a) {
        sendEphemeral(a.peerId, kinds::callSignal, {a.signalType, a.payload});
        return wire::Unit{};
    });
    dispatcher.serve<ops::ForwarderSendSignal>([](const ops::ForwarderSendSignal::Args& a) {
        sendEphemeral(a.forwarderPeerId, kinds::forwarderSignal, {a.signalType, a.payload});
        return wire::Unit{};
    });
    dispatcher.serve<ops::VoiceChannelSendSignal>([](const ops::VoiceChannelSendSignal::Args& a) {
        const auto node = runningNode();
        // An empty peer id addresses everyone in the channel; only a joined channel's members.
        const auto members = node->voiceJoined(a.serverId, a.channelId)
                                 ? node->voiceMembers(a.serverId, a.channelId)
                                 : std::vector<std::string>{};
        if (!a.peerId.empty() && std::find(members.begin(), members.end(), a.peerId) == members.end())
            throw CoreFailure("not a member of this voice channel: " + a.peerId);
        const auto targets = a.peerId.empty() ? members : std::vector{a.peerId};
        for (const auto& peer : targets)
            sendEphemeral(peer, kinds::voiceSignal, {a.serverId, a.channelId, a.signalType, a.payload});
        return wire::Unit{};
    });
    dispatcher.serve<ops::VoiceChannelJoin>([](const ops::VoiceChannelJoin::Args& a) {
        const auto node = runningNode();
        requireVoiceJoin(a.serverId, a.channelId, node->identityId());
        node->joinVoice(a.serverId, a.channelId);
        return wire::Unit{};
    });
    dispatcher.serve<ops::VoiceChannelLeave>([](const ops::VoiceChannelLeave::Args& a) {
        runningNode()->leaveVoice(a.serverId, a.channelId);
        forgetVoiceKey(a.serverId, a.channelId);
        return wire::Unit{};
    });
    dispatcher.serve<ops::VoiceMemberUnheard>([](const ops::VoiceMemberUnheard::Args& a) {
        requirePeerId(a.peerId);
        return runningNode()->dropUnheardVoiceMember(a.peerId);
    });
    dispatcher.serve<ops::VoiceChannelMembers>([](const ops::VoiceChannelMembers::Args& a) {
        const auto node = runningNode();
        const bool joined = node->voiceJoined(a.serverId, a.channelId);
        // Only a channel the user may be in (so can see) tells who is there.
        if (!joined) requireVoiceJoin(a.serverId, a.channelId, node->identityId());
        auto members = node->voiceMembers(a.serverId, a.channelId);
        if (joined) members.push_back(node->peerId());
        std::sort(members.begin(), members.end());
        return wire::List<std::string>(std::move(members));
    });
}

}  // namespace tarvex::corelib
