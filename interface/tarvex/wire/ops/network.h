#pragma once
// The descriptors of the network family's operations; its event stream carries `NetworkEvent`s.

#include "tarvex/wire/operation_kinds.h"
#include "tarvex/wire/network_event.h"

namespace tarvex::wire::ops {

#include "tarvex/wire/ops/descriptor_macros.h"
#include "tarvex/wire/definition_macros.h"
#include "network.def"
#include "tarvex/wire/definition_macros_end.h"

#include "tarvex/wire/ops/field_table_macros.h"
#include "tarvex/wire/definition_macros.h"
#include "network.def"
#include "tarvex/wire/definition_macros_end.h"

}  // namespace tarvex::wire::ops
