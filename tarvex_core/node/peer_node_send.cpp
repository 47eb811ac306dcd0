// Sending: payloads sealed per device of the recipient, kept ones queued in the outbox and sent
// over a link or to the DHT inbox, offered again while unacknowledged, a sender's answers to asks
// for counters again, and what the links carry on.
#include "peer_node.h"
#include "peer_node_parts.h"

#include <sodium.h>

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

#include "core_clock.h"
#include "core_failure.h"
#include "debug_log.h"
#include "events/event_hub.h"
#include "identity/peer_id.h"
#include "node_config.h"

namespace tarvex::corelib::node {

using namespace peer_node_parts;

namespace {

// The messaging service's direct messages: the one kind whose failure to go out is reported.
constexpr const char* kDirectMessageKind = "dm";

}  // namespace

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

void PeerNode::putAgain(const OutboxEntry& entry) {
    if (sendOverLink(entry.recipient, entry.envelope)) return;
    dht::Value::Id id = 0;
    while (id == 0) randombytes_buf(&id, sizeof id);
    _dht->put(inboxKey(entry.recipient),
              std::make_shared<dht::Value>(dht::ValueType::USER_DATA.id, entry.envelope, id));
    offerToLinks(entry.recipient, entry.envelope);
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

}  // namespace tarvex::corelib::node
