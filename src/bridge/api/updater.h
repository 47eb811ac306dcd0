#pragma once
// Release documents, the running version, updates and relaunching.

#include "api_function.h"
#include "bridge/core_stream_sink.h"
#include "tarvex/wire/ops/updater.h"

namespace tarvex::api {

#define TARVEX_OPERATION(number, family, Family, name, Name, kind, Error, ...) \
    TARVEX_FREE_FUNCTION(Family, name, Name)
#include "tarvex/wire/definition_macros.h"
#include "updater.def"
#include "tarvex/wire/definition_macros_end.h"

}  // namespace tarvex::api
