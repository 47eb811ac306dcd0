#pragma once
// Base64 (the standard alphabet, with padding) for bytes that travel inside JSON payloads.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tarvex::corelib {

std::string base64Of(std::span<const std::uint8_t> bytes);
// The decoded bytes; absent when the text is not Base64 or decodes to more than `maxBytes`.
std::optional<std::vector<std::uint8_t>> fromBase64(std::string_view text, std::size_t maxBytes = SIZE_MAX);

}  // namespace tarvex::corelib
