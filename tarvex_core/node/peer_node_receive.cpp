// Receiving: envelopes opened and checked, kept payloads delivered once and in each sender's
// order (held behind a gap until it fills or the sender says it is gone), acknowledged once what
// they changed is durable, and what a link hands on passed once to a linked recipient.
#include "peer_node.h"
#include "peer_node_parts.h"

#include <algorithm>
#include <chrono>
#include <set>

#include "core_clock.h"
#include "debug_log.h"
#include "events/event_hub.h"
#include "identity/peer_id.h"
#include "node_config.h"
#include "pass_on.h"
#include "store/store_registry.h"

namespace tarvex::corelib::node {

using namespace peer_node_parts;

namespace {

// How long an acknowledgement round waits for more deliveries once one came: far below the
// senders' resend wait (5 s), and long enough that a storm's envelopes are acknowledged by the
// dozen rather than one by one.
constexpr auto kAcknowledgeGathering = std::chrono::milliseconds(10);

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

void PeerNode::acknowledge(const std::string& sender, std::uint64_t epoch, std::uint64_t counter) {
    try {
        sendEphemeral(sender, kAckKind, wire::toBytes(AckBody{epoch, counter}), false);
    } catch (const std::exception& e) {
        logs::node.write(std::string("cannot acknowledge: ") + e.what());
    }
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
