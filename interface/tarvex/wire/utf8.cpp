#include <bit>

#include "tarvex/wire/wire_codec.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tarvex::wire {

namespace {

constexpr std::uint64_t kHighBits = 0x8080808080808080ull;

template <typename T>
T load(const unsigned char* at) {
    T value;
    std::memcpy(&value, at, sizeof value);
    return value;
}

// The length of the sequence that starts with the byte at `i` (not ASCII), or 0 where it is not
// strict UTF-8: no overlong forms, no surrogates, nothing past U+10FFFF.
std::size_t sequenceAt(const unsigned char* s, std::size_t i, std::size_t n) {
    const unsigned char c = s[i];
    std::size_t len;
    unsigned char lo = 0x80, hi = 0xBF;
    if (c >= 0xC2 && c <= 0xDF) {
        return n - i >= 2 && (s[i + 1] & 0xC0) == 0x80 ? 2 : 0;
    } else if (c >= 0xE0 && c <= 0xEF) {
        len = 3;
        if (c == 0xE0) lo = 0xA0;
        if (c == 0xED) hi = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        len = 4;
        if (c == 0xF0) lo = 0x90;
        if (c == 0xF4) hi = 0x8F;
    } else {
        return 0;
    }
    if (n - i < len) return 0;
    if (s[i + 1] < lo || s[i + 1] > hi) return 0;
    for (std::size_t k = 2; k < len; ++k) {
        if ((s[i + k] & 0xC0) != 0x80) return 0;
    }
    return len;
}

// Checks from `i` (where a sequence starts) up to `end` a byte at a time, and returns where the
// last sequence begun before `end` ends, or 0 where the bytes are not UTF-8.
std::size_t checkBytes(const unsigned char* s, std::size_t i, std::size_t end, std::size_t n) {
    while (i < end) {
        if (s[i] < 0x80) {
            ++i;
            continue;
        }
        const std::size_t len = sequenceAt(s, i, n);
        if (len == 0) return 0;
        i += len;
    }
    return i;
}

#if defined(__SSE2__)
// Whether 16 bytes that start where a sequence starts are ASCII and two-byte sequences only, all
// complete and valid (the text of most languages written in Latin, Greek or Cyrillic letters).
// `from` drops the first bytes, checked before. Anything else is left to `checkBytes`.
bool asciiOrPairs(const unsigned char* at, unsigned from) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(v)) >> from;
    if (high == 0) return true;
    // Signed bytes: continuations 0x80-0xBF are below -64, leads 0xC2-0xDF from -62 to -33.
    const unsigned cont =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(v, _mm_set1_epi8(-64)))) >> from;
    const unsigned lead =
        static_cast<unsigned>(_mm_movemask_epi8(
            _mm_and_si128(_mm_cmpgt_epi8(v, _mm_set1_epi8(-63)), _mm_cmplt_epi8(v, _mm_set1_epi8(-32))))) >>
        from;
    const unsigned last = 1u << (15 - from);
    return (lead | cont) == high && cont == lead << 1 && !(lead & last);
}

// A text of 16 bytes or more that is not all ASCII: blocks of 16, the last one overlapping the
// one before; a block with other sequences than pairs, or a fault, is checked a byte at a time
// (which also finds the fault). Apart from the ASCII check, so that that stays small: it runs for
// every text of a reply and saves and restores no registers.
[[gnu::noinline]] bool checkBlocks(const unsigned char* s, std::size_t n) {
    std::size_t i = 0;
    while (i < n) {
        const bool tail = n - i < 16;
        const std::size_t at = tail ? n - 16 : i;
        const auto from = static_cast<unsigned>(i - at);
        if (asciiOrPairs(s + at, from)) {
            i = at + 16;
            continue;
        }
        i = checkBytes(s, i, at + 16, n);
        if (i == 0) return false;
    }
    return true;
}
#endif

// A text under 16 bytes, or any text without SSE2: words of 8, the last one overlapping, until
// one holds a byte that is not ASCII.
[[gnu::noinline]] bool checkWords(const unsigned char* s, std::size_t n) {
    std::size_t i = 0;
    while (n - i >= 8) {
        const std::uint64_t high = load<std::uint64_t>(s + i) & kHighBits;
        if (high) return checkBytes(s, i + static_cast<std::size_t>(std::countr_zero(high)) / 8, n, n) != 0;
        i += 8;
    }
    if (i == n) return true;
    if (n >= 8) return (load<std::uint64_t>(s + n - 8) & kHighBits) == 0 || checkBytes(s, i, n, n) != 0;
    return checkBytes(s, i, n, n) != 0;
}

}  // namespace

void throwNotUtf8() {
    throw WireError("text is not valid UTF-8");
}

bool isValidUtf8(const unsigned char* s, std::size_t n) {
#if defined(__SSE2__)
    if (n >= 16) {
        // Most texts are all ASCII: for those, or-ing their blocks together is the whole check.
        __m128i seen = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + n - 16));
        for (std::size_t at = 0; at + 16 <= n; at += 16)
            seen = _mm_or_si128(seen, _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + at)));
        return _mm_movemask_epi8(seen) == 0 || checkBlocks(s, n);
    }
#endif
    return checkWords(s, n);
}

}  // namespace tarvex::wire
