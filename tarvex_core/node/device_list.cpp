#include "device_list.h"

#include <sodium.h>

#include <algorithm>

#include "identity/peer_id.h"

namespace tarvex::corelib::node {

namespace {

constexpr std::uint8_t kFormat = 1;

struct WireDevice {
    std::string devicePeerId;
    std::string label;
};

constexpr auto fieldsOf(WireDevice*) {
    using D = WireDevice;
    return std::tuple{wire::Field<D, std::string>{"devicePeerId", &D::devicePeerId},
                      wire::Field<D, std::string>{"label", &D::label}};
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
    return std::tuple{wire::Field<L, std::uint8_t>{"format", &L::format}, wire::Field<L, std::string>{"identity", &L::identity},
                      wire::Field<L, std::uint64_t>{"version", &L::version},
                      wire::Field<L, std::int64_t>{"issuedAtMs", &L::issuedAtMs},
                      wire::Field<L, wire::List<WireDevice>>{"devices", &L::devices}};
}

struct SignedList {
    wire::Bytes list;
    wire::Bytes signature;
};

constexpr auto fieldsOf(SignedList*) {
    using S = SignedList;
    return std::tuple{wire::Field<S, wire::Bytes>{"list", &S::list}, wire::Field<S, wire::Bytes>{"signature", &S::signature}};
}

}  // namespace

bool DeviceList::lists(const std::string& devicePeerId) const {
    return std::any_of(devices.begin(), devices.end(), [&](const auto& d) { return d.devicePeerId == devicePeerId; });
}

Bytes DeviceList::sign(
    const std::function<std::array<std::uint8_t, 64>(std::span<const std::uint8_t>)>& identitySign) const {
    std::vector<WireDevice> out;
    for (const auto& d : devices) out.push_back({d.devicePeerId, d.label});
    const Bytes part = wire::toBytes(WireList{kFormat, identity, version, issuedAtMs, wire::List<WireDevice>(std::move(out))});
    const auto signature = identitySign(part);
    return wire::toBytes(SignedList{wire::Bytes(part), wire::Bytes(Bytes(signature.begin(), signature.end()))});
}

std::optional<DeviceList> DeviceList::verify(const Bytes& signedList) {
    try {
        const auto s = wire::fromBytes<SignedList>(signedList);
        const Bytes part(s.list.data(), s.list.data() + s.list.size());
        const auto l = wire::fromBytes<WireList>(part);
        const auto key = publicKeyFromPeerId(l.identity);
        if (l.format != kFormat || !key || s.signature.size() != crypto_sign_BYTES ||
            crypto_sign_verify_detached(s.signature.data(), part.data(), part.size(), key->data()) != 0)
            return std::nullopt;
        DeviceList out{l.identity, l.version, l.issuedAtMs, {}};
        for (const auto& d : l.devices) {
            if (!publicKeyFromPeerId(d.devicePeerId)) return std::nullopt;
            out.devices.push_back({d.devicePeerId, d.label});
        }
        return out;
    } catch (const wire::WireError&) {
        return std::nullopt;
    }
}

}  // namespace tarvex::corelib::node
