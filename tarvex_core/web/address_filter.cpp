/*
 * Sorts an IPv4 or IPv6 address into allowed, loopback or refused by comparing its leading bits
 * with reserved ranges, then applies the caller's policy, which matters for loopback alone.
 * Numeric text is parsed into a socket address and takes the same path as a resolved one, so both
 * forms get the same answer. IPv6 forms that carry an IPv4 address are unwrapped and judged by the
 * IPv4 rules. The loopback switch is one atomic for the whole process, read when a policy is
 * built, so a policy already handed out keeps its value.
 */
#include "web/address_filter.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>

namespace tarvex::corelib {

namespace {

std::atomic<bool> gLoopbackForTests{false};

enum class Verdict { allowed, loopback, refused };

Verdict judgeV4(std::uint32_t a) {
    const auto in = [a](std::uint32_t net, int bits) { return (a >> (32 - bits)) == (net >> (32 - bits)); };
    if (in(0x7f000000, 8)) return Verdict::loopback;  // 127.0.0.0/8
    if (in(0x00000000, 8)) return Verdict::refused;   // "this network", 0.0.0.0
    if (in(0x0a000000, 8)) return Verdict::refused;   // 10.0.0.0/8
    if (in(0x64400000, 10)) return Verdict::refused;  // 100.64.0.0/10, carrier-grade NAT
    if (in(0xa9fe0000, 16)) return Verdict::refused;  // 169.254.0.0/16, link-local
    if (in(0xac100000, 12)) return Verdict::refused;  // 172.16.0.0/12
    if (in(0xc0a80000, 16)) return Verdict::refused;  // 192.168.0.0/16
    if (in(0xe0000000, 4)) return Verdict::refused;   // multicast
    if (in(0xf0000000, 4)) return Verdict::refused;   // reserved and broadcast
    return Verdict::allowed;
}

std::uint32_t v4At(const std::uint8_t* b) {
    return (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) | b[3];
}

Verdict judgeV6(const std::array<std::uint8_t, 16>& b) {
    static constexpr std::uint8_t kZero[16] = {};
    if (std::memcmp(b.data(), kZero, 15) == 0 && (b[15] == 0 || b[15] == 1))
        return b[15] == 1 ? Verdict::loopback : Verdict::refused;  // ::1 and ::
    // IPv4-mapped (::ffff:a.b.c.d) and the old IPv4-compatible form (::a.b.c.d) reach the IPv4 address.
    if (std::memcmp(b.data(), kZero, 10) == 0 &&
        ((b[10] == 0xff && b[11] == 0xff) || (b[10] == 0 && b[11] == 0)))
        return judgeV4(v4At(b.data() + 12));
    // NAT64 (64:ff9b::/96) and 6to4 (2002::/16) carry an IPv4 address that a gateway connects to.
    static constexpr std::uint8_t kNat64[12] = {0x00, 0x64, 0xff, 0x9b};
    // A translated loopback such as 64:ff9b::7f00:1 becomes refused, not loopback, so
    // allowLoopback does not extend to addresses reached through a gateway.
    if (std::memcmp(b.data(), kNat64, 12) == 0)
        return judgeV4(v4At(b.data() + 12)) == Verdict::allowed ? Verdict::allowed : Verdict::refused;
    if (b[0] == 0x20 && b[1] == 0x02)
        return judgeV4(v4At(b.data() + 2)) == Verdict::allowed ? Verdict::allowed : Verdict::refused;
    if ((b[0] & 0xfe) == 0xfc) return Verdict::refused;                  // fc00::/7, unique local
    if (b[0] == 0xfe && (b[1] & 0xc0) == 0x80) return Verdict::refused;  // fe80::/10, link-local
    if (b[0] == 0xfe && (b[1] & 0xc0) == 0xc0) return Verdict::refused;  // fec0::/10, old site-local
    if (b[0] == 0xff) return Verdict::refused;                           // multicast
    return Verdict::allowed;
}

bool passes(Verdict verdict, AddressPolicy policy) {
    return verdict == Verdict::allowed || (verdict == Verdict::loopback && policy.allowLoopback);
}

}  // namespace

AddressPolicy buildAddressPolicy() {
    return {gLoopbackForTests.load()};
}

void allowLoopbackAddressesForTests() {
    gLoopbackForTests = true;
}

bool addressAllowed(const sockaddr* address, AddressPolicy policy) {
    if (address == nullptr) return false;
    if (address->sa_family == AF_INET) {
        const auto* v4 = reinterpret_cast<const sockaddr_in*>(address);
        return passes(judgeV4(ntohl(v4->sin_addr.s_addr)), policy);
    }
    if (address->sa_family == AF_INET6) {
        const auto* v6 = reinterpret_cast<const sockaddr_in6*>(address);
        std::array<std::uint8_t, 16> bytes{};
        std::memcpy(bytes.data(), &v6->sin6_addr, 16);
        return passes(judgeV6(bytes), policy);
    }
    return false;
}

bool addressAllowed(std::string_view numericAddress, AddressPolicy policy) {
    const std::string text(numericAddress);
    sockaddr_in v4{};
    // inet_pton takes numeric text only, so a host name fails both parses and is refused without
    // being looked up.
    if (inet_pton(AF_INET, text.c_str(), &v4.sin_addr) == 1) {
        v4.sin_family = AF_INET;
        return addressAllowed(reinterpret_cast<const sockaddr*>(&v4), policy);
    }
    sockaddr_in6 v6{};
    if (inet_pton(AF_INET6, text.c_str(), &v6.sin6_addr) == 1) {
        v6.sin6_family = AF_INET6;
        return addressAllowed(reinterpret_cast<const sockaddr*>(&v6), policy);
    }
    return false;
}

}  // namespace tarvex::corelib
