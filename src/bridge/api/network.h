#pragma once
// The node, messaging, profiles, friends, devices, media signalling, transport and relay settings.

#include "api_function.h"
#include "bridge/core_stream_sink.h"
#include "tarvex/wire/ops/network.h"

namespace tarvex::api {

template <>
inline constexpr bool kHandWritten<wire::ops::ResolveLinkCode> = true;
template <>
inline constexpr bool kHandWritten<wire::ops::StartFetchNode> = true;

#define TARVEX_OPERATION(number, family, Family, name, Name, kind, Error, ...) \
    TARVEX_FREE_FUNCTION(Family, name, Name)
#include "tarvex/wire/definition_macros.h"
#include "network.def"
#include "tarvex/wire/definition_macros_end.h"

// The code as typed (upper case), with both flags clear.
ApiResult<wire::ops::ResolveLinkCode> resolveLinkCode(std::string code);

// A woken run's fetch always asks for 12.
ApiResult<wire::ops::StartFetchNode> startFetchNode(std::string target,
                                                    std::optional<std::string> serverRoom = std::nullopt);

}  // namespace tarvex::api

// The event stream's items, under the names the application uses.
namespace tarvex {

using wire::NetworkEvent;
using wire::NetworkEventRef;
#define TARVEX_EVENT(tag, Name, factory) using wire::NetworkEvent_##Name;
#include "tarvex/wire/definition_macros.h"
#include "events.def"
#include "tarvex/wire/definition_macros_end.h"

}  // namespace tarvex
