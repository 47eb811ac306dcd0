#pragma once
// The ways the strict UTF-8 check can run, for the tests that hold each one to the same answers.
// The codec itself calls `isValidUtf8` (wire_codec.h), which takes the best way this CPU has.

#include <cstddef>

namespace tarvex::wire::utf8 {

enum class Path {
    portable,  // a byte at a time, after words of 8 that are ASCII
    sse2,      // blocks of 16 of ASCII and two-byte sequences, others a byte at a time
    ssse3,     // blocks of 16 classified by table lookups
    avx2,      // blocks of 32 classified by table lookups
    avx512,    // blocks of 64 classified by table lookups (AVX-512 BW)
};

// Whether this build and CPU can run `path`.
bool available(Path path);

// The check of a text that is not all ASCII, the way `path` takes it (which must be available).
bool check(Path path, const unsigned char* data, std::size_t size);

}  // namespace tarvex::wire::utf8
