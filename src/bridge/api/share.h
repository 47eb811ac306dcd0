#pragma once
// Large files shared by link.

#include <optional>
#include <string>

#include "core_api_access.h"

namespace tarvex::api {

// The operations whose free function sends the family's fixed values itself are written out
// below; every other one is generated. An operation added to the family must be listed here.
#define TARVEX_SHARE_FREE_ShareCancel(Family, name, Name) TARVEX_FREE_FUNCTION(Family, name, Name)
#define TARVEX_SHARE_FREE_ShareCreateFromFile(Family, name, Name) TARVEX_FREE_FUNCTION(Family, name, Name)
#define TARVEX_SHARE_FREE_ShareDecodeLink(Family, name, Name) TARVEX_FREE_FUNCTION(Family, name, Name)
#define TARVEX_SHARE_FREE_ShareKeepAndSeed(Family, name, Name) TARVEX_FREE_FUNCTION(Family, name, Name)
#define TARVEX_SHARE_FREE_ShareList(Family, name, Name) TARVEX_FREE_FUNCTION(Family, name, Name)
#define TARVEX_SHARE_FREE_ShareOpenLink(Family, name, Name) TARVEX_FREE_FUNCTION(Family, name, Name)
#define TARVEX_SHARE_FREE_ShareSetSeeding(Family, name, Name) TARVEX_FREE_FUNCTION(Family, name, Name)
#define TARVEX_SHARE_FREE_ShareStartDownload(Family, name, Name) TARVEX_FREE_FUNCTION(Family, name, Name)
#define TARVEX_SHARE_FREE_ShareRemove(Family, name, Name)
#define TARVEX_SHARE_FREE_ShareStartFromRef(Family, name, Name)

#define TARVEX_OPERATION(number, family, Family, name, Name, kind, Error, ...) \
    TARVEX_SHARE_FREE_##Name(Family, name, Name)
// clang-format off
#include "tarvex/wire/definition_macros.h"
#include "share.def"
#include "tarvex/wire/definition_macros_end.h"
// clang-format on

// Removes the share from the core's list; the file on disk stays (the flag is always false).
inline ApiResult<wire::ops::ShareRemove> shareRemove(std::string rootHash) {
    return coreApi().coreApiShareShareRemove({std::move(rootHash), false});
}

// Downloads from a file message's share reference: the third text is always empty and the
// context always "channel".
inline ApiResult<wire::ops::ShareStartFromRef> shareStartFromRef(
    std::string rootHash, std::string shareKeyHex, bool isVideo,
    std::optional<std::string> serverId = std::nullopt) {
    return coreApi().coreApiShareShareStartFromRef({std::move(rootHash), std::move(shareKeyHex),
                                                    std::string(), isVideo, std::move(serverId),
                                                    std::string("channel")});
}

}  // namespace tarvex::api
