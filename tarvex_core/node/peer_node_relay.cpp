// Passing a payload on: how a channel message reaches many members without the sender sending it
// to each of them.
//
// The sender signs the payload once as an item (its device, kind, body, a random id and the time).
// The recipients it is linked to are shuffled by the item's id, so the load moves from message to
// message, and cut into about √n groups; the first of each group (its head) gets a kept order to
// pass the item on to the rest of its group, a group of one gets the payload itself, and so does
// every recipient it is not linked to (whose copy may wait on the DHT). A head takes the order only
// from the item's own author and only when the service that owns the kind says the author may send
// it and each of the group may have it (`PeerRouter::mayPassOn`); it then keeps an envelope with the
// item for each of them before it delivers its own copy, so its acknowledgement of the order says
// the group's envelopes are in its outbox for good; a refusal it says with a kept payload of its
// own. The author sends to the group itself when the head refused, when the head's link closed and
// the order is still unacknowledged after `kPassOnAckMs`, or when it takes nothing for
// `kPassOnLongestMs`: a group never depends on a head that is gone, and a head that is only busy
// (its orders waiting in its window behind other envelopes) is not doubled by direct copies, which
// would load every member more the more loaded they are. A receiver checks the author's signature
// and delivers the item as the author's, and the service checks it as its own. Items are taken once
// (their ids are remembered), so a copy that came both ways is dropped.

#include <sodium.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>

#include "core_clock.h"
#include "debug_log.h"
#include "identity/peer_id.h"
#include "node_config.h"
#include "pass_on.h"
#include "peer_node.h"

namespace tarvex::corelib::node {

namespace {

// What leaves room in a payload for the item's and the order's fields.
constexpr std::size_t kOrderRoom = 8 * 1024;
constexpr std::int64_t kItemFutureMs = 10 * 60 * 1000;
using namespace pass_on;

Bytes bytesOf(const wire::Bytes& b) {
    return Bytes(b.data(), b.data() + b.size());
}

// The order of the shuffle: a keyed hash of each person by the item's id.
std::uint64_t rankOf(const Bytes& itemId, const std::string& person) {
    std::uint8_t hash[8];
    crypto_generichash(hash, sizeof hash, reinterpret_cast<const std::uint8_t*>(person.data()), person.size(),
                       itemId.data(), itemId.size());
    std::uint64_t rank = 0;
    std::memcpy(&rank, hash, sizeof rank);
    return rank;
}

}  // namespace

void PeerNode::sendToMany(const std::vector<std::string>& peerIds, const std::string& kind,
                          const Bytes& body) {
    std::vector<std::string> linked, direct;
    if (peerIds.size() >= kPassOnFrom && body.size() + kOrderRoom <= kMaxPayloadBytes &&
        PeerRouter::instance().passesOn(kind)) {
        for (const auto& person : peerIds) {
            followDevices(person);
            const auto devices = devicesOf(person);
            // One device, reached now: it can take an order. Anyone else gets the payload itself.
            if (person != _identityId && devices.size() == 1 && devices.front() != _peerId &&
                directLinkOpen(devices.front()))
                linked.push_back(person);
            else
                direct.push_back(person);
        }
    }
    if (linked.size() < kPassOnFrom) {
        if (body.size() > kMaxPayloadBytes) {
            logs::node.write("payload of " + std::to_string(body.size()) +
                             " bytes for many is too large; dropped");
            return;
        }
        std::string lastError;
        std::size_t queued = 0;
        for (const auto& person : peerIds) queued += queueKept({person, kind, body}, lastError).size();
        if (queued > 0) _state.syncKept();  // one sync for all of them
        return;
    }

    Bytes itemId(16);
    randombytes_buf(itemId.data(), itemId.size());
    std::sort(linked.begin(), linked.end(), [&](const std::string& a, const std::string& b) {
        return rankOf(itemId, a) < rankOf(itemId, b);
    });
    const auto groupSize = std::min<std::size_t>(
        kMaxPassOnGroup, static_cast<std::size_t>(std::ceil(std::sqrt(static_cast<double>(linked.size())))));
    // Every member of a group is kept its own envelope here, at the next counter of this node's
    // series towards it, and the item names those counters: the member delivers the item at that
    // place, so what this node sends it arrives in the order sent whichever way each came. The head
    // carries them; they leave from here only when it fails.
    bool carrying = false;
    {
        std::lock_guard lock(_carriedMutex);
        carrying = _carriedCount + linked.size() <= kMaxCarried;
    }
    const auto now = nowMs();
    std::string lastError;
    std::size_t queued = 0;
    std::vector<PassOnOrder> orders;
    for (std::size_t start = 0; start < linked.size(); start += groupSize) {
        const auto end = std::min(linked.size(), start + groupSize);
        const auto& head = linked[start];
        if (end - start == 1 || !carrying) {
            for (auto i = start; i < end; ++i) queued += queueKept({linked[i], kind, body}, lastError).size();
            continue;
        }
        std::vector<std::string> group;
        std::vector<std::pair<std::string, std::uint64_t>> places;
        std::vector<PassOnPlace> named;
        for (auto i = start + 1; i < end; ++i) {
            const auto& person = linked[i];
            const auto devices = devicesOf(person);
            if (devices.size() != 1) {  // its list changed since: the payload itself
                queued += queueKept({person, kind, body}, lastError).size();
                continue;
            }
            const auto& device = devices.front();
            try {
                const auto entry = _state.enqueue(device, now, [&](std::uint64_t counter) {
                    {
                        std::lock_guard lock(_carriedMutex);
                        if (_carried[device].emplace(counter, now).second) ++_carriedCount;
                    }
                    return sealFor(device, counter, kind, body);
                });
                ++queued;
                group.push_back(person);
                places.emplace_back(device, entry.counter);
                named.push_back({device, entry.counter});
            } catch (const std::exception& e) {
                logs::node.write(std::string("cannot send to ") + device + ": " + e.what());
            }
        }
        if (group.empty()) {  // nobody left to pass it on to
            queued += queueKept({head, kind, body}, lastError).size();
            continue;
        }
        const Bytes item =
            wire::toBytes(PassOnItem{_peerId, kind, wire::Bytes(body), wire::Bytes(itemId), now,
                                     _state.epoch(), wire::List<PassOnPlace>(std::move(named))});
        const auto signature = _keys.sign(signedContext(item));
        const Bytes signedItem = wire::toBytes(
            SignedPassOnItem{wire::Bytes(item), wire::Bytes(Bytes(signature.begin(), signature.end()))});
        const Bytes order =
            wire::toBytes(PassOnOrderBody{wire::Bytes(signedItem), wire::List<std::string>(group)});
        const auto entries = queueKept({head, kOrderKind, order}, lastError);
        if (entries.size() != 1) {
            // Not kept for the head as one order: its group's envelopes go from here.
            sendPlaced(places);
            continue;
        }
        ++queued;
        orders.push_back({entries.front().recipient, entries.front().counter, itemId, std::move(group),
                          std::move(places), kind, now});
    }
    for (const auto& person : direct) queued += queueKept({person, kind, body}, lastError).size();
    if (queued > 0) _state.syncKept();
    std::vector<PassOnOrder> overflow;
    {
        std::lock_guard lock(_passOnMutex);
        for (auto& order : orders) {
            if (_passOnOrders.size() < kMaxPassOnWaiting)
                _passOnOrders.push_back(std::move(order));
            else
                overflow.push_back(std::move(order));
        }
    }
    // More orders wait than are watched: those groups are sent to from here at once.
    for (const auto& order : overflow) sendPlaced(order.places);
}

bool PeerNode::carried(const std::string& device, std::uint64_t counter, std::int64_t now) {
    std::lock_guard lock(_carriedMutex);
    const auto it = _carried.find(device);
    if (it == _carried.end()) return false;
    const auto at = it->second.find(counter);
    if (at == it->second.end()) return false;
    if (now - at->second < kCarriedLongestMs) return true;
    // Not acknowledged for so long: sent from here as any other.
    it->second.erase(at);
    --_carriedCount;
    if (it->second.empty()) _carried.erase(it);
    return false;
}

void PeerNode::forgetCarried(const std::string& device, std::uint64_t upTo) {
    std::lock_guard lock(_carriedMutex);
    const auto it = _carried.find(device);
    if (it == _carried.end()) return;
    auto& counters = it->second;
    const auto end = counters.upper_bound(upTo);
    _carriedCount -= static_cast<std::size_t>(std::distance(counters.begin(), end));
    counters.erase(counters.begin(), end);
    if (counters.empty()) _carried.erase(it);
}

void PeerNode::sendPlaced(const std::vector<std::pair<std::string, std::uint64_t>>& places) {
    {
        std::lock_guard lock(_carriedMutex);
        for (const auto& [device, counter] : places) {
            const auto it = _carried.find(device);
            if (it == _carried.end()) continue;
            if (it->second.erase(counter) > 0) --_carriedCount;
            if (it->second.empty()) _carried.erase(it);
        }
    }
    // Those still kept (not acknowledged yet) go out now, over the member's link or the DHT.
    for (const auto& [device, counter] : places)
        for (const auto& entry : _state.kept(device, counter, counter + 1)) putAgain(entry);
}

void PeerNode::checkPassOnOrders(std::int64_t now) {
    static thread_local std::int64_t lastCheck = 0;
    if (now - lastCheck < 1000) return;
    lastCheck = now;
    std::vector<PassOnOrder> waiting;
    {
        std::lock_guard lock(_passOnMutex);
        waiting.swap(_passOnOrders);
    }
    std::map<std::string, std::uint64_t> oldest;  // per head: below it everything is acknowledged
    std::vector<PassOnOrder> keep, direct;
    for (auto& order : waiting) {
        auto [at, fresh] = oldest.try_emplace(order.head, 0);
        if (fresh) at->second = _state.oldestKept(order.head);
        if (at->second > order.counter) {
            // Taken: the head kept its group's envelopes before it acknowledged the order. Kept a
            // while longer, for the word of a refusal that may still be on its way.
            if (order.acknowledgedMs == 0) order.acknowledgedMs = now;
            if (now - order.acknowledgedMs < kPassOnRefusalWaitMs) keep.push_back(std::move(order));
        } else if ((!directLinkOpen(order.head) && now - order.sentMs >= kPassOnAckMs) ||
                   now - order.sentMs >= kPassOnLongestMs) {
            // A head that went away, or takes nothing for long: its group does not wait for it.
            direct.push_back(std::move(order));
        } else {
            keep.push_back(std::move(order));
        }
    }
    {
        std::lock_guard lock(_passOnMutex);
        for (auto& order : _passOnOrders) keep.push_back(std::move(order));
        _passOnOrders.swap(keep);
    }
    for (const auto& order : direct) {
        logs::node.write("" + order.head + " did not take an order to pass a " + order.kind +
                         " on; sending to its group of " + std::to_string(order.group.size()) + " directly");
        sendPlaced(order.places);
    }
}

void PeerNode::onPassOnRefused(const OpenedEnvelope& env) {
    PassOnRefused refused;
    try {
        refused = wire::fromBytes<PassOnRefused>(env.body);
    } catch (const wire::WireError&) {
        return;
    }
    const Bytes id = bytesOf(refused.id);
    std::optional<PassOnOrder> order;
    {
        std::lock_guard lock(_passOnMutex);
        // Only the head an order went to speaks for it.
        const auto it = std::find_if(_passOnOrders.begin(), _passOnOrders.end(), [&](const PassOnOrder& o) {
            return o.head == env.header.sender && o.itemId == id;
        });
        if (it == _passOnOrders.end()) return;
        order = std::move(*it);
        _passOnOrders.erase(it);
    }
    logs::node.write("" + order->head + " refused to pass a " + order->kind +
                     " on; sending to its group of " + std::to_string(order->group.size()) + " directly");
    sendPlaced(order->places);
}

bool PeerNode::takePassOn(const OpenedEnvelope& env, const std::string& person, OpenedEnvelope* ownCopy) {
    // Orders, items and refusals are kept payloads; anything else of these kinds is dropped (also
    // what was taken ahead of its place, `kTakenKind`).
    if (env.header.counter == 0) return true;
    if (env.kind == kRefusedKind) {
        onPassOnRefused(env);
        return true;
    }
    const bool isOrder = env.kind == kOrderKind;
    if (!isOrder && env.kind != kItemKind) return true;
    Bytes signedItem;
    std::vector<std::string> group;
    PassOnItem item;
    try {
        if (isOrder) {
            const auto order = wire::fromBytes<PassOnOrderBody>(env.body);
            signedItem = bytesOf(order.item);
            group.assign(order.to.begin(), order.to.end());
        } else {
            signedItem = env.body;
        }
        const auto s = wire::fromBytes<SignedPassOnItem>(signedItem);
        const Bytes itemBytes = bytesOf(s.item);
        item = wire::fromBytes<PassOnItem>(itemBytes);
        const auto key = publicKeyFromPeerId(item.author);
        const auto context = signedContext(itemBytes);
        if (!key || s.signature.size() != crypto_sign_BYTES ||
            crypto_sign_verify_detached(s.signature.data(), context.data(), context.size(), key->data()) !=
                0) {
            logs::node.write("dropped an item to pass on from " + env.header.sender +
                             ": the signature does not hold");
            return true;
        }
    } catch (const wire::WireError& e) {
        logs::node.write("dropped an item to pass on from " + env.header.sender + ": " + e.what());
        return true;
    }
    if (isOrder && item.author != env.header.sender) {
        logs::node.write("refused to pass an item on for " + item.author + ": " + env.header.sender +
                         " is not its author");
        return true;
    }
    // Tells the author its group does not have the item from here, so it sends to the group itself.
    // Kept, so the word arrives: that the order was taken (acknowledged) means it was passed on.
    const auto refuse = [&] {
        std::string lastError;
        queueKept({item.author, kRefusedKind, wire::toBytes(PassOnRefused{item.id})}, lastError);
    };
    const auto now = nowMs();
    if (item.kind.starts_with("node.") || item.id.size() != 16 || item.atMs < now - _retentionMs.load() ||
        item.atMs > now + kItemFutureMs) {
        logs::node.write("dropped an item to pass on from " + env.header.sender + ": not one to take");
        if (isOrder) refuse();
        return true;
    }
    // The author speaks for a person as an envelope's sender would.
    OpenedEnvelope asAuthor;
    asAuthor.header.sender = item.author;
    const auto author = resolveSender(asAuthor);
    if (!author) return true;
    // Nothing of a blocked author is taken or passed on from here (its group hears of the refusal
    // through the author); while the blocked peers cannot be read, the envelope waits unacknowledged.
    if (*author != _identityId) {
        const auto isBlocked = blocked(*author);
        if (!isBlocked) return false;
        if (*isBlocked) {
            if (isOrder) refuse();
            return true;
        }
    }
    const auto kind = item.kind;
    const Bytes body = bytesOf(item.body);
    // Passed on to no more than a group, each of whom may have it, for an author who may send it.
    if (isOrder &&
        (group.size() > kMaxPassOnGroup || !PeerRouter::instance().mayPassOn(kind, *author, body, group))) {
        logs::node.write("refused to pass a " + kind + " from " + env.header.sender + " on");
        refuse();
        return true;
    }
    const Bytes id = bytesOf(item.id);
    bool seen = false;
    {
        std::lock_guard lock(_passOnMutex);
        seen = _passOnSeen.contains(id);
    }
    if (isOrder) {
        // On the disk before the order is acknowledged: the acknowledger syncs what was kept first.
        std::string lastError;
        for (const auto& member : group)
            if (member != _identityId && member != *author)
                queueKept({member, kItemKind, signedItem}, lastError);
    }
    if (seen) return true;  // taken already, the other way
    // (Counted envelopes are delivered under _deliverMutex, so the item may join its author's series.)
    if (!isOrder && item.author != env.header.sender) {
        const auto place = std::find_if(item.places.begin(), item.places.end(),
                                        [&](const PassOnPlace& s) { return s.device == _peerId; });
        if (place != item.places.end() && place->counter != 0) {
            // Delivered at its place in the author's series towards this device, after what the
            // author sent before it, whichever way that comes; nothing is acknowledged to the author
            // before it is delivered.
            OpenedEnvelope placed = env;
            placed.header.sender = item.author;
            placed.header.epoch = item.epoch;
            placed.header.counter = place->counter;
            placed.kind = kind;
            placed.body = body;
            placed.deviceList.clear();
            if (placeCounted(std::move(placed), true)) {
                rememberPassOn(id);
                return true;
            }
        }
    }
    OpenedEnvelope asItem = env;
    asItem.header.sender = item.author;
    asItem.kind = kind;
    asItem.body = body;
    asItem.deviceList.clear();
    if (isOrder && ownCopy) {
        *ownCopy = std::move(asItem);
        return true;
    }
    if (!deliver(asItem, *author)) return false;  // held: the blocked peers cannot be read
    rememberPassOn(id);
    return true;
}

void PeerNode::rememberPassOn(const Bytes& id) {
    std::lock_guard lock(_passOnMutex);
    if (_passOnSeen.insert(id).second) {
        _passOnSeenOrder.push_back(id);
        if (_passOnSeenOrder.size() > kMaxPassOnSeen) {
            _passOnSeen.erase(_passOnSeenOrder.front());
            _passOnSeenOrder.pop_front();
        }
    }
}

}  // namespace tarvex::corelib::node
