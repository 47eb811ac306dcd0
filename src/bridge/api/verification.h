#pragma once
// Message proofs and contact verification.

#include "core_api_access.h"

namespace tarvex::api {

#define TARVEX_OPERATION(number, family, Family, name, Name, kind, Error, ...) \
    TARVEX_FREE_FUNCTION(Family, name, Name)
#include "tarvex/wire/definition_macros.h"
#include "tarvex/wire/definition_macros_end.h"
#include "verification.def"

}  // namespace tarvex::api
