#include "tarvex/wire/utf8.h"

#include <atomic>
#include <bit>

#include "tarvex/wire/wire_codec.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__SSE2__) && (defined(__GNUC__) || defined(__clang__))
// Paths for newer instruction sets, compiled for them function by function and chosen once at
// run time, so the build itself still runs on any x86-64.
#define TARVEX_UTF8_LOOKUP 1
#include <immintrin.h>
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

// Words of 8, the last one overlapping, until one holds a byte that is not ASCII; from there a
// byte at a time.
bool checkWords(const unsigned char* s, std::size_t n) {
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

// A text of 16 bytes or more with SSE2 alone: blocks of 16, the last one overlapping the one
// before; a block with other sequences than pairs, or a fault, is checked a byte at a time
// (which also finds the fault).
bool checkPairBlocks(const unsigned char* s, std::size_t n) {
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

#if TARVEX_UTF8_LOOKUP
// The lookup check judges each byte by the pair it makes with the byte before. Every pair that
// cannot stand in UTF-8 falls in one of eight classes, a bit each: three tables tell which
// classes the byte before can be in by its high half, which by its low half, and which the byte
// itself by its high half, and a pair is bad where a bit is set in all three. One class, two
// continuations in a row, is bad unless the byte is the third or fourth of a sequence, that is
// two after a lead of three or four (0xE0 and up) or three after a lead of four (0xF0 and up):
// there the bit is flipped, so that it is a fault both where it stands unasked and where it was
// asked for and is missing. A sequence cut short by the text's end is a lead left open at the end.
enum : std::uint8_t {
    kTooShort = 0x01,          // a lead, then no continuation
    kTooLong = 0x02,           // ASCII, then a continuation
    kThreeOverlong = 0x04,     // E0 and 80-9F: an overlong three-byte form
    kPastMax = 0x08,           // F4-FF and 90-BF: past U+10FFFF
    kSurrogate = 0x10,         // ED and A0-BF: U+D800-U+DFFF
    kTwoOverlong = 0x20,       // C0 or C1 and a continuation: an overlong two-byte form
    kFourOverlong = 0x40,      // F0 (overlong) or F5-FF (never a lead), and 80-8F
    kTwoContinuations = 0x80,  // see above
};

// clang-format off
// By the high half of the byte before (0x0-0xF).
constexpr std::uint8_t kBeforeHigh[16] = {
    kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong, kTooLong,  // 0-7: ASCII
    kTwoContinuations, kTwoContinuations, kTwoContinuations, kTwoContinuations,      // 8-B
    kTooShort | kTwoOverlong,                                                        // C
    kTooShort,                                                                       // D
    kTooShort | kThreeOverlong | kSurrogate,                                         // E
    kTooShort | kPastMax | kFourOverlong,                                            // F
};
// By the low half of the byte before.
constexpr std::uint8_t kBeforeLow[16] = {
    kTooShort | kTooLong | kTwoContinuations | kTwoOverlong | kThreeOverlong | kFourOverlong,  // 0
    kTooShort | kTooLong | kTwoContinuations | kTwoOverlong,                                   // 1
    kTooShort | kTooLong | kTwoContinuations,                                                  // 2
    kTooShort | kTooLong | kTwoContinuations,                                                  // 3
    kTooShort | kTooLong | kTwoContinuations | kPastMax,                                       // 4
    kTooShort | kTooLong | kTwoContinuations | kPastMax | kFourOverlong,                       // 5
    kTooShort | kTooLong | kTwoContinuations | kPastMax | kFourOverlong,                       // 6
    kTooShort | kTooLong | kTwoContinuations | kPastMax | kFourOverlong,                       // 7
    kTooShort | kTooLong | kTwoContinuations | kPastMax | kFourOverlong,                       // 8
    kTooShort | kTooLong | kTwoContinuations | kPastMax | kFourOverlong,                       // 9
    kTooShort | kTooLong | kTwoContinuations | kPastMax | kFourOverlong,                       // A
    kTooShort | kTooLong | kTwoContinuations | kPastMax | kFourOverlong,                       // B
    kTooShort | kTooLong | kTwoContinuations | kPastMax | kFourOverlong,                       // C
    kTooShort | kTooLong | kTwoContinuations | kPastMax | kFourOverlong | kSurrogate,          // D
    kTooShort | kTooLong | kTwoContinuations | kPastMax | kFourOverlong,                       // E
    kTooShort | kTooLong | kTwoContinuations | kPastMax | kFourOverlong,                       // F
};
// By the high half of the byte itself.
constexpr std::uint8_t kHigh[16] = {
    kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort, kTooShort,  // 0-7
    kTooLong | kTwoContinuations | kTwoOverlong | kThreeOverlong | kFourOverlong,            // 8
    kTooLong | kTwoContinuations | kTwoOverlong | kThreeOverlong | kPastMax,                 // 9
    kTooLong | kTwoContinuations | kTwoOverlong | kSurrogate | kPastMax,                     // A
    kTooLong | kTwoContinuations | kTwoOverlong | kSurrogate | kPastMax,                     // B
    kTooShort, kTooShort, kTooShort, kTooShort,                                              // C-F: leads
};

// Broadcast constants, read as memory operands.
struct alignas(32) Splat {
    std::uint8_t bytes[32];
};
constexpr Splat splat(std::uint8_t value) {
    Splat s{};
    for (auto& b : s.bytes) b = value;
    return s;
}
constexpr Splat kLowHalf = splat(0x0F);
// Subtracted with saturation, leave the top bit set from 0xE0 up and from 0xF0 up.
constexpr Splat kThreeUp = splat(0x60);
constexpr Splat kFourUp = splat(0x70);
constexpr Splat kTopBit = splat(0x80);

// Subtracted with saturation from a block's bytes, leaves a byte where the block's last three
// bytes ask for continuations after it: a lead of four three from the end, of three or more two
// from the end, any lead last.
alignas(32) constexpr std::uint8_t kOpenAtEnd[32] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xEF, 0xDF, 0xBF};

// Read 16 bytes from `16 - k` on, a shuffle that moves the last k bytes of a block to its front
// and clears the rest.
constexpr std::uint8_t kLastToFront[32] = {
    0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15,
    0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80, 0x80};
// clang-format on

[[gnu::target("ssse3"), gnu::always_inline]] inline __m128i load16(const std::uint8_t* at) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}
[[gnu::target("ssse3"), gnu::always_inline]] inline __m128i const16(const std::uint8_t* at) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(at));
}

// The faults of the 16 bytes `cur` that follow the 16 bytes `prev` (zeros before a text's start).
[[gnu::target("ssse3"), gnu::always_inline]] inline __m128i faults16(__m128i prev, __m128i cur) {
    const __m128i prev1 = _mm_alignr_epi8(cur, prev, 15);
    const __m128i low = const16(kLowHalf.bytes);
    const __m128i pairs = _mm_and_si128(
        _mm_and_si128(_mm_shuffle_epi8(load16(kBeforeHigh), _mm_and_si128(_mm_srli_epi16(prev1, 4), low)),
                      _mm_shuffle_epi8(load16(kBeforeLow), _mm_and_si128(prev1, low))),
        _mm_shuffle_epi8(load16(kHigh), _mm_and_si128(_mm_srli_epi16(cur, 4), low)));
    const __m128i asked =
        _mm_and_si128(_mm_or_si128(_mm_subs_epu8(_mm_alignr_epi8(cur, prev, 14), const16(kThreeUp.bytes)),
                                   _mm_subs_epu8(_mm_alignr_epi8(cur, prev, 13), const16(kFourUp.bytes))),
                      const16(kTopBit.bytes));
    return _mm_xor_si128(pairs, asked);
}

// Non-zero where `block`'s last bytes ask for continuations after it.
[[gnu::target("ssse3"), gnu::always_inline]] inline __m128i openAtEnd16(__m128i block) {
    return _mm_subs_epu8(block, load16(kOpenAtEnd + 16));
}

// Checks the bytes of `s` from `i` to `n` (16 or more in all) in blocks of 16, after the 16 bytes
// `prev` and the faults found so far. The last, short block is the text's last 16 bytes moved to
// the front and cleared behind: a sequence cut short by the end then lacks its continuations.
[[gnu::target("ssse3"), gnu::always_inline]] inline bool lookupFrom16(const unsigned char* s, std::size_t i,
                                                                      std::size_t n, __m128i prev,
                                                                      __m128i faults) {
    for (; n - i >= 16; i += 16) {
        const __m128i cur = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        if (_mm_movemask_epi8(cur) == 0)
            faults = _mm_or_si128(faults, openAtEnd16(prev));
        else
            faults = _mm_or_si128(faults, faults16(prev, cur));
        prev = cur;
    }
    if (i < n) {
        const __m128i last = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + n - 16));
        const __m128i shuffle =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(kLastToFront + 16 - (n - i)));
        faults = _mm_or_si128(faults, faults16(prev, _mm_shuffle_epi8(last, shuffle)));
    } else {
        faults = _mm_or_si128(faults, openAtEnd16(prev));
    }
    return _mm_movemask_epi8(_mm_cmpeq_epi8(faults, _mm_setzero_si128())) == 0xFFFF;
}

[[gnu::target("ssse3")]] bool checkLookup16(const unsigned char* s, std::size_t n) {
    return lookupFrom16(s, 0, n, _mm_setzero_si128(), _mm_setzero_si128());
}

[[gnu::target("avx2"), gnu::always_inline]] inline __m256i table(const std::uint8_t* at) {
    return _mm256_broadcastsi128_si256(load16(at));
}
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i const32(const std::uint8_t* at) {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(at));
}

// The same as faults16 on 32 bytes; the bytes before take their bytes across the halves.
[[gnu::target("avx2"), gnu::always_inline]] inline __m256i faults32(__m256i prev, __m256i cur) {
    const __m256i before = _mm256_permute2x128_si256(prev, cur, 0x21);
    const __m256i prev1 = _mm256_alignr_epi8(cur, before, 15);
    const __m256i low = const32(kLowHalf.bytes);
    const __m256i pairs = _mm256_and_si256(
        _mm256_and_si256(
            _mm256_shuffle_epi8(table(kBeforeHigh), _mm256_and_si256(_mm256_srli_epi16(prev1, 4), low)),
            _mm256_shuffle_epi8(table(kBeforeLow), _mm256_and_si256(prev1, low))),
        _mm256_shuffle_epi8(table(kHigh), _mm256_and_si256(_mm256_srli_epi16(cur, 4), low)));
    const __m256i asked = _mm256_and_si256(
        _mm256_or_si256(_mm256_subs_epu8(_mm256_alignr_epi8(cur, before, 14), const32(kThreeUp.bytes)),
                        _mm256_subs_epu8(_mm256_alignr_epi8(cur, before, 13), const32(kFourUp.bytes))),
        const32(kTopBit.bytes));
    return _mm256_xor_si256(pairs, asked);
}

// Pairs of blocks of 32 while there are 64 bytes (a pair all ASCII takes one test), then blocks
// of 32, then what is left in blocks of 16.
[[gnu::target("avx2")]] bool checkLookup32(const unsigned char* s, std::size_t n) {
    if (n < 32) return lookupFrom16(s, 0, n, _mm_setzero_si128(), _mm_setzero_si128());
    const __m256i openAtEnd = _mm256_load_si256(reinterpret_cast<const __m256i*>(kOpenAtEnd));
    __m256i prev = _mm256_setzero_si256(), faults = _mm256_setzero_si256();
    std::size_t i = 0;
    for (; n - i >= 64; i += 64) {
        const __m256i first = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
        const __m256i second = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i + 32));
        if (_mm256_movemask_epi8(_mm256_or_si256(first, second)) == 0)
            faults = _mm256_or_si256(faults, _mm256_subs_epu8(prev, openAtEnd));
        else
            faults = _mm256_or_si256(faults, _mm256_or_si256(faults32(prev, first), faults32(first, second)));
        prev = second;
    }
    for (; n - i >= 32; i += 32) {
        const __m256i cur = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + i));
        if (_mm256_movemask_epi8(cur) == 0)
            faults = _mm256_or_si256(faults, _mm256_subs_epu8(prev, openAtEnd));
        else
            faults = _mm256_or_si256(faults, faults32(prev, cur));
        prev = cur;
    }
    return lookupFrom16(s, i, n, _mm256_extracti128_si256(prev, 1),
                        _mm_or_si128(_mm256_castsi256_si128(faults), _mm256_extracti128_si256(faults, 1)));
}

// Subtracted with saturation, as kOpenAtEnd, from a block of 64.
alignas(64) constexpr std::uint8_t kOpenAtEnd64[64] = {
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xEF, 0xDF, 0xBF};

#define TARVEX_AVX512 gnu::target("avx512f,avx512bw")

// A table of 16 in each lane. (The broadcasts and the plain lane shift of this compiler's headers
// start from an undefined value, which it then warns of: these forms do without.)
struct alignas(64) Table64 {
    std::uint8_t bytes[64];
};
constexpr Table64 inEachLane(const std::uint8_t (&table)[16]) {
    Table64 t{};
    for (int i = 0; i < 64; ++i) t.bytes[i] = table[i % 16];
    return t;
}
constexpr Table64 kBeforeHigh64 = inEachLane(kBeforeHigh);
constexpr Table64 kBeforeLow64 = inEachLane(kBeforeLow);
constexpr Table64 kHigh64 = inEachLane(kHigh);

[[TARVEX_AVX512, gnu::always_inline]] inline __m512i table64(const Table64& table) {
    return _mm512_load_si512(table.bytes);
}
[[TARVEX_AVX512, gnu::always_inline]] inline __m512i const64(const Splat& splat) {
    return _mm512_set1_epi8(static_cast<char>(splat.bytes[0]));
}

// The same as faults32 on 64 bytes: the bytes before come from the block's lane before, the
// first lane's from the last lane of the block before.
[[TARVEX_AVX512, gnu::always_inline]] inline __m512i faults64(__m512i prev, __m512i cur) {
    const __m512i before = _mm512_maskz_alignr_epi32(0xFFFF, cur, prev, 12);
    const __m512i prev1 = _mm512_alignr_epi8(cur, before, 15);
    const __m512i low = const64(kLowHalf);
    const __m512i pairs = _mm512_and_si512(
        _mm512_and_si512(
            _mm512_shuffle_epi8(table64(kBeforeHigh64), _mm512_and_si512(_mm512_srli_epi16(prev1, 4), low)),
            _mm512_shuffle_epi8(table64(kBeforeLow64), _mm512_and_si512(prev1, low))),
        _mm512_shuffle_epi8(table64(kHigh64), _mm512_and_si512(_mm512_srli_epi16(cur, 4), low)));
    const __m512i asked = _mm512_and_si512(
        _mm512_or_si512(_mm512_subs_epu8(_mm512_alignr_epi8(cur, before, 14), const64(kThreeUp)),
                        _mm512_subs_epu8(_mm512_alignr_epi8(cur, before, 13), const64(kFourUp))),
        const64(kTopBit));
    return _mm512_xor_si512(pairs, asked);
}

// Blocks of 64; the last, short one is loaded under a mask, cleared behind the text's end, so a
// sequence cut short by the end lacks its continuations. A block all ASCII takes one test.
//
// A block of ASCII and two-byte sequences alone (most text in Latin, Greek or Cyrillic script)
// after one of ASCII or of the same takes a shorter test on bit masks: every byte with its top bit
// set is a lead of two (C2-DF) or a continuation (80-BF), and the continuations are exactly the
// bytes after a lead, the first byte of the block counting as one after the last of the block
// before. Anything else, or any block after one that took the whole check, takes the whole check,
// which judges it on its own.
[[TARVEX_AVX512]] bool checkLookup64(const unsigned char* s, std::size_t n) {
    const __m512i openAtEnd = _mm512_load_si512(kOpenAtEnd64);
    const __m512i top = const64(kTopBit);
    const __m512i lowestLead = _mm512_set1_epi8(static_cast<char>(0xC2));
    const __m512i leadsOfTwo = _mm512_set1_epi8(0xDF - 0xC2 + 1);
    const __m512i firstLead = _mm512_set1_epi8(static_cast<char>(0xC0));
    __m512i prev = _mm512_setzero_si512(), faults = _mm512_setzero_si512();
    // Whether the block before was ASCII or took the short test, and if so whether it ended with a
    // lead (its continuation is the next block's first byte).
    bool simple = true;
    std::uint64_t carry = 0;
    std::size_t i = 0;
    for (; n - i >= 64; i += 64) {
        const __m512i cur = _mm512_loadu_si512(s + i);
        const __mmask64 high = _mm512_test_epi8_mask(cur, top);
        if (high == 0) {
            faults = _mm512_or_si512(faults, _mm512_subs_epu8(prev, openAtEnd));
            simple = true;
            carry = 0;
        } else {
            const __mmask64 leads = _mm512_cmplt_epu8_mask(_mm512_sub_epi8(cur, lowestLead), leadsOfTwo);
            const __mmask64 continuations = _mm512_cmplt_epu8_mask(cur, firstLead) & high;
            if (simple && (leads | continuations) == high && continuations == ((leads << 1) | carry)) {
                carry = leads >> 63;
            } else {
                faults = _mm512_or_si512(faults, faults64(prev, cur));
                simple = false;
            }
        }
        prev = cur;
    }
    if (i < n) {
        const __mmask64 left = (std::uint64_t{1} << (n - i)) - 1;
        faults = _mm512_or_si512(faults, faults64(prev, _mm512_maskz_loadu_epi8(left, s + i)));
    } else {
        faults = _mm512_or_si512(faults, _mm512_subs_epu8(prev, openAtEnd));
    }
    return _mm512_test_epi8_mask(faults, faults) == 0;
}
#undef TARVEX_AVX512
#endif

using Check = bool (*)(const unsigned char*, std::size_t);

Check checkOn(utf8::Path path) {
    switch (path) {
#if TARVEX_UTF8_LOOKUP
        case utf8::Path::avx512:
            return checkLookup64;
        case utf8::Path::avx2:
            return checkLookup32;
        case utf8::Path::ssse3:
            return checkLookup16;
#endif
#if defined(__SSE2__)
        case utf8::Path::sse2:
            return checkPairBlocks;
#endif
        default:
            return checkWords;
    }
}

utf8::Path bestPath() {
    for (const auto path : {utf8::Path::avx512, utf8::Path::avx2, utf8::Path::ssse3, utf8::Path::sse2})
        if (utf8::available(path)) return path;
    return utf8::Path::portable;
}

bool chooseAndCheck(const unsigned char* s, std::size_t n);

// The check of texts of 16 bytes or more that are not all ASCII, chosen at the first such text.
std::atomic<Check> blockCheck{chooseAndCheck};

bool chooseAndCheck(const unsigned char* s, std::size_t n) {
    const Check best = checkOn(bestPath());
    blockCheck.store(best, std::memory_order_relaxed);
    return best(s, n);
}

#if defined(__SSE2__)
// Apart from the ASCII check, so that that stays small: it runs for every text of a reply and
// saves and restores no registers.
[[gnu::noinline]] bool checkNotAscii(const unsigned char* s, std::size_t n) {
    return blockCheck.load(std::memory_order_relaxed)(s, n);
}
#endif

// A text under 16 bytes that is not all ASCII, or a longer one without SSE2.
[[gnu::noinline]] bool checkShort(const unsigned char* s, std::size_t n) {
    return checkWords(s, n);
}

// Inlined into both entry points, so that the codec's check is one call.
inline bool validUtf8(const unsigned char* s, std::size_t n) {
#if defined(__SSE2__)
    if (n >= 16) {
        // Most texts are all ASCII: for those, or-ing their blocks together is the whole check.
        // Up to 64 bytes (most ids, keys and lines) the blocks are two or four, overlapping.
        const auto block = [s](std::size_t at) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + at));
        };
        __m128i seen = _mm_or_si128(block(0), block(n - 16));
        if (n > 32) {
            seen = _mm_or_si128(seen, _mm_or_si128(block(16), block(n - 32)));
            for (std::size_t at = 32; at + 32 < n; at += 16) seen = _mm_or_si128(seen, block(at));
        }
        return _mm_movemask_epi8(seen) == 0 || checkNotAscii(s, n);
    }
#else
    if (n >= 16) return checkShort(s, n);
#endif
    // Under 16 bytes: two words, overlapping, hold every byte.
    std::uint64_t high;
    if (n >= 8)
        high = load<std::uint64_t>(s) | load<std::uint64_t>(s + n - 8);
    else if (n >= 4)
        high = load<std::uint32_t>(s) | load<std::uint32_t>(s + n - 4);
    else
        high = n == 0 ? 0 : s[0] | s[n / 2] | s[n - 1];
    return (high & kHighBits) == 0 || checkShort(s, n);
}

[[noreturn, gnu::cold, gnu::noinline]] void throwNotUtf8() {
    throw WireError("text is not valid UTF-8");
}

}  // namespace

bool utf8::available(Path path) {
    switch (path) {
        case Path::portable:
            return true;
        case Path::sse2:
#if defined(__SSE2__)
            return true;
#else
            return false;
#endif
        case Path::ssse3:
        case Path::avx2:
        case Path::avx512:
#if TARVEX_UTF8_LOOKUP
            __builtin_cpu_init();
            if (path == Path::avx512)
                return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
            return path == Path::avx2 ? __builtin_cpu_supports("avx2") : __builtin_cpu_supports("ssse3");
#else
            return false;
#endif
    }
    return false;
}

bool utf8::check(Path path, const unsigned char* data, std::size_t size) {
    if (path == Path::portable || size < 16) return checkWords(data, size);
    return checkOn(path)(data, size);
}

bool isValidUtf8(const unsigned char* s, std::size_t n) {
    return validUtf8(s, n);
}

void checkUtf8(std::string_view text) {
    if (!validUtf8(reinterpret_cast<const unsigned char*>(text.data()), text.size())) [[unlikely]]
        throwNotUtf8();
}

void checkUtf8Run(std::string_view texts) {
    const auto* s = reinterpret_cast<const unsigned char*>(texts.data());
    const std::size_t n = texts.size();
#if defined(__SSE2__)
    // The block checks take ASCII blocks quickly themselves; a run of many texts is seldom all
    // ASCII, so a first pass that looks for that alone would mostly be lost.
    const bool valid = n >= 16 ? checkNotAscii(s, n) : validUtf8(s, n);
#else
    const bool valid = validUtf8(s, n);
#endif
    if (!valid) [[unlikely]]
        throwNotUtf8();
}

}  // namespace tarvex::wire
