#pragma once
// The identity, its keys, recovery phrase and safety numbers.

#include "api_function.h"
#include "tarvex/wire/ops/identity.h"

namespace tarvex::api {

template <>
inline constexpr bool kHandWritten<wire::ops::EnablePasswordProtection> = true;

#define TARVEX_OPERATION(number, family, Family, name, Name, kind, Error, ...) \
    TARVEX_FREE_FUNCTION(Family, name, Name)
#include "tarvex/wire/definition_macros.h"
#include "identity.def"
#include "tarvex/wire/definition_macros_end.h"

// Always with the flag set.
ApiResult<wire::ops::EnablePasswordProtection> enablePasswordProtection(std::string password);

}  // namespace tarvex::api
