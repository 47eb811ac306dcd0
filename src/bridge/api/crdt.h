#pragma once
// Servers as replicated state: servers, members, channels, layout, access, labels and moderation.

#include "api_function.h"
#include "tarvex/wire/ops/crdt.h"

namespace tarvex::api {

#define TARVEX_OPERATION(number, family, Family, name, Name, kind, Error, ...) \
    TARVEX_FREE_FUNCTION(Family, name, Name)
#include "tarvex/wire/definition_macros.h"
#include "crdt.def"
#include "tarvex/wire/definition_macros_end.h"

}  // namespace tarvex::api
