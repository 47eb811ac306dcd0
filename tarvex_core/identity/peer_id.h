#pragma once
// Peer ids: the base58btc text of an identity multihash over the protobuf-encoded Ed25519 public
// key, so every id of an Ed25519 key begins with "12D3KooW" and carries the key itself.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tarvex::corelib {

inline constexpr std::size_t kEd25519PublicKeyBytes = 32;
using Ed25519PublicKey = std::array<std::uint8_t, kEd25519PublicKeyBytes>;

std::string peerIdFromPublicKey(std::span<const std::uint8_t, kEd25519PublicKeyBytes> publicKey);

// The key inside a peer id; absent when the text is not the id of a valid Ed25519 key.
std::optional<Ed25519PublicKey> publicKeyFromPeerId(std::string_view peerId);

}  // namespace tarvex::corelib
