#pragma once
// The message store, settings store, identity files, backups and storage accounting.

#include "api_function.h"
#include "tarvex/wire/ops/storage.h"

namespace tarvex::api {

#define TARVEX_OPERATION(number, family, Family, name, Name, kind, Error, ...) \
    TARVEX_FREE_FUNCTION(Family, name, Name)
#include "tarvex/wire/definition_macros.h"
#include "storage.def"
#include "tarvex/wire/definition_macros_end.h"

}  // namespace tarvex::api
