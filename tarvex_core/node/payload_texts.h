#pragma once
// The bodies of the node's small payloads (signals, room and forwarder notices): a list of texts.

#include <optional>
#include <string>
#include <vector>

#include "tarvex/wire/wire_codec.h"
#include "transport/peer_transport.h"

namespace tarvex::corelib::node {

inline std::vector<std::uint8_t> textsBody(std::vector<std::string> texts) {
    return wire::toBytes(wire::List<std::string>(std::move(texts)));
}

// The texts of a body, or absent when it does not hold exactly `count`.
inline std::optional<std::vector<std::string>> textsOf(const std::vector<std::uint8_t>& body,
                                                       std::size_t count) {
    try {
        const auto list = wire::fromBytes<wire::List<std::string>>(body);
        if (list.size() != count) return std::nullopt;
        return std::vector<std::string>(list.begin(), list.end());
    } catch (const wire::WireError&) {
        return std::nullopt;
    }
}

// Signal and notice events name the sending device.
inline const std::string& deviceOf(const PeerPayload& p) {
    return p.device.empty() ? p.peerId : p.device;
}

}  // namespace tarvex::corelib::node
