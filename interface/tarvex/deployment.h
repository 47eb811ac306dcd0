#pragma once
// Values that belong to a deployment rather than to the code: one place for the application and
// the core alike, so every reader agrees.

#include <cstddef>
#include <string_view>

namespace tarvex::deployment {

// The relay domain offered when the user picked none. No public relay is run for this build, so
// the default names a host that never resolves (the reserved ".invalid" domain): the node then
// works with the peers it finds on the machine and the LAN until the user names a relay.
inline constexpr std::string_view kDefaultRelayDomain = "relay.tarvex.invalid";

// The two public STUN servers a share-lane connection tries after the relay's own. Like the relay,
// none is run for this build: the names never resolve, and LAN peers still meet through their
// host candidates.
inline constexpr std::string_view kPublicStunServers[] = {"stun:stun1.tarvex.invalid:3478",
                                                          "stun:stun2.tarvex.invalid:3478"};

// Whether a host lies in the reserved ".invalid" domain, whose names never resolve: such a host
// is not looked up at all (a lookup could only leave the machine to fail).
constexpr bool neverResolves(std::string_view host) {
    constexpr std::string_view kDomain = "invalid";
    if (host.size() < kDomain.size()) return false;
    const std::string_view tail = host.substr(host.size() - kDomain.size());
    for (std::size_t i = 0; i < kDomain.size(); ++i)
        if ((tail[i] | 0x20) != kDomain[i]) return false;
    return host.size() == kDomain.size() || host[host.size() - kDomain.size() - 1] == '.';
}
static_assert(neverResolves("relay.tarvex.invalid") && neverResolves("STUN1.Tarvex.INVALID"));
static_assert(!neverResolves("notinvalid") && !neverResolves("relay.example.org") && !neverResolves(""));

// The host of the web invite page ("https://<host>/join#server=...").
inline constexpr std::string_view kWebInviteHost = "tarvex.chat";

}  // namespace tarvex::deployment
