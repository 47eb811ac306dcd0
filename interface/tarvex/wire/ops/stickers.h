#pragma once
// The descriptors of the stickers family's operations.

#include "tarvex/wire/operation_kinds.h"

namespace tarvex::wire::ops {

#include "tarvex/wire/ops/descriptor_macros.h"
#include "tarvex/wire/definition_macros.h"
#include "stickers.def"
#include "tarvex/wire/definition_macros_end.h"

#include "tarvex/wire/ops/field_table_macros.h"
#include "tarvex/wire/definition_macros.h"
#include "stickers.def"
#include "tarvex/wire/definition_macros_end.h"

}  // namespace tarvex::wire::ops
