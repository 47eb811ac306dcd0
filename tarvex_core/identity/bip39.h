#pragma once
// Recovery phrases in the BIP39 form: entropy plus a checksum of its SHA-256, written as words of
// the standard English list, and the PBKDF2-HMAC-SHA512 seed derived from a phrase.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "identity/secret_bytes.h"

namespace tarvex::corelib {

// The recovery phrase of an identity: 256 bits of entropy, 24 words.
inline constexpr std::size_t kIdentityEntropyBytes = 32;
inline constexpr std::size_t kIdentityPhraseWords = 24;
inline constexpr std::size_t kBip39SeedBytes = 64;

// Entropy of 16, 20, 24, 28 or 32 bytes as words separated by single blanks.
std::string bip39EntropyToPhrase(std::span<const std::uint8_t> entropy);

// The entropy of a phrase of 12 to 24 words (any white space between words, any letter case).
// Throws CoreFailure naming the word count, the position of an unknown word or a bad checksum;
// the texts never repeat the phrase's words, which are secret.
SecretBytes bip39PhraseToEntropy(std::string_view phrase);

// The 64-byte seed of a phrase (taken as given, words separated by single blanks).
SecretBytes bip39PhraseToSeed(std::string_view normalizedPhrase, std::string_view passphrase = {});

}  // namespace tarvex::corelib
