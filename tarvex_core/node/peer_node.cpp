// The node's life: its DHT node started and stopped, the tick that drives expiries, renewals and
// resends, the relay's reachability, and plain values put to and read from the DHT.
#include "peer_node.h"
#include "peer_node_parts.h"

#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <opendht.h>
#include <set>

#include "core_failure.h"
#include "core_paths.h"
#include "identity/security_alert_store.h"
#include "debug_log.h"
#include "node_config.h"
#include "events/event_hub.h"
#include "identity/peer_id.h"
#include "tarvex/deployment.h"
#include "core_clock.h"

namespace tarvex::corelib::node {

using namespace peer_node_parts;

namespace {

// Keeps this network apart from every other OpenDHT network; a relay runs `dhtnode -n 29815`.
constexpr dht::NetId kNetworkId = 29815;

}  // namespace

void peer_node_parts::raiseAlert(const std::string& identity, const std::string& kind,
                                 const std::string& detail) {
    const auto at = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch())
                        .count();
    try {
        Bytes id(8);
        randombytes_buf(id.data(), id.size());
        std::string hexId;
        for (auto b : id) hexId += "0123456789abcdef"[b >> 4], hexId += "0123456789abcdef"[b & 15];
        SecurityAlertStore(CorePaths::instance().dataDir())
            .raise({hexId, identity, kind, detail, at, std::nullopt});
    } catch (const std::exception& e) {
        logs::node.write(std::string("cannot keep a security alert: ") + e.what());
    }
    publishEvent(wire::network_event::securityAlert(identity, kind, detail, at));
}

std::optional<HostPort> parseHostPort(std::string_view text, std::uint16_t defaultPort) {
    std::string t(text);
    while (!t.empty() && std::isspace(static_cast<unsigned char>(t.front()))) t.erase(t.begin());
    while (!t.empty() && std::isspace(static_cast<unsigned char>(t.back()))) t.pop_back();
    if (const auto scheme = t.find("://"); scheme != std::string::npos) t = t.substr(scheme + 3);
    if (!t.empty() && t.back() == '/') t.pop_back();
    if (t.empty()) return std::nullopt;
    HostPort out{t, defaultPort};
    std::string portText;
    if (t.front() == '[') {
        const auto close = t.find(']');
        if (close == std::string::npos) return std::nullopt;
        out.host = t.substr(1, close - 1);
        if (close + 1 < t.size()) {
            if (t[close + 1] != ':') return std::nullopt;
            portText = t.substr(close + 2);
        }
    } else if (const auto colon = t.rfind(':'); colon != std::string::npos) {
        if (t.find(':') != colon) return std::nullopt;  // a bare IPv6 address needs brackets
        out.host = t.substr(0, colon);
        portText = t.substr(colon + 1);
    }
    if (out.host.empty()) return std::nullopt;
    for (char c : out.host)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == ':'))
            return std::nullopt;
    if (!portText.empty() || t.back() == ':') {
        if (portText.empty() || portText.size() > 5 ||
            !std::all_of(portText.begin(), portText.end(), ::isdigit))
            return std::nullopt;
        const int port = std::stoi(portText);
        if (port < 1 || port > 65535) return std::nullopt;
        out.port = static_cast<std::uint16_t>(port);
    }
    return out;
}

PeerNode::PeerNode(NodeKeys keys, NodeConfig config)
    : _keys(std::move(keys)),
      _peerId(_keys.peerId),
      _identityId(config.identity.empty() ? _keys.peerId : config.identity),
      _config(std::move(config)),
      _state(_config.folder / NodeStateStore::kFileName),
      _dht(std::make_unique<dht::DhtRunner>()),
      _retentionMs(_config.retentionMs) {
    _invisible = _config.invisible;
    _forwarding = _config.forwarding;
    // The own identity's list first, so no list kept from a peer can take one of its devices.
    std::vector<std::pair<DeviceList, Bytes>> kept;
    for (auto& signedList : _state.deviceLists())
        if (auto list = DeviceList::verify(signedList))
            kept.emplace_back(std::move(*list), std::move(signedList));
    std::stable_partition(kept.begin(), kept.end(),
                          [&](const auto& k) { return k.first.identity == _identityId; });
    for (auto& [list, signedList] : kept) {
        if (const auto conflict = claimedElsewhere(list); !conflict.empty()) {
            logs::node.write("dropped a kept device list of " + list.identity + ": it names " + conflict);
            continue;
        }
        if (list.identity == _identityId) _ownList = signedList;
        _lists[list.identity] = std::move(list);
    }
}

PeerNode::~PeerNode() {
    stop();
}

std::shared_ptr<PeerNode> PeerNode::start(NodeKeys keys, NodeConfig config) {
    std::shared_ptr<PeerNode> node(new PeerNode(std::move(keys), std::move(config)));
    node->run();
    return node;
}

void PeerNode::run() {
    dht::DhtRunner::Config cfg;
    cfg.threaded = true;
    cfg.dht_config.node_config.network = kNetworkId;
    // The same place in the DHT in every run: a node that restarts is the node the others' routing
    // tables and searches hold, not a stranger beside a silent one, whose replacement set every
    // search and every stored value of theirs moving (megabytes at twelve members for one crash).
    cfg.dht_config.node_config.node_id = dht::InfoHash::get("tarvex-dht-node:" + _peerId);
    cfg.peer_discovery = _config.lanDiscovery;
    cfg.peer_publish = _config.lanDiscovery;
    const std::string bind = _config.bindAddress.empty() ? "0.0.0.0" : _config.bindAddress;
    const auto bound = dht::SockAddr::resolve(bind, std::to_string(_config.port));
    if (bound.empty()) throw CoreFailure("cannot listen on " + bind);
    cfg.bind4 = bound.front();
    if (!_config.bindAddress.empty()) {
        // A node held to one address listens on nothing else.
        cfg.bind6 = dht::SockAddr::resolve("::1", std::to_string(_config.port)).front();
    }
    // A node held to loopback hears only the installations on this machine, which all share one
    // address: the network layer's limit per address would hold them all to one peer's share and
    // drop their requests unanswered (puts, listeners and their renewals), so there only the
    // node's overall limit holds.
    if (cfg.bind4.isLoopback()) cfg.dht_config.node_config.max_peer_req_per_sec = -1;
    try {
        _dht->run(cfg, {});
    } catch (const std::exception& e) {
        throw CoreFailure(std::string("cannot start the node: ") + e.what());
    }
    _dht->registerType(kAnnouncementType);  // the running node's, so known before anything is put
    publishEvent(wire::network_event::listening("udp://" + bind + ":" + std::to_string(boundPort())));

    for (const auto& b : _config.bootstrap)
        if (!deployment::neverResolves(b.host)) _dht->bootstrap(b.host, std::to_string(b.port));
    if (_config.relay) {
        publishEvent(wire::network_event::relayConnecting(false));
        if (!deployment::neverResolves(_config.relay->host))
            _dht->bootstrap(_config.relay->host, std::to_string(_config.relay->port));
    }

    std::weak_ptr<PeerNode> weak = weak_from_this();
    _dht->listen(inboxKey(_peerId),
                 [weak](const std::vector<std::shared_ptr<dht::Value>>& values, bool expired) {
                     auto self = weak.lock();
                     if (!self) return false;
                     if (!expired)
                         for (const auto& v : values) self->receive(v->data);
                     return true;
                 });
    // The outbox goes out once links had a moment to open (tickLinks), not all to the DHT at once.
    startLinks();
    followDevices(_identityId);
    {
        std::lock_guard lock(_devicesMutex);
        if (!_ownList.empty())
            _dht->put(
                devicesKey(_identityId),
                std::make_shared<dht::Value>(dht::ValueType::USER_DATA.id, _ownList, valueIdOf(_ownList)),
                [](bool) {}, dht::time_point::max(), true);
    }
    watchTopic(kPresenceTopic);
    _acknowledger = std::thread([this] { acknowledgeDelivered(); });
    _ticker = std::thread([this] {
        std::unique_lock lock(_mutex);
        while (!_stopping) {
            lock.unlock();
            // A failing step (the node's database, the network layer) is reported and the node
            // goes on; the next tick tries again.
            try {
                tick();
            } catch (const std::exception& e) {
                logs::node.write(std::string("") + e.what());
                publishEvent(wire::network_event::error(std::string("node: ") + e.what()));
            }
            lock.lock();
            _wake.wait_for(lock, std::chrono::milliseconds(250), [this] { return _stopping; });
        }
    });
}

void PeerNode::stop() {
    {
        std::lock_guard lock(_mutex);
        if (_stopping) return;
    }
    sayGoodbye();
    {
        std::lock_guard lock(_mutex);
        if (_stopping) return;
        _stopping = true;
    }
    _wake.notify_all();
    if (_ticker.joinable()) _ticker.join();
    {
        std::lock_guard lock(_deliverMutex);
        _acknowledgerStopping = true;
    }
    _acknowledgeDue.notify_all();
    if (_acknowledger.joinable()) _acknowledger.join();  // after a last round
    if (_directLinks) _directLinks->stop();
    _dht->join();
}

std::uint16_t PeerNode::boundPort() const {
    return _dht->getBoundPort(AF_INET);
}

PeerNode::DhtRequests PeerNode::takeDhtRequests() {
    const auto sent = _dht->getNodeMessageStats(false);  // ping, find, get, listen, put
    DhtRequests out;
    if (sent.size() >= 5) out = {sent[0], sent[1], sent[2], sent[3], sent[4]};
    return out;
}

void PeerNode::tick() {
    const auto now = nowMs();
    std::vector<std::pair<std::string, std::string>> toAnnounce;
    std::vector<wire::NetworkEventRef> events;
    std::vector<std::pair<SeenIn, std::string>> gone;
    std::vector<std::pair<std::string, std::int64_t>> silent;  // presence leases that lapsed
    PeerSeen onSeen;
    const auto linked = linkedDevices();
    const std::set<std::string> linkedNow(linked.begin(), linked.end());
    {
        std::lock_guard lock(_mutex);
        onSeen = _onPeerSeen;
        for (auto& [name, topic] : _topics) {
            const bool presence = topic->kind == Topic::Kind::presence;
            const std::optional<std::string> own =
                presence ? (_invisible ? std::nullopt : std::optional<std::string>("online"))
                         : topic->ownState;
            if (own && now - topic->announcedMs >= kAnnounceEveryMs) {
                topic->announcedMs = now;
                toAnnounce.emplace_back(name, *own);
            }
            for (auto& [peer, m] : topic->members) {
                if (presence) {
                    // Expires when a lease it held lapses; a device known through relays goes
                    // with its goodbye or a silence note.
                    const auto lease = std::max(m.dhtLeaseMs, m.linkLeaseMs);
                    if (!m.present || lease == 0 || now < lease) continue;
                    // A device whose link is still open is there (the link hears it every 10 s):
                    // it only stopped renewing here, and is known through relays from now on.
                    if (linkedNow.contains(peer)) {
                        m.dhtLeaseMs = m.linkLeaseMs = 0;
                        continue;
                    }
                    // A lapse on the DHT is seen by every listener there: each takes it as gone
                    // on its own. One on a link, by a neighbour, is told to the others.
                    if (m.linkLeaseMs != 0 && now >= m.linkLeaseMs) silent.emplace_back(peer, m.latestAtMs);
                    m.dhtLeaseMs = m.linkLeaseMs = 0;
                } else if (!m.present || now - m.seenMs < kPeerExpiresAfterMs) {
                    continue;
                }
                m.present = false;
                if (presence || topic->kind == Topic::Kind::room) {
                    if (!presentElsewhere(name, peer))
                        events.push_back(wire::network_event::peerExpired(peer));
                    gone.emplace_back(presence ? SeenIn::presence : SeenIn::room, peer);
                } else if (topic->kind == Topic::Kind::voice)
                    events.push_back(wire::network_event::voiceChannelLeft(topic->serverId, topic->channelId,
                                                                           peer, false));
            }
        }
    }
    for (const auto& [topic, state] : toAnnounce) announceAgain(topic, state);
    for (const auto& e : events) publishEvent(e);
    for (const auto& [device, stamp] : silent) noteSilence(device, stamp);
    tickPresence(now);
    raiseRoomBudget();
    // Kicked, banned or no longer let in: this node leaves, and its frame key goes with it.
    for (const auto& [serverId, channelId] : lostVoiceChannels()) {
        logs::node.write("left the voice channel " + serverId + "/" + channelId +
                         ", no longer allowed in it");
        leaveVoice(serverId, channelId);
    }
    for (const auto& [where, peer] : gone)
        if (where == SeenIn::presence) noteConnection(peer);
    if (onSeen)
        for (const auto& [where, peer] : gone) onSeen(where, peer, false);

    // Envelopes missing ahead of ones held are asked for again; nothing is skipped unasked.
    askForGaps(now);
    retryHeld();
    announceSessionsDue(now);
    returnFreedMemory(now);
    try {
        resendWaiting(now);
        tickLinks(now);
        checkPassOnOrders(now);
    } catch (const std::exception& e) {
        logs::node.write(std::string("cannot offer waiting envelopes again: ") + e.what());
    }

    static thread_local std::int64_t lastExpiry = 0;
    if (now - lastExpiry >= kExpireEveryMs) {
        lastExpiry = now;
        try {
            const auto gone = _state.expire(now - _retentionMs.load());
            for (const auto& entry : gone)
                _dht->cancelPut(inboxKey(entry.recipient), valueIdOf(entry.envelope));
            reportUndelivered(gone);
        } catch (const std::exception& e) {
            logs::node.write(std::string("cannot drop expired envelopes: ") + e.what());
        }
    }
    static thread_local std::int64_t lastHousekeeping = 0;
    if (now - lastHousekeeping > 60'000) {
        lastHousekeeping = now;
        _state.forgetSeenBefore(now - 2 * kEphemeralMaxAgeMs);
    }

    static thread_local std::int64_t lastPing = 0;
    if (_config.relay && now - lastPing >= kRelayPingEveryMs) {
        lastPing = now;
        pingRelay();
    }
}

void PeerNode::pingRelay() {
    std::vector<dht::SockAddr> addresses;
    try {
        addresses = dht::SockAddr::resolve(_config.relay->host, std::to_string(_config.relay->port));
    } catch (const std::exception&) {
    }
    std::weak_ptr<PeerNode> weak = weak_from_this();
    auto report = [weak](bool ok) {
        auto self = weak.lock();
        if (!self) return;
        std::vector<wire::NetworkEventRef> events;
        {
            std::lock_guard lock(self->_mutex);
            if (self->_stopping) return;
            const bool was = self->_relayConnected.value_or(false);
            if (ok && !was) {
                events.push_back(wire::network_event::relayConnected());
                self->_relayEverConnected = true;
            } else if (!ok && was) {
                events.push_back(wire::network_event::relayDisconnected());
                events.push_back(wire::network_event::relayConnecting(true));
            }
            self->_relayConnected = ok;
        }
        for (const auto& e : events) publishEvent(e);
    };
    if (addresses.empty()) {
        report(false);
        return;
    }
    _dht->bootstrap(addresses.front(), report);
}

void PeerNode::putValue(const std::string& keyName, const Bytes& value, bool permanent) {
    _dht->put(
        dht::InfoHash::get(keyName),
        std::make_shared<dht::Value>(dht::ValueType::USER_DATA.id, value, valueIdOf(value)), [](bool) {},
        dht::time_point::max(), permanent);
}

void PeerNode::cancelValue(const std::string& keyName, const Bytes& value) {
    _dht->cancelPut(dht::InfoHash::get(keyName), valueIdOf(value));
}

void PeerNode::getValues(const std::string& keyName, std::function<void(std::vector<Bytes>)> done) {
    auto found = std::make_shared<std::vector<Bytes>>();
    dht::GetCallback onValues = [found](const std::vector<std::shared_ptr<dht::Value>>& values) {
        for (const auto& v : values) found->push_back(v->data);
        return true;
    };
    dht::DoneCallbackSimple onDone = [found, done = std::move(done)](bool) { done(*found); };
    _dht->get(dht::InfoHash::get(keyName), onValues, onDone);
}

}  // namespace tarvex::corelib::node
