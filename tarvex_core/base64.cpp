/*
 * Converts between bytes and padded standard Base64 through libsodium, checking the size limit on
 * decoding once before allocating and again on the exact length.
 */
#include "base64.h"

#include <sodium.h>

namespace tarvex::corelib {

std::string base64Of(std::span<const std::uint8_t> bytes) {
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), bytes.data(), bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.pop_back();  // the terminating zero
    return out;
}

std::optional<std::vector<std::uint8_t>> fromBase64(std::string_view text, std::size_t maxBytes) {
    // Four characters carry three bytes, less at most two of padding.
    if (const auto least = text.size() / 4 * 3; least > 2 && least - 2 > maxBytes) return std::nullopt;
    // Takes 8 characters as 2 groups, so 9 bytes with the spare group.
    std::vector<std::uint8_t> out(text.size() / 4 * 3 + 3);
    std::size_t n = 0;
    // With no end pointer given, libsodium fails on leftover characters, so partly valid text is
    // refused whole.
    if (sodium_base642bin(out.data(), out.size(), text.data(), text.size(), nullptr, &n, nullptr,
                          sodium_base64_VARIANT_ORIGINAL) != 0 ||
        n > maxBytes)
        return std::nullopt;
    out.resize(n);
    return out;
}

}  // namespace tarvex::corelib
