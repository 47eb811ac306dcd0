#pragma once
// The BIP39 English word list, embedded at build time from bip39_english.txt.

#include <array>
#include <cstddef>
#include <string_view>

namespace tarvex::corelib {

inline constexpr std::size_t kBip39WordCount = 2048;

// Sorted alphabetically, as the standard list is; a word's index is its 11-bit value.
const std::array<std::string_view, kBip39WordCount>& bip39EnglishWords();

}  // namespace tarvex::corelib
