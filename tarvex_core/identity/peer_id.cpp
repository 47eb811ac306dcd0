#include "identity/peer_id.h"

#include <sodium.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <string>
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

namespace {

// The ids whose key has been checked lately: checking that a key is a valid point costs as much as
// checking a signature, and every envelope and announcement names its sender's id. Bounded: past
// 4096 ids the memory starts again.
class CheckedKeys {
  public:
    std::optional<std::optional<Ed25519PublicKey>> find(std::string_view peerId) {
        std::lock_guard lock(_mutex);
        const auto it = _keys.find(peerId);
        if (it == _keys.end()) return std::nullopt;
        return it->second;
    }
    void keep(std::string_view peerId, const std::optional<Ed25519PublicKey>& key) {
        std::lock_guard lock(_mutex);
        if (_keys.size() >= 4096) _keys.clear();
        _keys.emplace(std::string(peerId), key);
    }

  private:
    std::mutex _mutex;
    std::map<std::string, std::optional<Ed25519PublicKey>, std::less<>> _keys;
};

CheckedKeys& checkedKeys() {
    static CheckedKeys keys;
    return keys;
}

std::optional<Ed25519PublicKey> checkKey(std::string_view peerId) {
    const auto bytes = base58Decode(peerId);
    if (!bytes || bytes->size() != kPrefix.size() + kEd25519PublicKeyBytes) return std::nullopt;
    if (!std::equal(kPrefix.begin(), kPrefix.end(), bytes->begin())) return std::nullopt;
    Ed25519PublicKey key;
    std::copy(bytes->begin() + kPrefix.size(), bytes->end(), key.begin());
    if (sodium_init() < 0 || crypto_core_ed25519_is_valid_point(key.data()) != 1) return std::nullopt;
    return key;
}

}  // namespace

std::optional<Ed25519PublicKey> publicKeyFromPeerId(std::string_view peerId) {
    if (peerId.size() > 128) return std::nullopt;  // no id of a key is this long
    if (auto known = checkedKeys().find(peerId)) return *known;
    auto key = checkKey(peerId);
    checkedKeys().keep(peerId, key);
    return key;
}

}  // namespace tarvex::corelib
