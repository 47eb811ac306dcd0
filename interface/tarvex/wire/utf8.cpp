#include <bit>

#include "tarvex/wire/wire_codec.h"

namespace tarvex::wire {

namespace {

constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

template <typename T>
T load(const unsigned char* at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// Whether every byte is below 0x80, read a word at a time without a branch per word: most texts
// are short and all ASCII, and for those this is the whole check.
bool allAscii(const unsigned char* s, std::size_t n) {
    if (n >= 8) {
        std::uint64_t seen = load<std::uint64_t>(s + n - 8);  // the tail, overlapping
        std::size_t i = 0;
        for (; i + 32 <= n; i += 32)
            seen |= load<std::uint64_t>(s + i) | load<std::uint64_t>(s + i + 8) |
                    load<std::uint64_t>(s + i + 16) | load<std::uint64_t>(s + i + 24);
        for (; i + 8 <= n; i += 8) seen |= load<std::uint64_t>(s + i);
        return (seen & kHighBits) == 0;
    }
    if (n >= 4) return ((load<std::uint32_t>(s) | load<std::uint32_t>(s + n - 4)) & 0x80808080u) == 0;
    unsigned char seen = 0;
    for (std::size_t i = 0; i < n; ++i) seen |= s[i];
    return seen < 0x80;
}

}  // namespace

// Strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
bool isValidUtf8(const unsigned char* s, std::size_t n) {
    if (allAscii(s, n)) return true;
    std::size_t i = 0;
    while (i < n) {
        // Runs of ASCII a word at a time, landing on the first byte that is not.
        while (i + 8 <= n) {
            const std::uint64_t high = load<std::uint64_t>(s + i) & kHighBits;
            if (high) {
                i += static_cast<std::size_t>(std::countr_zero(high)) / 8;
                break;
            }
            i += 8;
        }
        while (i < n && s[i] < 0x80) ++i;
        if (i >= n) break;
        const unsigned char c = s[i];
        std::size_t len;
        unsigned char lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            if (n - i < 2 || (s[i + 1] & 0xC0) != 0x80) return false;
            i += 2;
            continue;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        } else {
            return false;
        }
        if (n - i < len) return false;
        if (s[i + 1] < lo || s[i + 1] > hi) return false;
        for (std::size_t k = 2; k < len; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) return false;
        }
        i += len;
    }
    return true;
}

}  // namespace tarvex::wire
