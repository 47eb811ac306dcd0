#pragma once
// The descriptors of the share family's operations.

#include "tarvex/wire/operation_kinds.h"

namespace tarvex::wire::ops {

#include "tarvex/wire/ops/descriptor_macros.h"
#include "tarvex/wire/definition_macros.h"
#include "share.def"
#include "tarvex/wire/definition_macros_end.h"

#include "tarvex/wire/ops/field_table_macros.h"
#include "tarvex/wire/definition_macros.h"
#include "share.def"
#include "tarvex/wire/definition_macros_end.h"

}  // namespace tarvex::wire::ops
