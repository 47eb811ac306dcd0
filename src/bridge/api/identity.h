#pragma once
// The identity, its keys, recovery phrase and safety numbers.

#include "core_api_access.h"

namespace tarvex::api {

#define TARVEX_OPERATION(number, family, Family, name, Name, kind, Error, ...) \
    TARVEX_FREE_FUNCTION(Family, name, Name)
#include "tarvex/wire/definition_macros.h"
#include "identity.def"
#include "tarvex/wire/definition_macros_end.h"

// Always with the flag set.
inline ApiResult<wire::ops::EnablePasswordProtection> enablePasswordProtection(std::string password) {
    return coreApi().coreApiIdentityEnablePasswordProtection({std::move(password), true});
}

}  // namespace tarvex::api
