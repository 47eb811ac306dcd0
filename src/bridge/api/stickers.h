#pragma once
// Sticker packs and the sticker catalogue.

#include "api_function.h"
#include "tarvex/wire/ops/stickers.h"

namespace tarvex::api {

#define TARVEX_OPERATION(number, family, Family, name, Name, kind, Error, ...) \
    TARVEX_FREE_FUNCTION(Family, name, Name)
#include "tarvex/wire/definition_macros.h"
#include "stickers.def"
#include "tarvex/wire/definition_macros_end.h"

}  // namespace tarvex::api
