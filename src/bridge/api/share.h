#pragma once
// Large files shared by link.

#include <optional>
#include <string>

#include "api_function.h"
#include "tarvex/wire/ops/share.h"

namespace tarvex::api {

// The operations whose free function sends the family's fixed values itself are written out
// below; every other one is generated. An operation added to the family must be listed here.
#define TARVEX_SHARE_FREE_ShareCancel(M, Family, name, Name) M(Family, name, Name)
#define TARVEX_SHARE_FREE_ShareCreateFromFile(M, Family, name, Name) M(Family, name, Name)
#define TARVEX_SHARE_FREE_ShareDecodeLink(M, Family, name, Name) M(Family, name, Name)
#define TARVEX_SHARE_FREE_ShareKeepAndSeed(M, Family, name, Name) M(Family, name, Name)
#define TARVEX_SHARE_FREE_ShareList(M, Family, name, Name) M(Family, name, Name)
#define TARVEX_SHARE_FREE_ShareOpenLink(M, Family, name, Name) M(Family, name, Name)
#define TARVEX_SHARE_FREE_ShareSetSeeding(M, Family, name, Name) M(Family, name, Name)
#define TARVEX_SHARE_FREE_ShareStartDownload(M, Family, name, Name) M(Family, name, Name)
#define TARVEX_SHARE_FREE_ShareRemove(M, Family, name, Name)
#define TARVEX_SHARE_FREE_ShareStartFromRef(M, Family, name, Name)

#define TARVEX_OPERATION(number, family, Family, name, Name, kind, Error, ...) \
    TARVEX_SHARE_FREE_##Name(TARVEX_FREE_FUNCTION, Family, name, Name)
// clang-format off
#include "tarvex/wire/definition_macros.h"
#include "share.def"
#include "tarvex/wire/definition_macros_end.h"
// clang-format on

// Removes the share from the core's list; the file on disk stays (the flag is always false).
ApiResult<wire::ops::ShareRemove> shareRemove(std::string rootHash);

// Downloads from a file message's share reference: the third text is always empty and the
// context always "channel".
ApiResult<wire::ops::ShareStartFromRef> shareStartFromRef(std::string rootHash, std::string shareKeyHex,
                                                          bool isVideo,
                                                          std::optional<std::string> serverId = std::nullopt);

}  // namespace tarvex::api
