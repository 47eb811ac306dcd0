// Whose devices a person has: device lists, kept, followed on the DHT and checked as they arrive.

#include <sodium.h>

#include <algorithm>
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

// Names at most kDevicesNamedInAlert ids and counts the rest, so a long list still gives a short
// alert. With a cap of 3, ids a to e would read "5 new devices were linked: a, b, c and 2 more".
std::string newDevicesText(const std::vector<std::string>& added) {
    if (added.size() == 1) return "A new device was linked: " + added.front();
    std::string text = std::to_string(added.size()) + " new devices were linked: ";
    const auto named = std::min(added.size(), PeerNode::kDevicesNamedInAlert);
    for (std::size_t i = 0; i < named; ++i) text += (i ? ", " : "") + added[i];
    if (named < added.size()) text += " and " + std::to_string(added.size() - named) + " more";
    return text;
}

}  // namespace

// Scans the kept lists for one that names the peer. A peer in no kept list counts as a person of
// its own, so the result is never empty for a non-empty id.
std::string PeerNode::personOf(const std::string& peerId) {
    std::lock_guard lock(_devicesMutex);
    for (const auto& [identity, list] : _lists)
        if (list.lists(peerId)) return identity;
    return peerId;
}

// Without a kept list the person's own id stands in as the one device. With a list, this node's id
// is left out, so the result can be empty, as when a person's only listed device is this one.
std::vector<std::string> PeerNode::devicesOf(const std::string& person) {
    std::lock_guard lock(_devicesMutex);
    const auto it = _lists.find(person);
    if (it == _lists.end()) return {person};
    std::vector<std::string> out;
    for (const auto& d : it->second.devices)
        if (d.devicePeerId != _peerId) out.push_back(d.devicePeerId);
    return out;
}

std::optional<DeviceList> PeerNode::deviceList(const std::string& identity) {
    std::lock_guard lock(_devicesMutex);
    const auto it = _lists.find(identity);
    if (it == _lists.end()) return std::nullopt;
    return it->second;
}

std::vector<DeviceList> PeerNode::knownDeviceLists() {
    std::lock_guard lock(_devicesMutex);
    std::vector<DeviceList> out;
    for (const auto& [identity, list] : _lists) out.push_back(list);
    return out;
}

Bytes PeerNode::ownDeviceListSigned() {
    std::lock_guard lock(_devicesMutex);
    return _ownList;
}

// False covers both a list that fails verification and one that offerDeviceList turns down as not
// newer or conflicting.
bool PeerNode::acceptDeviceList(const Bytes& signedList) {
    const auto list = DeviceList::verify(signedList);
    return list && offerDeviceList(*list, signedList);
}

// The caller sets the devices and a version above the known one; identity and issue time are
// overwritten here, before signing, so that the signed bytes carry them. Throws if the node has no
// signing function or the list is turned down, and in both cases nothing is put on the DHT.
void PeerNode::publishOwnDeviceList(DeviceList list) {
    if (!_config.identitySign) throw CoreFailure("this node cannot sign for its identity");
    list.identity = _identityId;
    list.issuedAtMs = nowMs();
    const Bytes signedList = list.sign(_config.identitySign);
    // Must be read before offerDeviceList, which replaces _ownList with the new bytes; the old
    // ones are needed to work out the id of the put to cancel.
    Bytes previous;
    {
        std::lock_guard lock(_devicesMutex);
        previous = _ownList;
    }
    if (!offerDeviceList(list, signedList)) throw CoreFailure("a newer device list is already known");
    if (!previous.empty()) _dht->cancelPut(devicesKey(_identityId), valueIdOf(previous));
    // The last argument makes the put permanent, so the DHT node keeps announcing the value until
    // cancelPut is called with the same key and value id.
    _dht->put(
        devicesKey(_identityId),
        std::make_shared<dht::Value>(dht::ValueType::USER_DATA.id, signedList, valueIdOf(signedList)),
        [](bool) {}, dht::time_point::max(), true);
}

// Common entry for lists from envelopes, the DHT and this node. It checks no signature, so callers
// pass a list they have verified or just signed, with the matching bytes. State changes under the
// lock; logging, saving and events wait until it is released.
bool PeerNode::offerDeviceList(const DeviceList& list, const Bytes& signedList) {
    std::vector<std::string> added;
    bool revoked = false;
    std::string conflict;
    {
        std::lock_guard lock(_devicesMutex);
        const auto it = _lists.find(list.identity);
        const bool firstSeen = it == _lists.end();
        // An equal version is refused too, so the same list arriving by several routes is handled
        // once: with version 4 known, 4 returns false and 5 goes on.
        if (!firstSeen && it->second.version >= list.version) return false;
        conflict = claimedElsewhere(list);
        if (conflict.empty()) {
            // A first list has nothing to be compared with, so its devices are not reported as
            // new.
            if (!firstSeen) {
                const auto& known = it->second;
                for (const auto& d : list.devices)
                    if (!known.lists(d.devicePeerId) && d.devicePeerId != list.identity)
                        added.push_back(d.devicePeerId);
                // Dropped devices stay tied to this identity, which lets claimedElsewhere refuse
                // another identity that names them later.
                for (const auto& d : known.devices)
                    if (!list.lists(d.devicePeerId)) _removedDevices[d.devicePeerId] = list.identity;
            }
            // A device listed again by its own identity stops counting as removed.
            for (const auto& d : list.devices) _removedDevices.erase(d.devicePeerId);
            _lists[list.identity] = list;
            if (list.identity == _identityId) {
                _ownList = signedList;
                // The user's own new devices raise no alert here; the update event is still
                // published.
                added.clear();
                // Reported once per node object, and not for a node whose peer id is the identity
                // itself.
                if (_peerId != _identityId && !list.lists(_peerId) && !_revokedReported)
                    revoked = _revokedReported = true;
            }
        }
    }
    if (!conflict.empty()) {
        logs::node.write("refused a device list of " + list.identity + ": it names " + conflict);
        return false;
    }
    _state.saveDeviceList(list.identity, list.version, signedList);
    publishEvent(wire::network_event::deviceListUpdated(list.identity));
    // One alert for the change, and only about someone the user knows.
    if (!added.empty() && mayAlertAbout(list.identity))
        raiseAlert(list.identity, "new_device", newDevicesText(added));
    if (revoked) publishEvent(wire::network_event::selfRevoked());
    return true;
}

// Returns the reason for a refusal, or an empty string if there is none. The caller must hold
// _devicesMutex. If A's version 2 drops D2, a list of B naming D2 is refused as "a removed device
// of A", while A may list D2 again in version 3.
std::string PeerNode::claimedElsewhere(const DeviceList& list) const {
    for (const auto& d : list.devices) {
        if (d.devicePeerId == list.identity) continue;
        // Another identity, or a device of one: a peer speaks for one identity only.
        if (_lists.contains(d.devicePeerId)) return d.devicePeerId + ", which is an identity of its own";
        for (const auto& [identity, other] : _lists)
            if (identity != list.identity && other.lists(d.devicePeerId))
                return d.devicePeerId + ", a device of " + identity;
        if (const auto it = _removedDevices.find(d.devicePeerId);
            it != _removedDevices.end() && it->second != list.identity)
            return d.devicePeerId + ", a removed device of " + it->second;
    }
    return {};
}

// Sets up a lasting listen or a single fetch. The choice is made under the lock, but the DHT calls
// come after it, since their callbacks reach offerDeviceList, which takes the same mutex.
void PeerNode::followDevices(const std::string& person) {
    DroppedFollow dropped;
    bool fetch = false;
    {
        std::lock_guard lock(_devicesMutex);
        if (const auto it = _followed.find(person); it != _followed.end()) {
            // Following again only marks the person as most recent; splice keeps the iterator
            // stored in Follow valid.
            _followOrder.splice(_followOrder.end(), _followOrder, it->second.place);
            return;
        }
        // Past the listens kept, a person's list is fetched once in the run: each listen is
        // renewed with the DHT for as long as it is held, which for every member of a large server
        // cost each node upkeep that grew with the server. Lists also come with envelopes.
        if (person != _identityId && _followCount.load() >= kMaxDeviceListens) {
            // Emptying the set bounds its size, at the cost that people fetched before can be
            // fetched again.
            if (_devicesFetched.size() >= kMaxLinkAddressesKnown) _devicesFetched.clear();
            if (!_devicesFetched.insert(person).second) return;  // fetched already in this run
            fetch = true;
        } else {
            // With all rooms in use, a new follow must take the place of an older one, and is
            // given up if none can be dropped.
            if (rooms().joined >= _config.roomLimit) {
                dropped = takeOldestFollow();
                if (!dropped) {
                    logs::node.write("not following the devices of " + person + ": every room is in use");
                    return;
                }
            }
            _followOrder.push_back(person);
            _followed.emplace(person, Follow{std::prev(_followOrder.end()), {}});
            ++_followCount;
        }
    }
    if (fetch) {
        // A weak pointer keeps a pending callback from holding the node alive; once the node is
        // gone, returning false ends the operation.
        std::weak_ptr<PeerNode> weak = weak_from_this();
        dht::GetCallback onValues = [weak, person](const std::vector<std::shared_ptr<dht::Value>>& values) {
            auto self = weak.lock();
            if (!self) return false;
            for (const auto& v : values) {
                const auto list = DeviceList::verify(v->data);
                // Any DHT node can put values under this key, so a validly signed list of another
                // identity is ignored here.
                if (list && list->identity == person) self->offerDeviceList(*list, v->data);
            }
            return true;
        };
        _dht->get(devicesKey(person), onValues, dht::DoneCallbackSimple([](bool) {}));
        return;
    }
    cancelFollow(dropped);
    std::weak_ptr<PeerNode> weak = weak_from_this();
    auto token =
        _dht->listen(devicesKey(person),
                     [weak, person](const std::vector<std::shared_ptr<dht::Value>>& values, bool expired) {
                         auto self = weak.lock();
                         if (!self) return false;
                         // An expired value does not withdraw the list: the kept one stays until a
                         // higher version replaces it.
                         if (expired) return true;
                         for (const auto& v : values) {
                             const auto list = DeviceList::verify(v->data);
                             if (list && list->identity == person) self->offerDeviceList(*list, v->data);
                         }
                         return true;
                     })
            .share();
    // The entry is looked up again because the lock was free during the listen call. The shared
    // future lets the token be copied, first into Follow and later into a DroppedFollow.
    std::lock_guard lock(_devicesMutex);
    if (const auto it = _followed.find(person); it != _followed.end())
        it->second.token = token;
    else
        _dht->cancelListen(devicesKey(person), token);  // dropped while it was being placed
}

// The caller must hold _devicesMutex, and must pass the result to cancelFollow after releasing it.
// Skips this node's own identity, and follows whose token is not stored yet, as there would be
// nothing to cancel them with.
PeerNode::DroppedFollow PeerNode::takeOldestFollow() {
    const auto oldest = std::find_if(_followOrder.begin(), _followOrder.end(), [this](const std::string& p) {
        return p != _identityId && _followed.at(p).token.valid();
    });
    if (oldest == _followOrder.end()) return std::nullopt;
    const auto it = _followed.find(*oldest);
    // Copies the id and token first, because the erasures below destroy both originals.
    DroppedFollow dropped{{*oldest, it->second.token}};
    _followed.erase(it);
    _followOrder.erase(oldest);
    --_followCount;
    return dropped;
}

void PeerNode::cancelFollow(const DroppedFollow& follow) {
    if (!follow) return;
    logs::node.write("stopped following the devices of " + follow->first + " to make room");
    _dht->cancelListen(devicesKey(follow->first), follow->second);
}

}  // namespace tarvex::corelib::node
