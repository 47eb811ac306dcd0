#pragma once
// One descriptor per core operation, expanded from operations.def: its number, family, name,
// kind, whether it has an error type, its result type and its argument list.

#include <string_view>

#include "tarvex/wire/network_event.h"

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

namespace ops {

#define TARVEX_OPERATION(number, family, Family_, name, Name, kind, Error, ...) \
    struct Name {                                                               \
        static constexpr std::int32_t kNumber = number;                         \
        static constexpr Family kFamily = Family::family;                       \
        static constexpr std::string_view kName = #name;                        \
        static constexpr Kind kKind = Kind::kind;                               \
        static constexpr bool kHasError = !std::is_same_v<Error, NoError>;      \
        using Result = __VA_ARGS__;                                             \
        struct Args {
#define TARVEX_ARG(name, ...) __VA_ARGS__ name{};
#define TARVEX_END_OPERATION \
    }                        \
    ;                        \
    }                        \
    ;
#include "tarvex/wire/definition_macros.h"
#include "operations.def"
#include "tarvex/wire/definition_macros_end.h"

#define TARVEX_OPERATION(number, family, Family_, name, Name, kind, Error, ...) \
    template <typename Self = Name::Args>                                       \
    constexpr auto fieldsOf(Name::Args*) {                                      \
        return std::tuple {
#define TARVEX_ARG(name, ...) Field<Self, __VA_ARGS__>{#name, &Self::name},
#define TARVEX_END_OPERATION \
    }                        \
    ;                        \
    }
#include "tarvex/wire/definition_macros.h"
#include "operations.def"
#include "tarvex/wire/definition_macros_end.h"

}  // namespace ops

template <typename Op>
concept Operation = requires {
    Op::kNumber;
    typename Op::Result;
    typename Op::Args;
};

}  // namespace tarvex::wire
