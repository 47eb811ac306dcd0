#include "identity/password_hash_cost.h"

#include <cstdlib>
#include <string_view>

namespace tarvex::corelib {

PasswordHashCost passwordHashCostForNewFiles() {
    const char* level = std::getenv("TARVEX_PASSWORD_HASH_COST");
    if (level && std::string_view(level) == "interactive") return kInteractivePasswordHashCost;
    return kProductionPasswordHashCost;
}

bool acceptablePasswordHashCost(const PasswordHashCost& cost) {
    return cost.opsLimit >= kInteractivePasswordHashCost.opsLimit &&
           cost.opsLimit <= crypto_pwhash_argon2id_OPSLIMIT_SENSITIVE &&
           cost.memLimit >= kInteractivePasswordHashCost.memLimit &&
           cost.memLimit <= crypto_pwhash_argon2id_MEMLIMIT_SENSITIVE;
}

}  // namespace tarvex::corelib
