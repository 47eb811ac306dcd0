/*
 * Expands conference.def through one macro, so each operation listed there gets its free function
 * declarations in tarvex::api.
 */
#pragma once
// Conferences: rooms, lobbies and admission.

#include "api_function.h"
#include "tarvex/wire/ops/conference.h"

namespace tarvex::api {

#define TARVEX_OPERATION(number, family, Family, name, Name, kind, Error, ...) \
    TARVEX_FREE_FUNCTION(Family, name, Name)
#include "tarvex/wire/definition_macros.h"
#include "conference.def"
#include "tarvex/wire/definition_macros_end.h"

}  // namespace tarvex::api
