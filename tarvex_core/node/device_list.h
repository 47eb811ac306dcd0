#pragma once
// A person's devices as their identity signed them. The first installation of an identity speaks
// on the network with the identity's own key; every device linked to it later has a device key of
// its own (its own inbox and counters) and is listed here. Peers deliver a person's payloads to
// every listed device and take what a listed device sends as the person's.
//
// A list only ever grows in version: a newer list replaces an older one wherever it arrives, so
// a device left out of the newest list (revoked, or dropped by a reset) is no longer the person's.
//
// The identity's signature alone cannot make a peer its device: every listed device other than the
// identity's own id countersigns its entry with its own key (`claimMessage`), so a list can name
// only devices that agreed to speak for that identity.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "envelope.h"

namespace tarvex::corelib::node {

struct ListedDevice {
    std::string devicePeerId;
    std::string label;
    // The device's signature over `DeviceList::claimMessage(identity, devicePeerId)`; empty for
    // the identity's own id.
    Bytes proof;
};

struct DeviceList {
    std::string identity;  // the identity's peer id, whose key signs the list
    std::uint64_t version = 0;
    std::int64_t issuedAtMs = 0;
    std::vector<ListedDevice> devices;  // the identity's own id stands for its first installation

    bool lists(const std::string& devicePeerId) const;
    // What a device signs to be listed under `identity`.
    static Bytes claimMessage(const std::string& identity, const std::string& devicePeerId);
    // Whether `proof` is the device's own signature of its place under `identity`.
    static bool provesClaim(const std::string& identity, const std::string& devicePeerId,
                            std::span<const std::uint8_t> proof);
    // The signed form, as peers exchange and the DHT keeps it.
    Bytes sign(
        const std::function<std::array<std::uint8_t, 64>(std::span<const std::uint8_t>)>& identitySign) const;
    // The list in a signed form, or absent when it is malformed, not signed by its identity, names
    // a device twice or names a device whose countersignature does not hold.
    static std::optional<DeviceList> verify(const Bytes& signedList);
};

}  // namespace tarvex::corelib::node
