/*
 * Turns a person's device list into signed bytes and back. `sign` encodes the list, has the
 * identity key sign that encoding and wraps the two together. `verify` unwraps them, checks the
 * identity's signature, then puts each entry through `provesClaim` unless it is the identity's own
 * id, and yields a list only when all of it holds. Nothing here keeps state, and `version` is
 * carried but not compared.
 */
#include "device_list.h"

#include <sodium.h>

#include <algorithm>

#include "identity/peer_id.h"

namespace tarvex::corelib::node {

namespace {

// 2: every device but the identity's own id carries its countersignature.
constexpr std::uint8_t kFormat = 2;
// Opens every claim message, so a signature the device key made over bytes that start otherwise
// does not count as a claim. Changing it voids the proofs devices have already given.
constexpr std::string_view kClaimContext = "tarvex-device-of";

struct WireDevice {
    std::string devicePeerId;
    std::string label;
    wire::Bytes proof;
};

constexpr auto fieldsOf(WireDevice*) {
    using D = WireDevice;
    return std::tuple{wire::Field<D, std::string>{"devicePeerId", &D::devicePeerId},
                      wire::Field<D, std::string>{"label", &D::label},
                      wire::Field<D, wire::Bytes>{"proof", &D::proof}};
}

struct WireList {
    std::uint8_t format = kFormat;
    std::string identity;
    std::uint64_t version = 0;
    std::int64_t issuedAtMs = 0;
    wire::List<WireDevice> devices;
};

constexpr auto fieldsOf(WireList*) {
    using L = WireList;
    return std::tuple{wire::Field<L, std::uint8_t>{"format", &L::format},
                      wire::Field<L, std::string>{"identity", &L::identity},
                      wire::Field<L, std::uint64_t>{"version", &L::version},
                      wire::Field<L, std::int64_t>{"issuedAtMs", &L::issuedAtMs},
                      wire::Field<L, wire::List<WireDevice>>{"devices", &L::devices}};
}

// `list` holds the encoded WireList as bytes, so the signature is checked over exactly what was
// signed and not over a second encoding.
struct SignedList {
    wire::Bytes list;
    wire::Bytes signature;
};

constexpr auto fieldsOf(SignedList*) {
    using S = SignedList;
    return std::tuple{wire::Field<S, wire::Bytes>{"list", &S::list},
                      wire::Field<S, wire::Bytes>{"signature", &S::signature}};
}

}  // namespace

bool DeviceList::lists(const std::string& devicePeerId) const {
    return std::any_of(devices.begin(), devices.end(),
                       [&](const auto& d) { return d.devicePeerId == devicePeerId; });
}

Bytes DeviceList::claimMessage(const std::string& identity, const std::string& devicePeerId) {
    Bytes out(kClaimContext.begin(), kClaimContext.end());
    for (const auto* part : {&identity, &devicePeerId}) {
        // The zero byte keeps the parts apart: without it "ab" with "c" and "a" with "bc" would
        // give the same message, and one proof would serve both pairs.
        out.push_back(0);
        out.insert(out.end(), part->begin(), part->end());
    }
    return out;
}

bool DeviceList::provesClaim(const std::string& identity, const std::string& devicePeerId,
                             std::span<const std::uint8_t> proof) {
    const auto key = publicKeyFromPeerId(devicePeerId);
    // The size is checked first because libsodium reads crypto_sign_BYTES from the pointer without
    // being told a length.
    if (!key || proof.size() != crypto_sign_BYTES) return false;
    const auto message = claimMessage(identity, devicePeerId);
    return crypto_sign_verify_detached(proof.data(), message.data(), message.size(), key->data()) == 0;
}

Bytes DeviceList::sign(
    const std::function<std::array<std::uint8_t, 64>(std::span<const std::uint8_t>)>& identitySign) const {
    std::vector<WireDevice> out;
    // Proofs are copied unchecked; a wrong one shows only when `verify` refuses the list.
    for (const auto& d : devices) out.push_back({d.devicePeerId, d.label, wire::Bytes(d.proof)});
    const Bytes part = wire::toBytes(
        WireList{kFormat, identity, version, issuedAtMs, wire::List<WireDevice>(std::move(out))});
    const auto signature = identitySign(part);
    return wire::toBytes(
        SignedList{wire::Bytes(part), wire::Bytes(Bytes(signature.begin(), signature.end()))});
}

std::optional<DeviceList> DeviceList::verify(const Bytes& signedList) {
    try {
        const auto s = wire::fromBytes<SignedList>(signedList);
        const Bytes part(s.list.data(), s.list.data() + s.list.size());
        const auto l = wire::fromBytes<WireList>(part);
        // The key comes from the list's own `identity`, so decoding has to precede the signature
        // check.
        const auto key = publicKeyFromPeerId(l.identity);
        if (l.format != kFormat || !key || s.signature.size() != crypto_sign_BYTES ||
            crypto_sign_verify_detached(s.signature.data(), part.data(), part.size(), key->data()) != 0)
            return std::nullopt;
        DeviceList out{l.identity, l.version, l.issuedAtMs, {}};
        for (const auto& d : l.devices) {
            // `out` holds just the entries before this one, so a second mention of an id is caught
            // here; one bad entry refuses the whole list.
            if (!publicKeyFromPeerId(d.devicePeerId) || out.lists(d.devicePeerId)) return std::nullopt;
            Bytes proof(d.proof.data(), d.proof.data() + d.proof.size());
            if (d.devicePeerId != l.identity && !provesClaim(l.identity, d.devicePeerId, proof))
                return std::nullopt;
            out.devices.push_back({d.devicePeerId, d.label, std::move(proof)});
        }
        return out;
    } catch (const wire::WireError&) {
        return std::nullopt;
    }
}

}  // namespace tarvex::corelib::node
