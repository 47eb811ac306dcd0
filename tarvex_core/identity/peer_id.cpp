#include "identity/peer_id.h"

#include <sodium.h>

#include <algorithm>
#include <vector>

#include "identity/base58.h"

namespace tarvex::corelib {

namespace {

// Identity multihash (code 0x00, length 36) of the protobuf PublicKey message: field 1 KeyType
// = Ed25519 (0x08 0x01), field 2 Data of 32 bytes (0x12 0x20).
constexpr std::array<std::uint8_t, 6> kPrefix{0x00, 0x24, 0x08, 0x01, 0x12, 0x20};

}  // namespace

std::string peerIdFromPublicKey(std::span<const std::uint8_t, kEd25519PublicKeyBytes> publicKey) {
    std::vector<std::uint8_t> bytes(kPrefix.begin(), kPrefix.end());
    bytes.insert(bytes.end(), publicKey.begin(), publicKey.end());
    return base58Encode(bytes);
}

std::optional<Ed25519PublicKey> publicKeyFromPeerId(std::string_view peerId) {
    const auto bytes = base58Decode(peerId);
    if (!bytes || bytes->size() != kPrefix.size() + kEd25519PublicKeyBytes) return std::nullopt;
    if (!std::equal(kPrefix.begin(), kPrefix.end(), bytes->begin())) return std::nullopt;
    Ed25519PublicKey key;
    std::copy(bytes->begin() + kPrefix.size(), bytes->end(), key.begin());
    if (sodium_init() < 0 || crypto_core_ed25519_is_valid_point(key.data()) != 1) return std::nullopt;
    return key;
}

}  // namespace tarvex::corelib
