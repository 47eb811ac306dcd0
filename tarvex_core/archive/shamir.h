#pragma once
// Shamir secret sharing over GF(256) (the field of AES, x^8 + x^4 + x^3 + x + 1): a secret is
// split byte by byte into `total` shares with x = 1..total, of which any `threshold` give the
// secret back and fewer give nothing about it.

#include <cstdint>
#include <functional>
#include <span>
#include <vector>

namespace tarvex::corelib::shamir {

struct Share {
    std::uint8_t x = 0;
    std::vector<std::uint8_t> y;
};

// `coefficients` fills the random coefficients of every byte's polynomial ((threshold - 1) *
// secret size bytes). Throws CoreFailure unless 2 <= threshold <= total <= 255.
std::vector<Share> split(std::span<const std::uint8_t> secret, unsigned threshold, unsigned total,
                         const std::function<void(std::span<std::uint8_t>)>& coefficients);

// Interpolates at x = 0. With fewer shares than the threshold the result is unrelated to the
// secret; callers check it against a digest. Throws CoreFailure for repeated or zero x, or
// shares of different lengths.
std::vector<std::uint8_t> combine(std::span<const Share> shares);

}  // namespace tarvex::corelib::shamir
