/*
 * Derives Ed25519 key pairs deterministically, from recovery entropy or directly from a seed, and
 * computes the key shared with a peer. Both factories end in fromSeed, so the same input yields
 * the same key pair.
 */
#include "identity/identity_key_pair.h"

#include <sodium.h>

#include "core_failure.h"
#include "identity/bip39.h"

namespace tarvex::corelib {

// Sizes the secret key to 64 bytes, since fromSeed lets libsodium write straight into it.
IdentityKeyPair::IdentityKeyPair() : _secretKey(crypto_sign_SECRETKEYBYTES) {}

IdentityKeyPair IdentityKeyPair::fromEntropy(std::span<const std::uint8_t> entropy) {
    std::string phrase = bip39EntropyToPhrase(entropy);
    const SecretBytes seed = bip39PhraseToSeed(phrase);
    sodium_memzero(phrase.data(), phrase.size());
    // Takes the first 32 of the seed's 64 bytes; the rest is unused.
    return fromSeed(std::span(seed.data(), crypto_sign_SEEDBYTES));
}

IdentityKeyPair IdentityKeyPair::fromSeed(std::span<const std::uint8_t> seed) {
    // libsodium receives a bare pointer and reads 32 bytes from it, so the length has to be
    // checked here.
    if (seed.size() != crypto_sign_SEEDBYTES) throw CoreFailure("an Ed25519 seed has 32 bytes");
    IdentityKeyPair pair;
    crypto_sign_seed_keypair(pair._publicKey.data(), pair._secretKey.data(), seed.data());
    return pair;
}

// Both sides reach the same key, each from its own secret key and the other's public key.
SecretBytes IdentityKeyPair::boxKeyWith(const Ed25519PublicKey& peerKey) const {
    std::uint8_t theirX[crypto_box_PUBLICKEYBYTES];
    if (crypto_sign_ed25519_pk_to_curve25519(theirX, peerKey.data()) != 0)
        throw CoreFailure("not a usable peer key");
    SecretBytes ourX(crypto_box_SECRETKEYBYTES);
    crypto_sign_ed25519_sk_to_curve25519(ourX.data(), _secretKey.data());
    SecretBytes shared(crypto_box_BEFORENMBYTES);
    if (crypto_box_beforenm(shared.data(), theirX, ourX.data()) != 0)
        throw CoreFailure("not a usable peer key");
    return shared;
}

}  // namespace tarvex::corelib
