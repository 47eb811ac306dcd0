#pragma once
// Base58 with the Bitcoin alphabet ("base58btc"), as peer ids are written.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarvex::corelib {

std::string base58Encode(std::span<const std::uint8_t> bytes);

// Absent when the text holds a character outside the alphabet.
std::optional<std::vector<std::uint8_t>> base58Decode(std::string_view text);

}  // namespace tarvex::corelib
