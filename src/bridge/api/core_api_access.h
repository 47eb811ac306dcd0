#pragma once

#include "../core_api.h"
#include "../core_bridge.h"

namespace tarvex::api {

// The typed surface of the initialised bridge; throws the not-initialised error otherwise.
inline CoreApi& coreApi() {
    return CoreBridge::instance().api();
}

// Operations whose free function is written by hand, because it sends fixed values of its own:
// the generic positional form would otherwise take fewer arguments and leave them at zero.
template <typename Op>
inline constexpr bool kHandWritten = false;
template <>
inline constexpr bool kHandWritten<wire::ops::EnablePasswordProtection> = true;
template <>
inline constexpr bool kHandWritten<wire::ops::ResolveLinkCode> = true;
template <>
inline constexpr bool kHandWritten<wire::ops::StartFetchNode> = true;

}  // namespace tarvex::api

// Declares the free function of one operation: positional arguments in wire order, or one
// braced argument list with designated names (`{.password = ...}`); named arguments left out
// stay absent.
#define TARVEX_FREE_FUNCTION(Family, name, Name)                                                           \
    template <typename... A>                                                                               \
    requires(!::tarvex::api::kHandWritten<::tarvex::wire::ops::Name>)::tarvex::ApiResult<                  \
        ::tarvex::wire::ops::Name>                                                                         \
    name(A&&... args) {                                                                                    \
        return coreApi().coreApi##Family##Name(::tarvex::wire::ops::Name::Args{std::forward<A>(args)...}); \
    }                                                                                                      \
    inline ::tarvex::ApiResult<::tarvex::wire::ops::Name> name(::tarvex::wire::ops::Name::Args args) {     \
        return coreApi().coreApi##Family##Name(std::move(args));                                           \
    }

// Defines CoreApiImpl's method for one operation; each family's source file expands it over its
// own definition file, so the call machinery is instantiated one family per translation unit.
#define TARVEX_API_METHOD(Family, Name)                                                \
    ::tarvex::ApiResult<::tarvex::wire::ops::Name> CoreApiImpl::coreApi##Family##Name( \
        ::tarvex::wire::ops::Name::Args args) {                                        \
        return _handler.call<::tarvex::wire::ops::Name>(std::move(args));              \
    }
