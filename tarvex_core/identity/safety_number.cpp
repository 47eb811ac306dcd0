/*
 * Turns two public keys into one decimal number and compares such numbers as typed by people.
 * `safetyNumber` orders the keys, then joins the 30 digits that `digitsOf` gives for each;
 * formatting and matching both strip white space first, so grouping never affects a comparison.
 */
#include "identity/safety_number.h"

#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <stdexcept>

namespace tarvex::corelib {

namespace {

// Enough rounds to make searching for a key with a chosen number costly, few enough for a
// dialog to open at once.
constexpr int kIterations = 5200;
// Hashed ahead of the key, so both sides need the same value here to get the same digits.
constexpr std::uint8_t kSafetyNumberVersion[2] = {0, 1};

std::string digitsOf(const Ed25519PublicKey& key) {
    std::uint8_t hash[crypto_hash_sha512_BYTES];
    crypto_hash_sha512_state state;
    crypto_hash_sha512_init(&state);
    crypto_hash_sha512_update(&state, kSafetyNumberVersion, sizeof kSafetyNumberVersion);
    crypto_hash_sha512_update(&state, key.data(), key.size());
    crypto_hash_sha512_final(&state, hash);
    for (int i = 0; i < kIterations; ++i) {
        crypto_hash_sha512_init(&state);
        crypto_hash_sha512_update(&state, hash, sizeof hash);
        crypto_hash_sha512_update(&state, key.data(), key.size());
        crypto_hash_sha512_final(&state, hash);
    }
    // Six groups: each 40-bit big-endian chunk reduced to five decimal digits.
    std::string digits;
    // Uses the first 30 of the 64 hash bytes. The bytes 00 00 01 86 CA make 100042, whose
    // remainder is 42, padded to "00042"; without the padding the number would lose its fixed
    // length.
    for (int chunk = 0; chunk < 6; ++chunk) {
        std::uint64_t value = 0;
        for (int i = 0; i < 5; ++i) value = (value << 8) | hash[chunk * 5 + i];
        const std::string group = std::to_string(value % 100000);
        digits.append(kSafetyNumberGroup - group.size(), '0');
        digits.append(group);
    }
    return digits;
}

std::string withoutSpace(std::string_view text) {
    std::string out;
    for (char c : text) {
        if (!std::isspace(static_cast<unsigned char>(c))) out.push_back(c);
    }
    return out;
}

}  // namespace

std::string safetyNumber(const Ed25519PublicKey& ownKey, const Ed25519PublicKey& peerKey) {
    if (sodium_init() < 0) throw std::runtime_error("libsodium cannot be initialised");
    // Swapping the arguments gives the same result, since the smaller key by unsigned byte order
    // goes first on either side.
    const bool ownFirst = std::memcmp(ownKey.data(), peerKey.data(), ownKey.size()) <= 0;
    const auto& first = ownFirst ? ownKey : peerKey;
    const auto& second = ownFirst ? peerKey : ownKey;
    return digitsOf(first) + digitsOf(second);
}

std::string formatSafetyNumber(std::string_view number) {
    const std::string compact = withoutSpace(number);
    std::string out;
    for (std::size_t i = 0; i < compact.size(); i += kSafetyNumberGroup) {
        if (!out.empty()) out.push_back(' ');
        // `append` stops at the end of the text, so a last group may be shorter: "1234567" becomes
        // "12345 67".
        out.append(compact, i, kSafetyNumberGroup);
    }
    return out;
}

bool safetyNumbersMatch(std::string_view ownNumber, std::string_view entered) {
    const std::string own = withoutSpace(ownNumber);
    // An empty own number matches nothing, not even empty input.
    return !own.empty() && own == withoutSpace(entered);
}

}  // namespace tarvex::corelib
