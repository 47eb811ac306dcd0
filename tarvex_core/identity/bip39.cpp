/*
 * Turns entropy into a recovery phrase, a phrase back into entropy, and a phrase into a 64-byte
 * seed. The first two are inverses: both treat entropy plus checksum as one bit string, highest
 * bit first, cut into 11-bit word indices. The seed is derived from the phrase's text, not from
 * its entropy, so spacing and letter case change it. Buffers that hold secret material are wiped
 * with sodium_memzero or kept in SecretBytes.
 */
#include "identity/bip39.h"

#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "core_failure.h"
#include "identity/bip39_wordlist.h"

namespace tarvex::corelib {

namespace {

// The count BIP39 prescribes. Another value would give other seeds, and so other identity keys,
// for the same phrases.
constexpr unsigned kPbkdf2Iterations = 2048;

bool validEntropySize(std::size_t bytes) {
    return bytes >= 16 && bytes <= 32 && bytes % 4 == 0;
}

// Bit 0 is the highest bit of byte 0: bit 9 lies in byte 1 and is shifted right by 6.
int bitAt(std::span<const std::uint8_t> bytes, std::size_t bit) {
    return (bytes[bit / 8] >> (7 - bit % 8)) & 1;
}

std::vector<std::string> splitWords(std::string_view phrase) {
    std::vector<std::string> words;
    std::string word;
    for (char c : phrase) {
        if (std::isspace(static_cast<unsigned char>(c))) {
            if (!word.empty()) words.push_back(std::move(word));
            // A moved-from string has an unspecified value, so it is cleared before the next word
            // is collected.
            word.clear();
        } else {
            word.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
        }
    }
    if (!word.empty()) words.push_back(std::move(word));
    return words;
}

// The binary search needs the list in ascending byte order and the word already in lower case, as
// splitWords leaves it. Gives -1 for an unknown word.
int indexOfWord(std::string_view word) {
    const auto& words = bip39EnglishWords();
    const auto it = std::lower_bound(words.begin(), words.end(), word);
    return it != words.end() && *it == word ? static_cast<int>(it - words.begin()) : -1;
}

// The message is consumed before the result is written, so out may point to the message itself;
// bip39PhraseToSeed relies on that.
void hmacSha512(const SecretBytes& key, std::span<const std::uint8_t> message, std::uint8_t* out) {
    crypto_auth_hmacsha512_state state;
    crypto_auth_hmacsha512_init(&state, key.data(), key.size());
    crypto_auth_hmacsha512_update(&state, message.data(), message.size());
    crypto_auth_hmacsha512_final(&state, out);
    sodium_memzero(&state, sizeof state);
}

}  // namespace

std::string bip39EntropyToPhrase(std::span<const std::uint8_t> entropy) {
    if (!validEntropySize(entropy.size())) throw CoreFailure("recovery phrase entropy has an invalid size");
    std::uint8_t hash[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(hash, entropy.data(), entropy.size());

    // The checksum is the first ENT/32 bits of the hash, appended to the entropy's bits.
    const std::size_t entropyBits = entropy.size() * 8;
    // 32 bytes give 256 + 8 = 264 bits, which is 24 words; 16 bytes give 128 + 4 = 132 bits, which
    // is 12. The accepted sizes all divide evenly by 11.
    const std::size_t totalBits = entropyBits + entropyBits / 32;
    std::string phrase;
    for (std::size_t start = 0; start < totalBits; start += 11) {
        unsigned index = 0;
        for (std::size_t bit = start; bit < start + 11; ++bit) {
            const int value = bit < entropyBits ? bitAt(entropy, bit) : bitAt(hash, bit - entropyBits);
            index = (index << 1) | static_cast<unsigned>(value);
        }
        if (!phrase.empty()) phrase.push_back(' ');
        phrase.append(bip39EnglishWords()[index]);
    }
    sodium_memzero(hash, sizeof hash);
    return phrase;
}

SecretBytes bip39PhraseToEntropy(std::string_view phrase) {
    auto words = splitWords(phrase);
    const std::size_t count = words.size();
    // Three words carry 33 bits, 32 of entropy and one of checksum, hence the multiples of three.
    if (count < 12 || count > 24 || count % 3 != 0) {
        for (auto& w : words) sodium_memzero(w.data(), w.size());
        throw CoreFailure("a recovery phrase has 12, 15, 18, 21 or 24 words, not " + std::to_string(count));
    }
    std::vector<int> indices;
    indices.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const int index = indexOfWord(words[i]);
        sodium_memzero(words[i].data(), words[i].size());
        if (index < 0) {
            for (auto& w : words) sodium_memzero(w.data(), w.size());
            throw CoreFailure("word " + std::to_string(i + 1) +
                              " of the recovery phrase is not in the word list");
        }
        indices.push_back(index);
    }

    const std::size_t totalBits = count * 11;
    const std::size_t checksumBits = totalBits / 33;
    const std::size_t entropyBits = totalBits - checksumBits;
    // The loop below sets bits with OR, so it relies on this buffer starting out zeroed.
    SecretBytes entropy(entropyBits / 8);
    unsigned checksum = 0;
    for (std::size_t bit = 0; bit < totalBits; ++bit) {
        // The first bit of a word is the highest of its 11: bit 11 is bit 10 of the second index.
        const int value = (indices[bit / 11] >> (10 - bit % 11)) & 1;
        if (bit < entropyBits) {
            entropy.data()[bit / 8] |= static_cast<std::uint8_t>(value << (7 - bit % 8));
        } else {
            checksum = (checksum << 1) | static_cast<unsigned>(value);
        }
    }
    std::fill(indices.begin(), indices.end(), 0);

    std::uint8_t hash[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(hash, entropy.data(), entropy.size());
    // The checksum has 4 to 8 bits, so the first hash byte suffices. For 12 words the shift is 4
    // and keeps the upper half of that byte.
    const unsigned expected = hash[0] >> (8 - checksumBits);
    sodium_memzero(hash, sizeof hash);
    if (checksum != expected) {
        throw CoreFailure("the recovery phrase's checksum does not match: a word is wrong or out of order");
    }
    return entropy;
}

SecretBytes bip39PhraseToSeed(std::string_view normalizedPhrase, std::string_view passphrase) {
    // PBKDF2-HMAC-SHA512 with the salt "mnemonic" + passphrase; one 64-byte block is the seed.
    const SecretBytes key(
        std::span(reinterpret_cast<const std::uint8_t*>(normalizedPhrase.data()), normalizedPhrase.size()));
    std::vector<std::uint8_t> salt;
    const std::string_view prefix = "mnemonic";
    salt.insert(salt.end(), prefix.begin(), prefix.end());
    salt.insert(salt.end(), passphrase.begin(), passphrase.end());
    // PBKDF2 appends the block number as four bytes, highest first.
    salt.insert(salt.end(), {0, 0, 0, 1});  // block number 1

    SecretBytes seed(kBip39SeedBytes);
    SecretBytes u(kBip39SeedBytes);
    hmacSha512(key, salt, u.data());
    std::copy(u.data(), u.data() + kBip39SeedBytes, seed.data());
    // Starts at 1 because the first HMAC was computed above. Each round hashes the previous result
    // and XORs the new one into the seed.
    for (unsigned i = 1; i < kPbkdf2Iterations; ++i) {
        hmacSha512(key, u.view(), u.data());
        for (std::size_t j = 0; j < kBip39SeedBytes; ++j) seed.data()[j] ^= u.data()[j];
    }
    sodium_memzero(salt.data(), salt.size());
    return seed;
}

}  // namespace tarvex::corelib
