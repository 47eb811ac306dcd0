/*
 * Picks the Argon2id cost for new files, checks a cost against fixed bounds, and turns a password
 * into a key at a given cost.
 */
#include "identity/password_hash_cost.h"

#include <cstdlib>
#include <string_view>

#include "core_failure.h"

namespace tarvex::corelib {

PasswordHashCost passwordHashCostForNewFiles() {
    const char* level = std::getenv("TARVEX_PASSWORD_HASH_COST");
    if (level && std::string_view(level) == "interactive") return kInteractivePasswordHashCost;
    return kProductionPasswordHashCost;
}

// Both limits must lie in range, ends included: 3 passes over 32 MiB are refused because the
// memory is below the 64 MiB floor, although the passes suffice.
bool acceptablePasswordHashCost(const PasswordHashCost& cost) {
    return cost.opsLimit >= kInteractivePasswordHashCost.opsLimit &&
           cost.opsLimit <= crypto_pwhash_argon2id_OPSLIMIT_SENSITIVE &&
           cost.memLimit >= kInteractivePasswordHashCost.memLimit &&
           cost.memLimit <= crypto_pwhash_argon2id_MEMLIMIT_SENSITIVE;
}

SecretBytes passwordKey(std::string_view password, const std::uint8_t* salt, const PasswordHashCost& cost) {
    SecretBytes key(crypto_aead_xchacha20poly1305_ietf_KEYBYTES);
    if (crypto_pwhash(key.data(), key.size(), password.data(), password.size(), salt, cost.opsLimit,
                      cost.memLimit, crypto_pwhash_ALG_ARGON2ID13) != 0) {
        throw CoreFailure("cannot derive the key from the password: not enough memory");
    }
    return key;
}

}  // namespace tarvex::corelib
