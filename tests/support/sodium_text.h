/*
 * Encodes bytes as hex or base64 text and hashes them to hex, sizing each string for the
 * terminating zero that libsodium writes.
 */
#pragma once
// Byte texts the vault tests build payloads from, through libsodium as the core does.

#include <sodium.h>

#include <array>
#include <cstdint>
#include <string>

namespace tarvex::testing {

inline std::string hexOf(const std::uint8_t* bytes, std::size_t n) {
    std::string out(n * 2, '\0');
    // The extra byte is the string's own terminator, which libsodium overwrites with zero.
    sodium_bin2hex(out.data(), out.size() + 1, bytes, n);
    return out;
}

inline std::string base64Of(const std::string& bytes) {
    // The length includes the terminating zero: three bytes need 5, and pop_back leaves 4
    // characters.
    std::string out(sodium_base64_encoded_len(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
    sodium_bin2base64(out.data(), out.size(), reinterpret_cast<const std::uint8_t*>(bytes.data()),
                      bytes.size(), sodium_base64_VARIANT_ORIGINAL);
    out.pop_back();
    return out;
}

inline std::string sha256Hex(const std::string& bytes) {
    std::array<std::uint8_t, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256(digest.data(), reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
    return hexOf(digest.data(), digest.size());
}

}  // namespace tarvex::testing
