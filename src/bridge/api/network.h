#pragma once
// The node, messaging, profiles, friends, devices, media signalling, transport and relay settings.

#include "core_api_access.h"

namespace tarvex::api {

#define TARVEX_OPERATION(number, family, Family, name, Name, kind, Error, ...) \
    TARVEX_FREE_FUNCTION(Family, name, Name)
#include "tarvex/wire/definition_macros.h"
#include "network.def"
#include "tarvex/wire/definition_macros_end.h"

// The code as typed (upper case), with both flags clear.
inline ApiResult<wire::ops::ResolveLinkCode> resolveLinkCode(std::string code) {
    return coreApi().coreApiNetworkResolveLinkCode({std::move(code), false, false});
}

// A woken run's fetch always asks for 12.
inline ApiResult<wire::ops::StartFetchNode> startFetchNode(
    std::string target, std::optional<std::string> serverRoom = std::nullopt) {
    return coreApi().coreApiNetworkStartFetchNode({std::move(target), 12, std::move(serverRoom)});
}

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
