/*
 * Converts between bytes and base-58 text by treating the bytes as one big number and changing its
 * base digit by digit. Leading zeros carry no value in a number, so both directions count them
 * first and put them back at the end.
 */
#include "identity/base58.h"

#include <algorithm>

namespace tarvex::corelib {

namespace {

constexpr std::string_view kAlphabet = "123456789ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz";

int digitOf(char c) {
    const auto pos = kAlphabet.find(c);
    return pos == std::string_view::npos ? -1 : static_cast<int>(pos);
}

}  // namespace

std::string base58Encode(std::span<const std::uint8_t> bytes) {
    // Each leading zero byte is written as the alphabet's first character.
    std::size_t zeros = 0;
    while (zeros < bytes.size() && bytes[zeros] == 0) ++zeros;

    // Base-58 digits, least significant first; the numbers here are short (peer ids are 38 bytes).
    std::vector<std::uint8_t> digits;
    // A byte needs about 1.37 base-58 digits, so 138/100 is enough: 38 bytes reserve 53.
    digits.reserve(bytes.size() * 138 / 100 + 1);
    for (std::size_t i = zeros; i < bytes.size(); ++i) {
        unsigned carry = bytes[i];
        for (auto& d : digits) {
            // Multiplies the number so far by 256 and adds the next byte. Bytes 01 00 give digits
            // 24, 4, which reversed read "5R".
            carry += static_cast<unsigned>(d) << 8;
            d = static_cast<std::uint8_t>(carry % 58);
            carry /= 58;
        }
        while (carry) {
            digits.push_back(static_cast<std::uint8_t>(carry % 58));
            carry /= 58;
        }
    }
    std::string text(zeros, kAlphabet[0]);
    for (auto it = digits.rbegin(); it != digits.rend(); ++it) text.push_back(kAlphabet[*it]);
    return text;
}

// Empty text gives an empty vector; nullopt means a foreign character.
std::optional<std::vector<std::uint8_t>> base58Decode(std::string_view text) {
    std::size_t zeros = 0;
    while (zeros < text.size() && text[zeros] == kAlphabet[0]) ++zeros;

    std::vector<std::uint8_t> bytes;  // least significant first
    for (std::size_t i = zeros; i < text.size(); ++i) {
        const int digit = digitOf(text[i]);
        if (digit < 0) return std::nullopt;
        unsigned carry = static_cast<unsigned>(digit);
        for (auto& b : bytes) {
            // The reverse step: "5R" gives 4, then 4 * 58 + 24 = 256, stored as 00 01 and reversed
            // below to 01 00.
            carry += static_cast<unsigned>(b) * 58;
            b = static_cast<std::uint8_t>(carry & 0xff);
            carry >>= 8;
        }
        while (carry) {
            bytes.push_back(static_cast<std::uint8_t>(carry & 0xff));
            carry >>= 8;
        }
    }
    std::vector<std::uint8_t> out(zeros, 0);
    out.insert(out.end(), bytes.rbegin(), bytes.rend());
    return out;
}

}  // namespace tarvex::corelib
