#pragma once
// What every operation descriptor shares: its kind, its family and the concept the call machinery
// and the core's dispatch table test. The descriptors themselves are in `ops/<family>.h`, one header
// per family, so a file that calls one family parses only that family's operations.

#include <cstdint>
#include <string_view>
#include <type_traits>

#include "tarvex/wire/records.h"

namespace tarvex::wire {

enum class Kind { async, sync, stream };

enum class Family {
    network,
    crdt,
    storage,
    stickers,
    emotes,
    identity,
    conference,
    gifs,
    share,
    verification,
    twitch,
    archive,
    showcase,
    updater,
    simple,
    screen_audio,
};

template <typename Op>
concept Operation = requires {
    Op::kNumber;
    typename Op::Result;
    typename Op::Args;
};

}  // namespace tarvex::wire
