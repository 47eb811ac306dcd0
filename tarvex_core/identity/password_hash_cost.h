#pragma once
// The Argon2id cost used to turn a password into the key that seals the identity file.

#include <sodium.h>

#include <cstddef>
#include <string_view>

#include "identity/secret_bytes.h"

namespace tarvex::corelib {

struct PasswordHashCost {
    unsigned long long opsLimit;
    std::size_t memLimit;
};

// What new and re-sealed identity files use: libsodium's "moderate" level (3 passes over
// 256 MiB, around a second on a desktop), which a user waits for once per unlock.
inline constexpr PasswordHashCost kProductionPasswordHashCost{crypto_pwhash_argon2id_OPSLIMIT_MODERATE,
                                                              crypto_pwhash_argon2id_MEMLIMIT_MODERATE};

// libsodium's "interactive" level (2 passes over 64 MiB): the floor. Chosen only when the
// environment sets TARVEX_PASSWORD_HASH_COST=interactive, which the test suites do to stay fast.
inline constexpr PasswordHashCost kInteractivePasswordHashCost{crypto_pwhash_argon2id_OPSLIMIT_INTERACTIVE,
                                                               crypto_pwhash_argon2id_MEMLIMIT_INTERACTIVE};

// The cost for a file being written now.
PasswordHashCost passwordHashCostForNewFiles();

// Whether a file's stored cost is one this core would write or open: at least the interactive
// level (anything lower was not written by us) and at most libsodium's "sensitive" level (so a
// damaged file cannot make the core allocate without bound).
bool acceptablePasswordHashCost(const PasswordHashCost& cost);

// The 32-byte Argon2id key of a password with a 16-byte salt at the given cost; CoreFailure when
// the memory cannot be had.
SecretBytes passwordKey(std::string_view password, const std::uint8_t* salt, const PasswordHashCost& cost);

}  // namespace tarvex::corelib
