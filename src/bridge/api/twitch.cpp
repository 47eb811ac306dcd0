/*
 * Generates both the API method and the free function for each operation listed in the twitch
 * definitions.
 */
#include "twitch.h"

#include "core_api_access.h"

namespace tarvex {

#define TARVEX_OPERATION(number, family, Family, name, Name, kind, Error, ...) \
    TARVEX_API_METHOD(Family, Name) TARVEX_FREE_FUNCTION_BODY(Family, name, Name)
#include "tarvex/wire/definition_macros.h"
#include "twitch.def"
#include "tarvex/wire/definition_macros_end.h"

}  // namespace tarvex
