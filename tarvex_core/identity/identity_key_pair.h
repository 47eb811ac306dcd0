#pragma once
// The identity's Ed25519 key pair, derived from the recovery phrase's entropy: the phrase's
// BIP39 seed (empty passphrase) gives, in its first 32 bytes, the Ed25519 seed.

#include <span>
#include <string>

#include "identity/peer_id.h"
#include "identity/secret_bytes.h"

namespace tarvex::corelib {

class IdentityKeyPair {
  public:
    static IdentityKeyPair fromEntropy(std::span<const std::uint8_t> entropy);
    // A fresh key pair not tied to any phrase (this installation's device key).
    static IdentityKeyPair fromSeed(std::span<const std::uint8_t> seed);

    const Ed25519PublicKey& publicKey() const { return _publicKey; }
    // crypto_sign's 64-byte form: seed followed by public key.
    const SecretBytes& secretKey() const { return _secretKey; }
    std::string peerId() const { return peerIdFromPublicKey(_publicKey); }
    // The crypto_box key shared with a peer's Ed25519 key (both converted to X25519, then
    // crypto_box_beforenm); throws CoreFailure when the peer's key is not a usable point.
    SecretBytes boxKeyWith(const Ed25519PublicKey& peerKey) const;

  private:
    IdentityKeyPair();

    Ed25519PublicKey _publicKey{};
    SecretBytes _secretKey;
};

}  // namespace tarvex::corelib
