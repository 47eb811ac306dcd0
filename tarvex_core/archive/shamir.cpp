/*
 * Splits a secret into shares and rebuilds it, treating each byte position as its own polynomial
 * over GF(256) whose constant term is the secret byte. split evaluates the polynomials at x = 1 to
 * total; combine interpolates them back at 0. Both rest on mul, with xor as addition and
 * subtraction.
 */
#include "archive/shamir.h"

#include <set>

#include "core_failure.h"

namespace tarvex::corelib::shamir {

namespace {

// Shift-and-add multiplication with xor for addition. For 3 * 7 it combines 3, 6 and 12, giving 9.
std::uint8_t mul(std::uint8_t a, std::uint8_t b) {
    std::uint8_t product = 0;
    while (b) {
        if (b & 1) product ^= a;
        const bool carry = a & 0x80;
        a = static_cast<std::uint8_t>(a << 1);
        // Reduces by the field's polynomial when the shift drops the top bit: 0x80 doubled becomes
        // 0x1b.
        if (carry) a ^= 0x1b;
        b >>= 1;
    }
    return product;
}

std::uint8_t inverse(std::uint8_t a) {
    // a^254 = a^-1 in GF(256).
    std::uint8_t result = 1;
    // For 0 this gives 0, which is no inverse; combine avoids that case by refusing repeated x.
    for (int i = 0; i < 254; ++i) result = mul(result, a);
    return result;
}

}  // namespace

std::vector<Share> split(std::span<const std::uint8_t> secret, unsigned threshold, unsigned total,
                         const std::function<void(std::span<std::uint8_t>)>& coefficients) {
    // An x of 256 would wrap to 0 in a byte, and the share at 0 is the secret itself.
    if (threshold < 2 || threshold > total || total > 255) throw CoreFailure("invalid shard threshold");
    std::vector<std::uint8_t> coeff((threshold - 1) * secret.size());
    coefficients(coeff);
    std::vector<Share> shares(total);
    for (unsigned i = 0; i < total; ++i) {
        shares[i].x = static_cast<std::uint8_t>(i + 1);
        shares[i].y.resize(secret.size());
        for (std::size_t b = 0; b < secret.size(); ++b) {
            // Horner: ((a_{k-1} x + a_{k-2}) x + ...) x + secret.
            std::uint8_t y = 0;
            // The coefficient of x^c for byte b sits at (c - 1) * size + b. With threshold 2,
            // secret byte 5 and coefficient 3, x = 1 gives 3 ^ 5 = 6 and x = 2 gives 6 ^ 5 = 3.
            for (unsigned c = threshold - 1; c >= 1; --c)
                y = mul(y, shares[i].x) ^ coeff[(c - 1) * secret.size() + b];
            shares[i].y[b] = mul(y, shares[i].x) ^ secret[b];
        }
    }
    return shares;
}

std::vector<std::uint8_t> combine(std::span<const Share> shares) {
    if (shares.empty()) throw CoreFailure("no shards to combine");
    std::set<std::uint8_t> xs;
    for (const auto& s : shares) {
        // Two equal x would make a factor of the denominator zero.
        if (s.x == 0 || !xs.insert(s.x).second) throw CoreFailure("the shards repeat or are not numbered");
        if (s.y.size() != shares.front().y.size()) throw CoreFailure("the shards differ in length");
    }
    std::vector<std::uint8_t> secret(shares.front().y.size(), 0);
    for (std::size_t i = 0; i < shares.size(); ++i) {
        // Lagrange basis at 0: prod x_j / (x_j - x_i); subtraction is xor.
        std::uint8_t numerator = 1, denominator = 1;
        for (std::size_t j = 0; j < shares.size(); ++j) {
            if (i == j) continue;
            numerator = mul(numerator, shares[j].x);
            denominator = mul(denominator, shares[j].x ^ shares[i].x);
        }
        const std::uint8_t basis = mul(numerator, inverse(denominator));
        // Shares (1, 6) and (2, 3) have bases 0xf7 and 0xf6, and the two products xor to 5.
        for (std::size_t b = 0; b < secret.size(); ++b) secret[b] ^= mul(shares[i].y[b], basis);
    }
    return secret;
}

}  // namespace tarvex::corelib::shamir
