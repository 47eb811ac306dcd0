/*
 * Defines the network family's methods and free functions from network.def, then two overloads
 * that supply fixed values themselves.
 */
#include "network.h"

#include "core_api_access.h"

namespace tarvex {

#define TARVEX_OPERATION(number, family, Family, name, Name, kind, Error, ...) \
    TARVEX_API_METHOD(Family, Name) TARVEX_FREE_FUNCTION_BODY(Family, name, Name)
#include "tarvex/wire/definition_macros.h"
#include "network.def"
#include "tarvex/wire/definition_macros_end.h"

// The braces fill Args by position, so reordering its fields would silently change which ones the
// two false values set.
ApiResult<wire::ops::ResolveLinkCode> api::resolveLinkCode(std::string code) {
    return api::coreApi().coreApiNetworkResolveLinkCode({std::move(code), false, false});
}

ApiResult<wire::ops::StartFetchNode> api::startFetchNode(std::string target,
                                                         std::optional<std::string> serverRoom) {
    return api::coreApi().coreApiNetworkStartFetchNode({std::move(target), 12, std::move(serverRoom)});
}

}  // namespace tarvex
