// The node's topics: presence, servers' and voice channels' announcements, and rooms.

#include <sodium.h>

#include <algorithm>
#include <limits>
#include <nlohmann/json.hpp>
#include <opendht.h>

#include "core_clock.h"
#include "core_failure.h"
#include "debug_log.h"
#include "events/event_hub.h"
#include "identity/peer_id.h"
#include "peer_node.h"
#include "peer_node_parts.h"

namespace tarvex::corelib::node {

using namespace peer_node_parts;

namespace {
// The message joinVoice and joinRoom throw as a CoreFailure when watchTopic gives them false.
constexpr const char* kRoomsFull = "every connection this node may hold is in use";
}  // namespace

// True when the topic is watched on return, whether it was already or is only now; false only when
// the room limit refuses it. The presence topic is outside the limit, so it is listened to even
// when rooms are full.
bool PeerNode::watchTopic(const std::string& topic, const std::string& serverId,
                          const std::string& channelId) {
    const bool always = topic == kPresenceTopic;
    {
        std::lock_guard lock(_mutex);
        if (_topics.count(topic)) return true;
    }
    // At the limit one follow is given up to make room. It is taken out under _devicesMutex and
    // cancelled after that lock is released, and _mutex is not held for either step.
    if (!always && rooms().joined >= _config.roomLimit) {
        DroppedFollow dropped;
        {
            std::lock_guard lock(_devicesMutex);
            dropped = takeOldestFollow();
        }
        cancelFollow(dropped);
    }
    {
        // Both checks are made again because _mutex was free in between: another thread may have
        // added this same topic or taken the slot just freed. From here the check and the
        // insertion are one step.
        std::lock_guard lock(_mutex);
        if (_topics.count(topic)) return true;
        if (always || rooms().joined < _config.roomLimit) {
            auto t = std::make_unique<Topic>();
            // Known before the first value can arrive.
            t->kind = always                       ? Topic::Kind::presence
                      : topic.starts_with("room/") ? Topic::Kind::room
                      : channelId.empty()          ? Topic::Kind::server
                                                   : Topic::Kind::voice;
            t->serverId = serverId;
            t->channelId = channelId;
            t->key = topicKey(topic);
            // The listener holds the node weakly, so a running listen does not keep it alive. Once
            // the node is gone the callback returns false, which ends the listen in OpenDHT.
            std::weak_ptr<PeerNode> weak = weak_from_this();
            t->token = _dht->listen(t->key,
                                    [weak, topic](const std::vector<std::shared_ptr<dht::Value>>& values,
                                                  bool expired) {
                                        auto self = weak.lock();
                                        if (!self) return false;
                                        // A value expiring on the DHT changes nothing here:
                                        // members go by their own announcements and by how long
                                        // ago those were seen.
                                        if (!expired)
                                            for (const auto& v : values) self->onAnnouncement(topic, v->data);
                                        return true;
                                    })
                           .share();
            _topics.emplace(topic, std::move(t));
            // Kept in step with the size of _topics: raised here and lowered in unwatchTopic, both
            // under _mutex.
            ++_topicCount;
            return true;
        }
    }
    logs::node.write("not watching " + topic + ": all " + std::to_string(_config.roomLimit) +
                     " rooms are in use");
    publishEvent(wire::network_event::roomCapHit(topic));
    return false;
}

// Harmless for a topic that is not watched. The members go with the entry and no event is raised
// for them, so a caller that must report them gone collects them first, as followVoiceChannels and
// joinRoom do.
void PeerNode::unwatchTopic(const std::string& topic) {
    std::lock_guard lock(_mutex);
    auto it = _topics.find(topic);
    if (it == _topics.end()) return;
    // Cancelled before the erase, because the key and the token live in the entry.
    _dht->cancelListen(it->second->key, it->second->token);
    _topics.erase(it);
    --_topicCount;
}

void PeerNode::raiseRoomBudget() {
    const Rooms now = rooms();
    // Raised only when the pair differs from the last one raised, so calling this repeatedly costs
    // no events.
    if (_roomsRaised && _roomsRaised->joined == now.joined && _roomsRaised->limit == now.limit) return;
    _roomsRaised = now;
    // Clamped before narrowing: 4294967296 becomes 4294967295, where a plain cast would give 0.
    const auto count = [](std::size_t n) {
        return std::uint32_t(std::min<std::size_t>(n, std::numeric_limits<std::uint32_t>::max()));
    };
    publishEvent(wire::network_event::roomBudgetUpdate(count(now.joined), count(now.limit)));
}

// Signs the state and sends it by the roads its topic uses. Callers in this class hold
// _announceMutex, so a change of state and its announcement are not overtaken by another one, and
// they release _mutex first because it is taken in here. `done` gets false when signing fails and
// true when nothing needs to go on the DHT.
void PeerNode::announce(const std::string& topic, const std::string& state, std::function<void(bool)> done) {
    const auto port = boundPort();
    std::vector<std::string> addresses{
        "/ip4/" + (_config.bindAddress.empty() ? std::string("0.0.0.0") : _config.bindAddress) + "/udp/" +
        std::to_string(port)};
    for (auto& link : ownLinkAddresses()) addresses.push_back(std::move(link));
    // Two in one millisecond (a renewal and a leave) would leave peers keeping the first to arrive.
    std::int64_t last = _lastAnnouncedAtMs.load();
    std::int64_t atMs = 0;
    // Each announcement gets a time later than the one before, even if the clock stands still or
    // steps back: with 1000 last used and the clock at 1000 or 990, this one gets 1001. If another
    // thread stored a time meanwhile, the exchange fails, reloads `last` and the time is worked
    // out again.
    do {
        atMs = std::max(nowMs(), last + 1);
    } while (!_lastAnnouncedAtMs.compare_exchange_weak(last, atMs));
    // Presence and server topics: renewed on the DHT by a few (peer_node_presence.cpp); the
    // others put only what changes there, and once the word that they stop renewing.
    bool onDht = true, renewsHere = true, presence = false, changed = false;
    {
        std::lock_guard lock(_mutex);
        // A topic that is not watched keeps the defaults above: it is put on the DHT and says that
        // it is renewed there.
        if (const auto it = _topics.find(topic); it != _topics.end()) {
            auto& t = *it->second;
            presence = t.kind == Topic::Kind::presence;
            changed = t.lastState != state;
            t.lastState = state;
            if (presence || t.kind == Topic::Kind::server) {
                renewsHere = renewsOnDht(topic, t, nowMs());
                // The word that it stops goes three times: a listener that missed it would hold a
                // lease that lapses.
                if (t.renewsHere && !renewsHere) t.stopsLeft = kStopAnnouncements;
                // Decided before the counter drops, so the last stop word still goes out: with one
                // left this put is made and the counter becomes 0, and the next unchanged
                // announcement stays off the DHT. A changed state is put whatever the counter
                // says.
                onDht = renewsHere || changed || t.stopsLeft > 0;
                if (!renewsHere && t.stopsLeft > 0) --t.stopsLeft;
                t.renewsHere = renewsHere;
            }
        }
    }
    Announcement a{_peerId, topic, state, wire::List<std::string>(std::move(addresses)), atMs, renewsHere};
    // The signature covers exactly these bytes, and they travel as they are. The receiver checks
    // them before parsing, so it need not encode the announcement again to the same bytes.
    const Bytes part = wire::toBytes(a);
    std::array<std::uint8_t, 64> signature{};
    try {
        signature = _keys.sign(part);
    } catch (const std::exception& e) {
        logs::node.write(std::string("cannot sign an announcement: ") + e.what());
        if (done) done(false);
        return;
    }
    const Bytes blob = wire::toBytes(
        SignedAnnouncement{wire::Bytes(part), wire::Bytes(Bytes(signature.begin(), signature.end()))});
    // Presence also goes to other nodes directly, whatever was decided for the DHT: a changed
    // state by one way, a mere renewal by the other.
    if (presence) {
        if (changed)
            presenceChanged(blob);
        else
            renewToNeighbours(blob);
    }
    // Leaving the renewal to others is a success for the caller, so `done` hears true although
    // nothing was put.
    if (!onDht) {
        if (done) done(true);
        return;
    }
    auto value = std::make_shared<dht::Value>(kAnnouncementType.id, blob, valueIdOf(blob));
    if (done)
        _dht->put(topicKey(topic), std::move(value), [done = std::move(done)](bool ok) { done(ok); });
    else
        _dht->put(topicKey(topic), std::move(value));
}

// Repeats a state only if it still holds. The check and the announcement share _announceMutex, so
// a renewal decided before a leave cannot follow it with a later time: leaveVoice clears ownState
// and says "left", and a waiting "joined" then finds no match and is dropped. Presence goes by
// _invisible instead of ownState.
void PeerNode::announceAgain(const std::string& topic, const std::string& state) {
    std::lock_guard order(_announceMutex);
    {
        std::lock_guard lock(_mutex);
        const auto it = _topics.find(topic);
        if (it == _topics.end()) return;
        const bool current =
            it->second->kind == Topic::Kind::presence ? !_invisible : it->second->ownState == state;
        if (!current) return;
    }
    announce(topic, state);
}

// Takes one announcement, from the DHT when `via` is empty and otherwise from the device at the
// other end of a link. It is checked first, then applied to the member under _mutex. What follows
// from it is only collected there and is carried out after the lock is released, since event
// receivers and handlers may call back into the node.
void PeerNode::onAnnouncement(const std::string& topic, const Bytes& data, const std::string& via,
                              bool renewed) {
    Announcement a;
    try {
        const auto s = wire::fromBytes<SignedAnnouncement>(data);
        const Bytes part(s.part.data(), s.part.data() + s.part.size());
        a = wire::fromBytes<Announcement>(part);
        const auto key = publicKeyFromPeerId(a.peerId);
        // The key comes from the peer id the announcement itself names, so a valid signature shows
        // that this peer made it. The length is checked first because libsodium reads
        // crypto_sign_BYTES bytes whatever the size given.
        if (!key || s.signature.size() != crypto_sign_BYTES ||
            crypto_sign_verify_detached(s.signature.data(), part.data(), part.size(), key->data()) != 0)
            return;
    } catch (const wire::WireError&) {
        return;
    }
    const auto now = nowMs();
    // Over a link only presence, and of another device only from one known present; what is
    // relayed may be as old as the device's time online (a change is announced once).
    const bool firstHand = via.empty() || via == a.peerId;
    if (!via.empty() && (topic != kPresenceTopic || (!firstHand && !presentDevice(via)))) return;
    const auto oldest = firstHand ? now - kPeerExpiresAfterMs : now - _retentionMs.load();
    // The signed topic must match, so an announcement copied to another topic does not count
    // there. A time too far ahead is refused because it would be stored as the latest and make the
    // peer's real announcements look old until the clock caught up.
    if (a.topic != topic || a.peerId == _peerId || a.atMs < oldest || a.atMs > now + kPeerExpiresAfterMs)
        return;
    // Done before the member is looked up, so the addresses in a repeated announcement are noted
    // too.
    noteLinkAddresses(a.peerId, std::vector<std::string>(a.addresses.begin(), a.addresses.end()));
    bool allowed = true;  // voice topics: whether the person may be in that channel now
    {
        std::lock_guard lock(_mutex);
        const auto it = _topics.find(topic);
        // Without a voice filter `allowed` stays true and everyone counts.
        if (it != _topics.end() && it->second->kind == Topic::Kind::voice && _voiceFilter)
            allowed = voiceAnnouncementCounts(*it->second, a.peerId);
    }
    wire::NetworkEventRef event;
    wire::NetworkEventRef session;
    std::optional<std::string> foundIn;  // the server id (empty for presence) a peer was found in
    PeerFound onFound;
    std::optional<std::pair<SeenIn, bool>> seen;
    PeerSeen onSeen;
    // This local hides the method of the same name that announce calls; here it only records that
    // the peer came or went on the presence topic.
    bool presenceChanged = false;
    bool relay = false;
    {
        std::lock_guard lock(_mutex);
        auto it = _topics.find(topic);
        // The topic may have been unwatched while the announcement was being checked.
        if (it == _topics.end()) return;
        auto& m = it->second->members[a.peerId];
        // The same announcement can come from the DHT and over several links. Only the first copy
        // goes past this point; later copies and older announcements can change leases but not
        // state, and raise nothing.
        if (a.atMs <= m.latestAtMs) {
            // The device's own announcement again, as a link to it opens or it stops or starts
            // renewing to this node: the lease follows what it says.
            if (via == a.peerId && a.atMs == m.latestAtMs && m.present)
                m.linkLeaseMs = renewed ? now + kPeerExpiresAfterMs : 0;
            // Its word that it stops renewing on the DHT holds by whatever road it came first.
            if (a.atMs == m.latestAtMs && !a.renewsHere) m.dhtLeaseMs = 0;
            return;
        }
        m.latestAtMs = a.atMs;
        m.seenMs = now;
        // The two leases are kept apart: the DHT lease is granted only by what arrived from the
        // DHT, and the link lease only by the device's own link. News relayed by a third device
        // grants neither, but it can still end the DHT lease.
        if (via.empty()) {
            m.dhtLeaseMs = a.renewsHere ? now + kPeerExpiresAfterMs : 0;
            if (a.renewsHere) m.dhtSeenMs = now;
        } else {
            if (firstHand) m.linkLeaseMs = renewed ? now + kPeerExpiresAfterMs : 0;
            if (!a.renewsHere) m.dhtLeaseMs = 0;
        }
        std::vector<std::string> addresses(a.addresses.begin(), a.addresses.end());
        const bool moved = m.addresses != addresses;
        m.addresses = std::move(addresses);
        if (it->second->kind == Topic::Kind::presence) m.record = data;
        const bool wasPresent = m.present;
        const auto previous = m.state;
        m.state = a.state;
        const auto& t = *it->second;
        switch (t.kind) {
            case Topic::Kind::presence:
                // A goodbye ends the peer's presence at once.
                m.present = a.state != kOfflineState;
                presenceChanged = m.present != wasPresent;
                // A change that came over a link goes on over the others (the DHT hands its own
                // to every listener).
                relay = !via.empty() && (presenceChanged || previous != a.state || moved);
                if (m.present && !wasPresent) {
                    // A device is discovered once across presence and the current room. If it is
                    // already present in the room, only `seen` reports it here, because that goes
                    // out for each of the two separately.
                    if (!presentElsewhere(topic, a.peerId))
                        event =
                            wire::network_event::peerDiscovered(wire::DiscoveredPeer{a.peerId, a.addresses});
                    // Found first-hand: relayed news of a device asks nothing of it.
                    if (firstHand) foundIn = "";
                    seen = {SeenIn::presence, true};
                } else if (!m.present && wasPresent) {
                    if (!presentElsewhere(topic, a.peerId))
                        event = wire::network_event::peerExpired(a.peerId);
                    seen = {SeenIn::presence, false};
                } else if (m.present && previous != a.state) {
                    event = wire::network_event::peerStatusChanged(a.peerId, a.state);
                }
                break;
            case Topic::Kind::voice:
                // One not allowed yet is looked at again when who may be there changes.
                m.refused = !allowed;
                // A refused member keeps the state "joined", which lets recheckVoiceMembers admit
                // it later without a new announcement.
                m.present = allowed && a.state == "joined";
                if (m.present && !wasPresent)
                    event = wire::network_event::voiceChannelJoined(t.serverId, t.channelId, a.peerId, false);
                else if (!m.present && wasPresent)
                    event = wire::network_event::voiceChannelLeft(t.serverId, t.channelId, a.peerId, false);
                break;
            case Topic::Kind::server:
                // One that stops renewing there is not counted as found there.
                m.present = a.state == "member" && a.renewsHere;
                // Server topics raise no network event; the peer found handler is what reports a
                // device that becomes present there.
                if (m.present && !wasPresent) foundIn = t.serverId;
                break;
            case Topic::Kind::room:
                m.present = a.state == "joined";
                // A repeated "joined" leaves presence as it was and raises nothing.
                if (m.present != wasPresent) {
                    if (!presentElsewhere(topic, a.peerId))
                        event = m.present ? wire::network_event::peerDiscovered(
                                                wire::DiscoveredPeer{a.peerId, a.addresses})
                                          : wire::network_event::peerExpired(a.peerId);
                    seen = {SeenIn::room, m.present};
                }
                break;
        }
        // Copied under the lock and called after it, so a handler can be replaced at any time and
        // may itself call methods that take _mutex.
        onFound = _onPeerFound;
        onSeen = _onPeerSeen;
        // A device whose envelopes opened before it was seen (or before it lapsed and came back)
        // is told again as encrypted, after its discovery: the application marks only peers it knows.
        if (event && event->as<wire::NetworkEvent_PeerDiscovered>() && _sessionsRaised.contains(a.peerId))
            session = wire::network_event::sessionEstablished(a.peerId);
    }
    if (relay) relayPresence(data, via, a.peerId);
    // The order matters: the discovery comes before the session event that refers to the same
    // peer.
    if (event) publishEvent(event);
    if (session) publishEvent(session);
    if (presenceChanged) noteConnection(a.peerId);
    if (seen && onSeen) onSeen(seen->first, a.peerId, seen->second);
    if (foundIn && foundIn->empty()) followDevices(a.peerId);
    if (foundIn && onFound) {
        const auto person = personOf(a.peerId);
        if (person == _identityId) return;  // another device of this person
        // A handler that throws is logged here, so its exception does not pass into the DHT
        // listener that delivered the announcement.
        try {
            onFound(*foundIn, person);
        } catch (const std::exception& e) {
            logs::node.write(std::string("peer found handler failed: ") + e.what());
        }
    }
}

// The flag is set before _announceMutex is taken, so a renewal still waiting for that mutex finds
// the node invisible and is dropped by announceAgain. The exchange lets only the call that really
// switches say goodbye. Becoming visible sends nothing here; it just clears announcedMs.
void PeerNode::setInvisible(bool invisible) {
    const bool was = _invisible.exchange(invisible);
    bool watched = false;
    {
        std::lock_guard lock(_mutex);
        if (auto it = _topics.find(kPresenceTopic); it != _topics.end()) {
            it->second->announcedMs = 0;
            watched = true;
        }
    }
    // Going invisible says goodbye at once, as a node that stops does: friends would otherwise see
    // the last "online" until it expires, a minute or more later.
    if (invisible && !was && watched) {
        std::lock_guard order(_announceMutex);
        announce(kPresenceTopic, kOfflineState);
    }
}

// The greatest age of a presence relayed by another device. First-hand announcements are held to
// kPeerExpiresAfterMs instead.
void PeerNode::setRetention(std::int64_t retentionMs) {
    _retentionMs = retentionMs;
}

// The map is the whole wanted set: servers missing from it are unwatched. The flag says whether
// this node announces itself as a member or leaves ownState empty.
void PeerNode::setServerTopics(const std::map<std::string, bool>& servers) {
    std::set<std::string> gone;
    {
        std::lock_guard lock(_mutex);
        for (const auto& serverId : _serverTopics)
            if (!servers.contains(serverId)) gone.insert(serverId);
        _serverTopics.clear();
        for (const auto& [serverId, member] : servers) _serverTopics.insert(serverId);
    }
    for (const auto& serverId : gone) unwatchTopic(serverTopic(serverId));
    for (const auto& [serverId, member] : servers) {
        const auto topic = serverTopic(serverId);
        // The result is not needed: if the room limit refuses the topic, the lookup below finds
        // nothing and the server is passed over until a later call.
        watchTopic(topic, serverId);
        std::lock_guard lock(_mutex);
        const auto it = _topics.find(topic);
        if (it == _topics.end()) continue;  // dropped by a later call
        const auto state = member ? std::optional<std::string>("member") : std::nullopt;
        if (it->second->ownState != state) it->second->announcedMs = 0;  // announced at the next tick
        it->second->ownState = state;
    }
}

// People, not devices: two devices of one person give one entry, and this user's own are left out.
// A device must be present and seen within kPeerExpiresAfterMs, so one that fell silent drops out
// of the answer even while it is still marked present.
std::vector<std::string> PeerNode::serverTopicMembers(const std::string& serverId) {
    std::vector<std::string> devices;
    {
        std::lock_guard lock(_mutex);
        const auto it = _topics.find(serverTopic(serverId));
        if (it == _topics.end()) return {};
        const auto now = nowMs();
        for (const auto& [peer, m] : it->second->members)
            if (m.present && now - m.seenMs < kPeerExpiresAfterMs) devices.push_back(peer);
    }
    std::set<std::string> people;
    for (const auto& device : devices) {
        auto person = personOf(device);
        if (person != _identityId) people.insert(std::move(person));
    }
    return {people.begin(), people.end()};
}

// Needs _mutex held and a filter set, as calling an empty std::function throws; both callers check
// that first. The device's person must be allowed in the channel, and this user must be in it or
// allowed to see it.
bool PeerNode::voiceAnnouncementCounts(const Topic& t, const std::string& device) {
    if (!_voiceFilter(t.serverId, t.channelId, personOf(device))) return false;
    // Still followed a moment after the user lost sight of it: who is there is not told.
    return _voiceJoined.contains({t.serverId, t.channelId}) ||
           _voiceFilter(t.serverId, t.channelId, _identityId);
}

// Applies the filter again to members already known, after rights have changed. Someone refused
// earlier is admitted if their last word was "joined" and is recent enough; someone present who is
// no longer allowed is taken out and marked refused, so that regained rights bring them back.
void PeerNode::recheckVoiceMembers() {
    const auto now = nowMs();
    std::vector<wire::NetworkEventRef> events;
    {
        std::lock_guard lock(_mutex);
        if (!_voiceFilter) return;
        // Joined channels the user may no longer be in (kicked, banned): the next tick leaves them
        // (this may run on the network's own thread, which an announcement must not wait for).
        for (const auto& channel : _voiceJoined)
            if (!_voiceFilter(channel.first, channel.second, _identityId)) _voiceLost.insert(channel);
        for (auto& [name, topic] : _topics) {
            if (topic->kind != Topic::Kind::voice) continue;
            for (auto& [peer, m] : topic->members) {
                const bool allowed = voiceAnnouncementCounts(*topic, peer);
                if (m.refused && allowed && m.state == "joined" && now - m.seenMs < kPeerExpiresAfterMs) {
                    m.refused = false;
                    m.present = true;
                    events.push_back(wire::network_event::voiceChannelJoined(topic->serverId,
                                                                             topic->channelId, peer, false));
                } else if (m.present && !allowed) {
                    m.present = false;
                    m.refused = true;
                    events.push_back(wire::network_event::voiceChannelLeft(topic->serverId, topic->channelId,
                                                                           peer, false));
                }
            }
        }
    }
    for (const auto& e : events) publishEvent(e);
}

// Hands over each loss once, as the set is emptied in the same step. Channels left meanwhile, or
// allowed again since recheckVoiceMembers marked them, are filtered out so that they are not left
// by mistake.
std::set<std::pair<std::string, std::string>> PeerNode::lostVoiceChannels() {
    std::lock_guard lock(_mutex);
    auto lost = std::exchange(_voiceLost, {});
    std::erase_if(lost, [&](const auto& channel) {
        return !_voiceJoined.contains(channel) || !_voiceFilter ||
               _voiceFilter(channel.first, channel.second, _identityId);
    });
    return lost;
}

// Members already judged keep their standing until recheckVoiceMembers runs.
void PeerNode::setVoiceFilter(VoiceFilter filter) {
    std::lock_guard lock(_mutex);
    _voiceFilter = std::move(filter);
}

void PeerNode::setOnPeerFound(PeerFound handler) {
    std::lock_guard lock(_mutex);
    _onPeerFound = std::move(handler);
}

void PeerNode::joinVoice(const std::string& serverId, const std::string& channelId) {
    const auto topic = voiceTopic(serverId, channelId);
    // Thrown before anything is changed, so a refused join leaves no trace in _voiceJoined.
    if (!watchTopic(topic, serverId, channelId)) throw CoreFailure(kRoomsFull);
    std::vector<std::string> already;  // shown before the join: a followed channel's members
    {
        std::lock_guard order(_announceMutex);
        {
            std::lock_guard lock(_mutex);
            auto& t = *_topics.at(topic);
            t.ownState = "joined";
            t.announcedMs = nowMs();
            // Only a first join collects the members; joining a channel again announces "joined"
            // anew but does not repeat them.
            if (_voiceJoined.insert({serverId, channelId}).second)
                for (const auto& [peer, m] : t.members)
                    if (m.present) already.push_back(peer);
        }
        announce(topic, "joined");
    }
    publishEvent(wire::network_event::voiceChannelJoined(serverId, channelId, _peerId, true));
    // Told again after the own join, as a channel watched only now tells them: the application
    // connects to the members of the channel it is in as they are raised.
    for (const auto& peer : already)
        publishEvent(wire::network_event::voiceChannelJoined(serverId, channelId, peer, false));
}

void PeerNode::leaveVoice(const std::string& serverId, const std::string& channelId) {
    const auto topic = voiceTopic(serverId, channelId);
    bool followed = false;
    {
        std::lock_guard order(_announceMutex);
        {
            std::lock_guard lock(_mutex);
            if (!_voiceJoined.erase({serverId, channelId})) return;
            followed = _voiceFollowed.contains({serverId, channelId});
            // Cleared before "left" is announced, so that no renewal of "joined" can come after
            // it.
            if (const auto it = _topics.find(topic); it != _topics.end()) it->second->ownState.reset();
        }
        announce(topic, "left");
    }
    // A followed channel stays watched after the leave, so its members can still be shown.
    if (!followed) unwatchTopic(topic);
    publishEvent(wire::network_event::voiceChannelLeft(serverId, channelId, _peerId, true));
}

void PeerNode::followVoiceChannels(std::set<std::pair<std::string, std::string>> channels) {
    if (channels.size() > kMaxFollowedVoiceChannels) {
        logs::node.write("following the first " + std::to_string(kMaxFollowedVoiceChannels) + " of " +
                         std::to_string(channels.size()) + " voice channels");
        // The set is ordered by server id and then channel id, so which channels are kept depends
        // on that order and not on recent use.
        channels.erase(std::next(channels.begin(), kMaxFollowedVoiceChannels), channels.end());
    }
    // Held for the whole call, because topics are watched and unwatched after _mutex is released.
    // Two calls interleaving there could leave the watched topics out of step with _voiceFollowed.
    std::lock_guard follow(_followMutex);
    std::vector<std::pair<std::string, std::string>> added, dropped;
    {
        std::lock_guard lock(_mutex);
        for (const auto& channel : _voiceFollowed)
            if (!channels.contains(channel)) dropped.push_back(channel);
        for (const auto& channel : channels)
            if (!_voiceFollowed.contains(channel)) added.push_back(channel);
        _voiceFollowed = channels;
    }
    for (const auto& [serverId, channelId] : added)
        watchTopic(voiceTopic(serverId, channelId), serverId, channelId);
    for (const auto& [serverId, channelId] : dropped) {
        const auto topic = voiceTopic(serverId, channelId);
        std::vector<std::string> shown;
        {
            std::lock_guard lock(_mutex);
            // Still joined: watched until it is left.
            if (_voiceJoined.contains({serverId, channelId})) continue;
            // Read before unwatchTopic erases the members, so that each one shown can be reported
            // as gone.
            if (const auto it = _topics.find(topic); it != _topics.end())
                for (const auto& [peer, m] : it->second->members)
                    if (m.present) shown.push_back(peer);
        }
        unwatchTopic(topic);
        for (const auto& peer : shown)
            publishEvent(wire::network_event::voiceChannelLeft(serverId, channelId, peer, false));
    }
}

bool PeerNode::voiceJoined(const std::string& serverId, const std::string& channelId) {
    std::lock_guard lock(_mutex);
    return _voiceJoined.contains({serverId, channelId});
}

// Only joined channels count; sharing a channel that is merely followed does not.
bool PeerNode::inVoiceWith(const std::string& device) {
    std::lock_guard lock(_mutex);
    for (const auto& [serverId, channelId] : _voiceJoined) {
        const auto it = _topics.find(voiceTopic(serverId, channelId));
        if (it == _topics.end()) continue;
        const auto m = it->second->members.find(device);
        if (m != it->second->members.end() && m->second.present) return true;
    }
    return false;
}

bool PeerNode::inRoomWith(const std::string& device) {
    const auto room = currentRoom();
    return room && roomHas(*room, device);
}

// Called with _mutex held; it takes no lock itself. A peer in both presence and the current room
// is therefore discovered once, and expires only when it has gone from both. Voice and server
// topics are not considered.
bool PeerNode::presentElsewhere(const std::string& topic, const std::string& peerId) const {
    std::vector<std::string> others{kPresenceTopic};
    if (_room) others.push_back(*_room);
    for (const auto& other : others) {
        if (other == topic) continue;
        const auto it = _topics.find(other);
        if (it == _topics.end()) continue;
        const auto m = it->second->members.find(peerId);
        if (m != it->second->members.end() && m->second.present) return true;
    }
    return false;
}

void PeerNode::joinRoom(const std::string& topic) {
    std::optional<std::string> previous;
    std::vector<std::string> leftBehind;  // the peers present in the room this node leaves
    PeerSeen onSeen;
    {
        std::lock_guard lock(_mutex);
        // Joining the current room again leaves `previous` empty, so nothing is left or cleared
        // and "joined" is simply announced once more.
        if (_room != topic) previous = _room;
        _room = topic;
        if (previous)
            if (const auto it = _topics.find(*previous); it != _topics.end())
                for (const auto& [peer, m] : it->second->members)
                    if (m.present) leftBehind.push_back(peer);
        onSeen = _onPeerSeen;
    }
    if (previous) {
        {
            std::lock_guard order(_announceMutex);
            {
                std::lock_guard lock(_mutex);
                if (const auto it = _topics.find(*previous); it != _topics.end())
                    it->second->ownState.reset();
            }
            announce(*previous, "left");
        }
        // The old room is given up before the new one is watched, so its slot is free when the
        // limit is checked. If the new room is still refused, the node ends up in no room.
        unwatchTopic(*previous);
        publishEvent(wire::network_event::roomCleared());
        // The peers left behind get no expiry event of their own; one roomCleared stands for them,
        // and the handler is told of each.
        if (onSeen)
            for (const auto& peer : leftBehind) onSeen(SeenIn::room, peer, false);
    }
    if (!watchTopic(topic)) {
        std::lock_guard lock(_mutex);
        // Cleared only if it still names this topic, as another joinRoom may have set its own
        // meanwhile.
        if (_room == topic) _room.reset();
        throw CoreFailure(kRoomsFull);
    }
    std::lock_guard order(_announceMutex);
    {
        std::lock_guard lock(_mutex);
        auto& t = *_topics.at(topic);
        t.ownState = "joined";
        t.announcedMs = nowMs();
    }
    announce(topic, "joined");
}

std::optional<std::string> PeerNode::currentRoom() {
    std::lock_guard lock(_mutex);
    return _room;
}

bool PeerNode::roomHas(const std::string& topic, const std::string& peerId) {
    std::lock_guard lock(_mutex);
    // The room may have changed since the caller read it, as in inRoomWith, so the topic is
    // compared again under the lock.
    if (_room != topic) return false;
    const auto it = _topics.find(topic);
    if (it == _topics.end()) return false;
    const auto m = it->second->members.find(peerId);
    return m != it->second->members.end() && m->second.present;
}

void PeerNode::setOnPeerSeen(PeerSeen handler) {
    std::lock_guard lock(_mutex);
    _onPeerSeen = std::move(handler);
}

// Takes a silent device out of voice, and returns true only if it was removed. An open direct link
// is taken as proof that it is still there. Once that check passes, it is removed from every
// watched voice topic, followed ones included.
bool PeerNode::dropUnheardVoiceMember(const std::string& device) {
    if (device == _peerId || !inVoiceWith(device)) return false;
    if (directLinkOpen(device)) {
        logs::node.write("the media of " + device +
                         " went quiet, its link is open: kept in the voice channel");
        return false;
    }
    std::vector<wire::NetworkEventRef> events;
    {
        std::lock_guard lock(_mutex);
        for (auto& [name, topic] : _topics) {
            if (topic->kind != Topic::Kind::voice) continue;
            const auto m = topic->members.find(device);
            if (m == topic->members.end() || !m->second.present) continue;
            // The time of its latest announcement stays: with 1000 stored, a copy from 1000 or
            // earlier does not bring it back, but a "joined" from 1001 does.
            m->second.present = false;
            events.push_back(
                wire::network_event::voiceChannelLeft(topic->serverId, topic->channelId, device, false));
        }
    }
    if (events.empty()) return false;
    logs::node.write("the media of " + device +
                     " went quiet and no link reaches it: taken out of the voice channels");
    for (const auto& e : events) publishEvent(e);
    return true;
}

// Device ids, not people. This node is not among them even when joined, since onAnnouncement
// ignores its own announcements; a channel that is not watched gives an empty list.
std::vector<std::string> PeerNode::voiceMembers(const std::string& serverId, const std::string& channelId) {
    std::lock_guard lock(_mutex);
    std::vector<std::string> out;
    auto it = _topics.find(voiceTopic(serverId, channelId));
    if (it == _topics.end()) return out;
    for (const auto& [peer, m] : it->second->members)
        if (m.present) out.push_back(peer);
    return out;
}

std::set<std::string> PeerNode::presentPeople() {
    std::vector<std::string> devices;
    {
        std::lock_guard lock(_mutex);
        if (const auto it = _topics.find(kPresenceTopic); it != _topics.end())
            for (const auto& [peer, m] : it->second->members)
                if (m.present) devices.push_back(peer);
    }
    // This user is always included, even with no presence topic watched, and several devices of
    // one person merge into one entry.
    std::set<std::string> people{_identityId};
    for (const auto& device : devices) people.insert(personOf(device));
    return people;
}

}  // namespace tarvex::corelib::node
