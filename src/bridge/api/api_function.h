#pragma once
// What every family header of the typed operations shares: the free function each operation gets.
// A family header needs only its own operations' descriptors and this; the call machinery and the
// whole `CoreApi` stay in the family's source file.

#include <utility>

#include "bridge/api_result.h"

namespace tarvex::api {

// Operations whose free function is written by hand, because it sends fixed values of its own:
// the generic positional form would otherwise take fewer arguments and leave them at zero. The
// family header that writes one specialises this before its operations are expanded.
template <typename Op>
inline constexpr bool kHandWritten = false;

}  // namespace tarvex::api

// Declares the free function of one operation: positional arguments in wire order, or one
// braced argument list with designated names (`{.password = ...}`); named arguments left out
// stay absent. The function taking the argument list is defined in the family's source file.
#define TARVEX_FREE_FUNCTION(Family, name, Name)                                               \
    ::tarvex::ApiResult<::tarvex::wire::ops::Name> name(::tarvex::wire::ops::Name::Args args); \
    template <typename... A>                                                                   \
    requires(!::tarvex::api::kHandWritten<::tarvex::wire::ops::Name>)::tarvex::ApiResult<      \
        ::tarvex::wire::ops::Name>                                                             \
    name(A&&... args) {                                                                        \
        return name(::tarvex::wire::ops::Name::Args{std::forward<A>(args)...});                \
    }
