#pragma once
// The core's encoder of shared-screen sound.

#include "api_function.h"
#include "tarvex/wire/ops/screen_audio.h"

namespace tarvex::api {

#define TARVEX_OPERATION(number, family, Family, name, Name, kind, Error, ...) \
    TARVEX_FREE_FUNCTION(Family, name, Name)
#include "tarvex/wire/definition_macros.h"
#include "screen_audio.def"
#include "tarvex/wire/definition_macros_end.h"

}  // namespace tarvex::api
