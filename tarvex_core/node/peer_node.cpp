#include "peer_node.h"
#include "peer_node_parts.h"

#include <sodium.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <nlohmann/json.hpp>
#include <opendht.h>
#include <set>

#include "core_failure.h"
#include "core_paths.h"
#include "identity/security_alert_store.h"
#include "debug_log.h"
#include "node_config.h"
#include "pass_on.h"
#include "events/event_hub.h"
#include "identity/peer_id.h"
#include "store/store_registry.h"
#include "tarvex/deployment.h"
#include "core_clock.h"

namespace tarvex::corelib::node {

using namespace peer_node_parts;

namespace {

// Keeps this network apart from every other OpenDHT network; a relay runs `dhtnode -n 29815`.
constexpr dht::NetId kNetworkId = 29815;
constexpr const char* kAckKind = "node.ack";
constexpr const char* kResendKind = "node.resend";
constexpr const char* kGoneKind = "node.gone";
// How long an acknowledgement round waits for more deliveries once one came: far below the
// senders' resend wait (5 s), and long enough that a storm's envelopes are acknowledged by the
// dozen rather than one by one.
constexpr auto kAcknowledgeGathering = std::chrono::milliseconds(10);

// The messaging service's direct messages: the one kind whose failure to go out is reported.
constexpr const char* kDirectMessageKind = "dm";

// What another device of the same person may send: the node's own device kinds (own messages
// mirrored among them included), the files the user sent there and asks for here, and the
// servers' operations and catch-up, which the servers
// check by their signatures and the identity's membership like any member's.
bool siblingKind(const std::string& kind) {
    return kind.starts_with("device.") || kind.starts_with("file-") || kind == "server-op" ||
           kind == "server-sync" || kind == "server-sync-request" || kind.starts_with("dm-sync-");
}

struct AckBody {
    std::uint64_t epoch = 0;
    std::uint64_t counter = 0;
};

constexpr auto fieldsOf(AckBody*) {
    return std::tuple{wire::Field<AckBody, std::uint64_t>{"epoch", &AckBody::epoch},
                      wire::Field<AckBody, std::uint64_t>{"counter", &AckBody::counter}};
}

// Counters [from, to) of the sender's series `epoch`: asked for again, or said to be gone for good.
struct RangeBody {
    std::uint64_t epoch = 0;
    std::uint64_t from = 0;
    std::uint64_t to = 0;
};

constexpr auto fieldsOf(RangeBody*) {
    return std::tuple{wire::Field<RangeBody, std::uint64_t>{"epoch", &RangeBody::epoch},
                      wire::Field<RangeBody, std::uint64_t>{"from", &RangeBody::from},
                      wire::Field<RangeBody, std::uint64_t>{"to", &RangeBody::to}};
}

// Whether `peerId` is blocked; absent when the blocked peers cannot be read.
std::optional<bool> isBlocked(const std::string& peerId) {
    try {
        return StoreRegistry::instance().messages()->isBlockedPeer(peerId);
    } catch (const std::exception& e) {
        logs::node.write(std::string("cannot read the blocked peers, holding back what ") + peerId +
                         " sent: " + e.what());
        return std::nullopt;
    }
}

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

std::uint64_t PeerNode::nextExpected(const std::string& sender, std::uint64_t epoch) {
    const auto durable = _state.expected(sender, epoch);
    const auto it = _delivered.find({sender, epoch});
    return it == _delivered.end() ? durable : std::max(durable, it->second);
}

void PeerNode::acknowledgeDelivered() {
    std::unique_lock lock(_deliverMutex);
    for (;;) {
        _acknowledgeDue.wait(lock,
                             [this] { return _acknowledgerStopping || !_delivered.empty() || _durableDue; });
        if (_delivered.empty() && !_durableDue) return;  // stopping, nothing left
        // What arrives in the next moments joins this round: one sync and one acknowledgement per
        // sender for all of it, where a round per envelope cost as much as the envelope itself.
        _acknowledgeDue.wait_for(lock, kAcknowledgeGathering, [this] { return _acknowledgerStopping; });
        const auto batch = _delivered;
        _durableDue = false;
        lock.unlock();
        // What the handlers wrote is on the disk for good before the sender may forget it; if it
        // cannot be, nothing is acknowledged and the sender offers the envelopes again (their
        // handlers drop what they already hold).
        bool durable = true;
        try {
            PeerRouter::instance().makeDeliveredDurable();
        } catch (const std::exception& e) {
            logs::node.write(std::string("cannot make what was delivered durable, not acknowledging it: ") +
                             e.what());
            durable = false;
        }
        // Envelopes the handlers kept on the way (what a member passes on for another) are on the
        // disk before what made them is acknowledged.
        if (durable) {
            try {
                _state.syncKept();
            } catch (const std::exception& e) {
                logs::node.write(std::string("cannot make what was passed on durable, not acknowledging: ") +
                                 e.what());
                durable = false;
            }
        }
        // Every sender's counter in one synced commit, then the acknowledgements.
        std::set<std::pair<std::string, std::uint64_t>> saved;
        if (durable) {
            std::vector<NodeStateStore::Expected> counters;
            for (const auto& [key, next] : batch) counters.push_back({key.first, key.second, next});
            try {
                _state.setExpected(counters);
                for (const auto& [key, next] : batch) {
                    acknowledge(key.first, key.second, next - 1);
                    saved.insert(key);
                }
            } catch (const std::exception& e) {
                logs::node.write(std::string("cannot save the counters of this round: ") + e.what());
            }
        }
        lock.lock();
        // Saved ones leave (unless more came meanwhile); the others are delivered again when the
        // sender offers them again.
        for (const auto& [key, next] : batch) {
            const auto it = _delivered.find(key);
            if (it != _delivered.end() && (!saved.contains(key) || it->second == next)) _delivered.erase(it);
        }
        if (saved.size() < batch.size() && !_acknowledgerStopping) {
            // A failing disk is not asked again at once.
            _acknowledgeDue.wait_for(lock, std::chrono::seconds(1), [this] { return _acknowledgerStopping; });
        }
    }
}

std::uint16_t PeerNode::boundPort() const {
    return _dht->getBoundPort(AF_INET);
}

void PeerNode::putKept(const OutboxEntry& entry) {
    auto value =
        std::make_shared<dht::Value>(dht::ValueType::USER_DATA.id, entry.envelope, valueIdOf(entry.envelope));
    _dht->put(
        inboxKey(entry.recipient), value, [](bool) {}, dht::time_point::max(), true);
}

Bytes PeerNode::sealFor(const std::string& recipient, std::uint64_t counter, const std::string& kind,
                        const Bytes& body) {
    Bytes ownList;
    {
        std::lock_guard lock(_devicesMutex);
        ownList = _ownList;
    }
    return seal(_keys, {_peerId, recipient, _state.epoch(), counter, randomMessageId(), nowMs()}, kind, body,
                ownList);
}

void PeerNode::send(PeerPayload payload) {
    // A direct message that cannot go out is the user's to know of: the conversation shows it.
    const auto undelivered = [&](const std::string& reason) {
        if (payload.kind == kDirectMessageKind && payload.peerId != _identityId)
            publishEvent(wire::network_event::messageSendFailed(payload.peerId, reason));
    };
    if (payload.body.size() > kMaxPayloadBytes) {
        logs::node.write("payload of " + std::to_string(payload.body.size()) + " bytes for " +
                         payload.peerId + " is too large; dropped");
        undelivered("the message is too large to send");
        return;
    }
    if (payload.ephemeral) {
        try {
            sendEphemeral(payload.peerId, payload.kind, payload.body);
        } catch (const std::exception& e) {
            logs::node.write(std::string("cannot send to ") + payload.peerId + ": " + e.what());
        }
        return;
    }
    std::string lastError;
    const auto queued = queueKept(payload, lastError);
    if (queued.empty() && !lastError.empty()) undelivered(lastError);
    // The envelopes went out while their commit reached the disk: it has before this returns, so
    // what is reported sent is in the outbox for good.
    if (!queued.empty()) _state.syncKept();
}

std::vector<OutboxEntry> PeerNode::queueKept(const PeerPayload& payload, std::string& lastError) {
    followDevices(payload.peerId);
    std::vector<OutboxEntry> queued;
    for (const auto& device : devicesOf(payload.peerId)) {
        // A payload for the own identity goes to its other devices only; one that has none (or
        // whose list is not known yet) would otherwise wait in the outbox for itself forever.
        if (device == _peerId) continue;
        try {
            auto entry = _state.enqueue(device, nowMs(), [&](std::uint64_t counter) {
                return sealFor(device, counter, payload.kind, payload.body);
            });
            if (!transmitKept(entry)) {
                putKept(entry);
                offerToLinks(device, entry.envelope);
                std::lock_guard lock(_flowMutex);
                auto& peer = _linkPeers[device];
                if (peer.dhtFrom == entry.counter) peer.dhtFrom = entry.counter + 1;
            }
            queued.push_back(std::move(entry));
        } catch (const std::exception& e) {
            logs::node.write(std::string("cannot send to ") + device + ": " + e.what());
            lastError = e.what();
        }
    }
    return queued;
}

// A direct message whose every copy left the outbox unacknowledged was never delivered: no device
// of the recipient came online within the retention. A copy that one device acknowledged is gone
// from the outbox already, so a message counts only when the copies for all of the recipient's
// devices expire together (they were kept at the same moment).
void PeerNode::reportUndelivered(const std::vector<OutboxEntry>& expired) {
    std::map<std::pair<std::string, std::string>, std::set<std::string>> copies;  // (person, id) -> devices
    for (const auto& entry : expired) {
        const auto opened = openOwn(_keys, entry.envelope);
        if (!opened || opened->kind != kDirectMessageKind) continue;
        std::string id;
        try {
            const auto body = nlohmann::json::parse(opened->body.begin(), opened->body.end());
            if (body.is_object() && body.contains("id") && body["id"].is_string()) id = body["id"];
        } catch (const nlohmann::json::exception&) {
        }
        copies[{personOf(entry.recipient), id}].insert(entry.recipient);
    }
    for (const auto& [key, devices] : copies) {
        const auto& [person, id] = key;
        if (person == _identityId) continue;  // the user's own other devices
        bool everyDevice = true;
        for (const auto& device : devicesOf(person))
            if (device != _peerId && !devices.count(device)) everyDevice = false;
        if (!everyDevice) continue;
        logs::node.write("direct message " + id + " to " + person + " was not delivered in time");
        publishEvent(wire::network_event::messageSendFailed(
            person,
            "not delivered: the recipient did not come online before the offline inbox time ran out"));
    }
}

void PeerNode::sendEphemeral(const std::string& peerId, const std::string& kind, const Bytes& body,
                             bool toEveryDevice) {
    if (body.size() > kMaxPayloadBytes) throw CoreFailure("payload too large");
    if (toEveryDevice) followDevices(peerId);
    for (const auto& device : toEveryDevice ? devicesOf(peerId) : std::vector{peerId}) {
        const Bytes sealed = sealFor(device, 0, kind, body);
        if (sendOverLink(device, sealed)) continue;
        reachOverLink(device);  // for what follows
        _dht->put(inboxKey(device),
                  std::make_shared<dht::Value>(dht::ValueType::USER_DATA.id, sealed, valueIdOf(sealed)));
        offerToLinks(device, sealed);
    }
}

void PeerNode::receive(const Bytes& data) {
    if (data.size() > kMaxEnvelopeBytes) {
        logs::node.write("dropped an envelope of " + std::to_string(data.size()) + " bytes, over the limit");
        return;
    }
    auto opened = open(_keys, data);
    if (!opened.envelope) {
        logs::node.write(std::string("dropped an envelope: ") + describe(opened.failure));
        return;
    }
    auto& env = *opened.envelope;
    if (env.header.sender == _peerId) return;
    const auto now = nowMs();
    notePresent(env.header.sender, now);
    noteSession(env.header.sender);
    if (env.header.counter != 0) {
        deliverCounted(std::move(env));
        return;
    }
    if (env.header.sentAtMs < now - kEphemeralMaxAgeMs || env.header.sentAtMs > now + kEphemeralMaxAgeMs)
        return;
    // Acknowledgements are cumulative: a replayed one changes nothing, so it needs no record.
    if (env.kind == kAckKind) {
        try {
            const auto ack = wire::fromBytes<AckBody>(env.body);
            if (ack.epoch != _state.epoch()) return;
            for (const auto& gone : _state.acknowledge(env.header.sender, ack.counter))
                if (onDht(gone.recipient, gone.counter))
                    _dht->cancelPut(inboxKey(gone.recipient), valueIdOf(gone.envelope));
            forgetCarried(env.header.sender, ack.counter);
            onLinkAcknowledged(env.header.sender, ack.counter);
        } catch (const std::exception& e) {
            logs::node.write(std::string("cannot take an acknowledgement: ") + e.what());
        }
        return;
    }
    // Presence over the links carries its own stamps: a replay changes nothing.
    if (env.kind == kPresenceKind || env.kind == kPresenceAskKind || env.kind == kSilenceKind) {
        try {
            if (env.kind == kPresenceKind)
                onPresenceRecords(env.header.sender, env.body);
            else if (env.kind == kPresenceAskKind)
                onPresenceAsk(env.header.sender);
            else
                onSilence(env.header.sender, env.body);
        } catch (const std::exception& e) {
            logs::node.write("cannot handle " + env.kind + " from " + env.header.sender + ": " + e.what());
        }
        return;
    }
    if (!_state.markSeen(env.header.messageId, now)) return;  // a replay
    if (env.kind == kResendKind || env.kind == kGoneKind) {
        try {
            if (env.kind == kResendKind)
                onResendRequest(env.header.sender, env.body);
            else
                onGone(env.header.sender, env.body);
        } catch (const std::exception& e) {
            logs::node.write("cannot handle " + env.kind + " from " + env.header.sender + ": " + e.what());
        }
        return;
    }
    if (const auto person = resolveSender(env); person && deliver(env, *person)) {
        // What it reported waits for a round too, behind the reports before it (nothing to sync).
        {
            std::lock_guard lock(_deliverMutex);
            _durableDue = true;
        }
        _acknowledgeDue.notify_one();
    }
}

std::optional<std::string> PeerNode::resolveSender(const OpenedEnvelope& env) {
    const auto& sender = env.header.sender;
    std::optional<DeviceList> carried;
    if (!env.deviceList.empty()) {
        carried = DeviceList::verify(env.deviceList);
        if (carried && carried->lists(sender)) offerDeviceList(*carried, env.deviceList);
    }
    const auto person = personOf(sender);
    std::optional<std::string> removedFrom;
    if (person == sender) {
        std::lock_guard lock(_devicesMutex);
        if (const auto it = _removedDevices.find(sender); it != _removedDevices.end())
            removedFrom = it->second;
    }
    // It shows a list that names it, but a newer list of that identity does not.
    if (person == sender && !removedFrom && carried && carried->identity != sender && carried->lists(sender))
        removedFrom = carried->identity;
    if (removedFrom) {
        logs::node.write("refused an envelope from " + sender + ", a removed device of " + *removedFrom);
        bool first = false;
        if (mayAlertAbout(*removedFrom)) {
            std::lock_guard lock(_devicesMutex);
            first = _alertedDevices.insert(sender).second;
        }
        if (first)
            raiseAlert(*removedFrom, "revoked_device",
                       "A removed device (" + sender + ") tried to speak for this identity");
        return std::nullopt;
    }
    followDevices(person);
    return person;
}

std::optional<bool> PeerNode::blocked(const std::string& person) {
    return isBlocked(person);
}

bool PeerNode::deliver(const OpenedEnvelope& env, const std::string& person) {
    if (env.kind.starts_with("node.pass-on")) return takePassOn(env, person);
    if (person == _identityId) {
        if (!siblingKind(env.kind)) return true;
    } else {
        const auto blocked = isBlocked(person);
        // Who is blocked cannot be told: nothing gets through, and nothing is acknowledged either,
        // so the sender keeps a kept payload and it is taken once the list reads again.
        if (!blocked) return false;
        if (*blocked) return true;
    }
    PeerPayload payload{person, env.kind, env.body};
    if (env.header.sender != person) payload.device = env.header.sender;
    PeerRouter::instance().deliverInbound(payload);
    if (env.header.counter != 0) {
        // Made durable (and so reported) by the next round, also when no counter moved for it (an
        // item passed on that could not wait in its author's series).
        _durableDue = true;
        _acknowledgeDue.notify_one();
    }
    return true;
}

void PeerNode::deliverCounted(OpenedEnvelope env) {
    std::lock_guard lock(_deliverMutex);
    placeCounted(std::move(env), false);
    drainPlaced();
}

bool PeerNode::placeCounted(OpenedEnvelope env, bool passedOn) {
    const auto sender = env.header.sender;
    const auto epoch = env.header.epoch;
    const auto durable = _state.expected(sender, epoch);
    if (env.header.counter < durable) {
        if (passedOn) return false;
        acknowledge(sender, epoch, durable - 1);  // our earlier acknowledgement may have been lost
        return true;
    }
    const auto next = nextExpected(sender, epoch);
    if (env.header.counter < next) return !passedOn;  // delivered; acknowledged once it is durable
    // What one sender has waiting ahead of a gap is bounded: past the bounds an envelope is left
    // unacknowledged in the sender's outbox, to be taken when it comes again, and an item passed on
    // is delivered at once, out of its author's order.
    std::size_t heldCount = 0, heldBytes = 0;
    for (const auto& [key, held] : _gaps)
        if (key.first == sender) heldCount += held.ahead.size(), heldBytes += held.bytes;
    const bool ahead = env.header.counter > next;  // the one the gap waits for is always taken
    if (ahead && (heldCount >= kMaxHeldAhead || heldBytes + env.body.size() > kMaxHeldAheadBytes)) {
        if (passedOn) return false;
        logs::node.write("left an envelope from " + sender + " for later: too much waits behind a gap");
        return true;
    }
    auto& gap = _gaps[{sender, epoch}];
    if (gap.ahead.empty()) gap.sinceMs = nowMs();
    const auto counter = env.header.counter;
    const auto bodyBytes = env.body.size();
    const auto [at, fresh] = gap.ahead.emplace(counter, std::move(env));
    if (fresh) gap.bytes += bodyBytes;
    _placedDue.insert({sender, epoch});
    // What a member is handed to pass on, or passes on to this node, is taken at once even ahead of a
    // gap: an order's group gets its envelopes now, an item its place in its author's series. Held
    // until the gap fills, each would wait for what the others carry: a head's series from an author
    // holds the places of that author's messages other heads carry, and each of those heads' series
    // may hold, behind the author's places for it, an order this one's group waits for.
    if (fresh && ahead && !passedOn &&
        (at->second.kind == pass_on::kOrderKind || at->second.kind == pass_on::kItemKind)) {
        auto& held = at->second;
        if (const auto person = resolveSender(held)) {
            std::optional<OpenedEnvelope> ownCopy;
            ownCopy.emplace();
            ownCopy->header.counter = 0;
            if (takePassOn(held, *person, &*ownCopy)) {
                // In order later: the head's own copy, or nothing.
                if (ownCopy->header.counter != 0) {
                    held = std::move(*ownCopy);
                } else {
                    held.kind = pass_on::kTakenKind;
                    held.body.clear();
                }
            }
        }
    }
    return true;
}

void PeerNode::drainPlaced() {
    while (!_placedDue.empty()) {
        const auto key = *_placedDue.begin();
        _placedDue.erase(_placedDue.begin());
        drainGap(key.first, key.second, nextExpected(key.first, key.second));
    }
}

void PeerNode::drainGap(const std::string& sender, std::uint64_t epoch, std::uint64_t next,
                        std::uint64_t skipUpTo) {
    // A delivery below may place an item in this series: it is drained again after, not within.
    if (!_draining.insert({sender, epoch}).second) {
        _placedDue.insert({sender, epoch});
        return;
    }
    struct Done {
        std::set<std::pair<std::string, std::uint64_t>>& draining;
        std::pair<std::string, std::uint64_t> key;
        ~Done() { draining.erase(key); }
    } done{_draining, {sender, epoch}};
    const auto before = next;
    bool holding = false;
    const auto it = _gaps.find({sender, epoch});
    if (it != _gaps.end()) {
        auto& gap = it->second;
        while (!gap.ahead.empty()) {
            const auto first = gap.ahead.begin()->first;
            if (first < next) {
                gap.bytes -= std::min(gap.bytes, gap.ahead.begin()->second.body.size());
                gap.ahead.erase(gap.ahead.begin());
            } else if (first == next) {
                const auto person = resolveSender(gap.ahead.begin()->second);
                if (person && !deliver(gap.ahead.begin()->second, *person)) {
                    holding = true;  // left unacknowledged, in order, for when it comes again
                    break;
                }
                gap.bytes -= std::min(gap.bytes, gap.ahead.begin()->second.body.size());
                gap.ahead.erase(gap.ahead.begin());
                ++next;
                gap.sinceMs = nowMs();
            } else if (next < skipUpTo) {
                next = std::min(first, skipUpTo);  // the sender said these are gone
            } else {
                break;
            }
        }
        if (gap.ahead.empty()) _gaps.erase(it);
    }
    if (!holding) next = std::max(next, skipUpTo);
    if (next != before) {
        _delivered[{sender, epoch}] = next;
        _acknowledgeDue.notify_one();
    }
}

void PeerNode::onResendRequest(const std::string& recipient, const Bytes& body) {
    const auto asked = wire::fromBytes<RangeBody>(body);
    if (asked.to <= asked.from) return;
    // Each ask costs a read of the outbox and up to a batch of envelopes sent again: a device that
    // asks faster than its gaps could need is not answered past its share.
    if (!mayAnswerResend(recipient, nowMs())) return;
    // Another series (this node.db is not the one that sent them) or counters no longer kept:
    // they are gone, and the recipient stops waiting for them. Only the asker's own envelopes are
    // looked at, and at most a batch of them is sent again per ask.
    const auto first = asked.epoch == _state.epoch() ? _state.firstKeptFrom(recipient, asked.from) : asked.to;
    if (first > asked.from) {
        // Counters it still keeps below the ask (whose acknowledgement has not come back, as from
        // a run that crashed before it heard it) say nothing of those asked for.
        const RangeBody gone{asked.epoch, asked.from, std::min(first, asked.to)};
        sendEphemeral(recipient, kGoneKind, wire::toBytes(gone), false);
        if (first >= asked.to) return;
    }
    const auto upTo = first + std::min<std::uint64_t>(asked.to - first, kResendBatch);
    const auto entries = _state.kept(recipient, first, upTo);
    // What a head carries is on its way: not gone, and not sent twice.
    const auto now = nowMs();
    for (const auto& entry : entries)
        if (!carried(recipient, entry.counter, now)) putAgain(entry);
    // What it lacks past them and this node no longer keeps is gone too (a crashed run's unused
    // counters between its last sends and the next run's first): said now, after those envelopes on
    // the same way, instead of at its next ask.
    if (entries.empty() || entries.size() >= kResendBatch) return;
    const auto after = entries.back().counter + 1;
    if (after >= asked.to) return;
    if (const auto next = _state.firstKeptFrom(recipient, after); next > after) {
        const RangeBody gone{asked.epoch, after, std::min(next, asked.to)};
        sendEphemeral(recipient, kGoneKind, wire::toBytes(gone), false);
    }
}

void PeerNode::onGone(const std::string& sender, const Bytes& body) {
    const auto gone = wire::fromBytes<RangeBody>(body);
    std::lock_guard lock(_deliverMutex);
    const auto next = nextExpected(sender, gone.epoch);
    if (gone.from > next || gone.to <= next) return;  // not the hole this side waits on
    logs::node.write("" + sender + " no longer holds envelopes " + std::to_string(next) + " to " +
                     std::to_string(gone.to - 1) + "; going on without them");
    drainGap(sender, gone.epoch, next, gone.to);
    drainPlaced();
}

void PeerNode::putAgain(const OutboxEntry& entry) {
    if (sendOverLink(entry.recipient, entry.envelope)) return;
    dht::Value::Id id = 0;
    while (id == 0) randombytes_buf(&id, sizeof id);
    _dht->put(inboxKey(entry.recipient),
              std::make_shared<dht::Value>(dht::ValueType::USER_DATA.id, entry.envelope, id));
    offerToLinks(entry.recipient, entry.envelope);
}

void PeerNode::retryHeld() {
    std::lock_guard lock(_deliverMutex);
    std::vector<std::pair<std::string, std::uint64_t>> due;
    for (const auto& [key, gap] : _gaps)
        if (!gap.ahead.empty() && gap.ahead.begin()->first == nextExpected(key.first, key.second))
            due.push_back(key);
    for (const auto& [sender, epoch] : due) drainGap(sender, epoch, nextExpected(sender, epoch));
    drainPlaced();
}

void PeerNode::askForGaps(std::int64_t now) {
    std::set<std::string> linked;  // senders whose link opened since the last asks
    {
        std::lock_guard lock(_flowMutex);
        linked.swap(_linkedSinceAsked);
    }
    std::vector<std::pair<std::string, RangeBody>> asks;
    {
        std::lock_guard lock(_deliverMutex);
        for (auto& [key, gap] : _gaps) {
            // An ask that went through the DHT, or over a link that closed, may never arrive: a
            // link that opens carries the next one at once.
            if (gap.ahead.empty() || (now - gap.askedMs < kGapAskEveryMs && !linked.contains(key.first)))
                continue;
            gap.askedMs = now;
            asks.emplace_back(key.first, RangeBody{key.second, nextExpected(key.first, key.second),
                                                   gap.ahead.begin()->first});
        }
    }
    for (const auto& [sender, range] : asks) {
        try {
            sendEphemeral(sender, kResendKind, wire::toBytes(range), false);
        } catch (const std::exception& e) {
            logs::node.write(std::string("cannot ask for missing envelopes: ") + e.what());
        }
    }
}

void PeerNode::resendWaiting(std::int64_t now) {
    static thread_local std::int64_t lastResend = 0;
    if (now - lastResend < kResendAfterMs) return;
    lastResend = now;
    // Through the DHT only for devices no link reaches, each after a wait that doubles while it
    // acknowledges nothing.
    std::set<std::string> offered;
    for (const auto& entry : _state.waiting(now - kResendAfterMs, kResendBatch)) {
        if (_directLinks && _directLinks->busy(entry.recipient)) continue;
        if (!presentDevice(entry.recipient) || carried(entry.recipient, entry.counter, now)) continue;
        {
            std::lock_guard lock(_flowMutex);
            auto& peer = _linkPeers[entry.recipient];
            if (!offered.contains(entry.recipient)) {
                if (now < peer.dhtResendAtMs) continue;
                peer.dhtResendAtMs = now + peer.dhtResendMs;
                peer.dhtResendMs = std::min(peer.dhtResendMs * 2, kLinkResendLongestMs);
                offered.insert(entry.recipient);
            }
        }
        putAgain(entry);
    }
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
        if (raise || _sessions.size() < kMaxSessionsKept) _sessions.insert(device);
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

bool PeerNode::hasSession(const std::string& device) {
    std::lock_guard lock(_mutex);
    return _sessions.contains(device);
}

void PeerNode::notePresent(const std::string& device, std::int64_t now) {
    std::lock_guard lock(_mutex);
    const auto it = _topics.find(kPresenceTopic);
    if (it == _topics.end()) return;
    const auto m = it->second->members.find(device);
    if (m != it->second->members.end() && m->second.present) {
        m->second.seenMs = std::max(m->second.seenMs, now);
        if (m->second.linkLeaseMs != 0)
            m->second.linkLeaseMs = std::max(m->second.linkLeaseMs, now + kPeerExpiresAfterMs);
    }
}

bool PeerNode::presentDevice(const std::string& device) {
    std::lock_guard lock(_mutex);
    const auto it = _topics.find(kPresenceTopic);
    if (it == _topics.end()) return false;
    const auto m = it->second->members.find(device);
    return m != it->second->members.end() && m->second.present;
}

void PeerNode::acknowledge(const std::string& sender, std::uint64_t epoch, std::uint64_t counter) {
    try {
        sendEphemeral(sender, kAckKind, wire::toBytes(AckBody{epoch, counter}), false);
    } catch (const std::exception& e) {
        logs::node.write(std::string("cannot acknowledge: ") + e.what());
    }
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

void PeerNode::setLinkOpen(const std::string& peerId, bool open) {
    std::lock_guard lock(_linksMutex);
    if (open)
        _links.insert(peerId);
    else
        _links.erase(peerId);
}

bool PeerNode::linkOpen(const std::string& peerId) {
    std::lock_guard lock(_linksMutex);
    return _links.contains(peerId);
}

void PeerNode::setForwarding(bool enabled) {
    _forwarding = enabled;
}

void PeerNode::offerToLinks(const std::string& recipient, const Bytes& sealed) {
    std::vector<std::string> targets;
    {
        std::lock_guard lock(_linksMutex);
        if (_links.contains(recipient))
            targets = {recipient};
        else
            targets.assign(_links.begin(), _links.end());
    }
    if (targets.empty()) return;
    publishEvent(
        wire::network_event::gossipRelayOp(wire::List<std::string>(std::move(targets)), wire::Bytes(sealed)));
}

void PeerNode::receiveFromLink(const std::string& fromPeer, const Bytes& data) {
    if (!linkOpen(fromPeer)) {
        logs::node.write("dropped link data from " + fromPeer + ": no open link to it");
        return;
    }
    if (data.size() > kMaxEnvelopeBytes) {
        logs::node.write("dropped link data from " + fromPeer + ": over the envelope size limit");
        return;
    }
    const auto header = verifiedHeader(data);
    if (!header) {
        logs::node.write("dropped link data from " + fromPeer + ": not a signed envelope");
        return;
    }
    if (header->recipient == _peerId) {
        receive(data);
        return;
    }
    // Passed on once, only what its sender handed us itself, only to a linked recipient.
    if (!_forwarding || header->sender != fromPeer || header->recipient == fromPeer ||
        !linkOpen(header->recipient))
        return;
    publishEvent(wire::network_event::gossipRelayOp(wire::List<std::string>(std::vector{header->recipient}),
                                                    wire::Bytes(data)));
}

}  // namespace tarvex::corelib::node
