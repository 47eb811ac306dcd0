/*
 * Defines the share family's API methods and free functions, which all go through the one core API
 * object. Most bodies are generated from the operation list; two are written by hand because they
 * fill in fixed arguments.
 */
#include "share.h"

#include "core_api_access.h"

namespace tarvex {

// ShareRemove and ShareStartFromRef still get their API method here, but their TARVEX_SHARE_FREE_
// macro expands to nothing, so the bodies below stay the only definitions.
#define TARVEX_OPERATION(number, family, Family, name, Name, kind, Error, ...) \
    TARVEX_API_METHOD(Family, Name) TARVEX_SHARE_FREE_##Name(TARVEX_FREE_FUNCTION_BODY, Family, name, Name)
#include "tarvex/wire/definition_macros.h"
#include "share.def"
#include "tarvex/wire/definition_macros_end.h"

ApiResult<wire::ops::ShareRemove> api::shareRemove(std::string rootHash) {
    return api::coreApi().coreApiShareShareRemove({std::move(rootHash), false});
}

ApiResult<wire::ops::ShareStartFromRef> api::shareStartFromRef(std::string rootHash, std::string shareKeyHex,
                                                               bool isVideo,
                                                               std::optional<std::string> serverId) {
    // Arguments are matched by position: swapping two of these strings would still compile.
    return api::coreApi().coreApiShareShareStartFromRef({std::move(rootHash), std::move(shareKeyHex),
                                                         std::string(), isVideo, std::move(serverId),
                                                         std::string("channel")});
}

}  // namespace tarvex
