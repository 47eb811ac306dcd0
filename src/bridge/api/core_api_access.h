#pragma once
// What the family source files of the typed operations share: the initialised bridge's `CoreApi`
// and the definitions of its methods and of the free functions.

#include "../core_api.h"
#include "../core_bridge.h"
#include "api_function.h"

namespace tarvex::api {

// The typed surface of the initialised bridge; throws the not-initialised error otherwise.
inline CoreApi& coreApi() {
    return CoreBridge::instance().api();
}

}  // namespace tarvex::api

// Defines CoreApiImpl's method for one operation; each family's source file expands it over its
// own definition file, so the call machinery is instantiated one family per translation unit.
#define TARVEX_API_METHOD(Family, Name)                                                \
    ::tarvex::ApiResult<::tarvex::wire::ops::Name> CoreApiImpl::coreApi##Family##Name( \
        ::tarvex::wire::ops::Name::Args args) {                                        \
        return _handler.call<::tarvex::wire::ops::Name>(std::move(args));              \
    }

// Defines the free function of one operation that takes its argument list.
#define TARVEX_FREE_FUNCTION_BODY(Family, name, Name)                                                \
    ::tarvex::ApiResult<::tarvex::wire::ops::Name> api::name(::tarvex::wire::ops::Name::Args args) { \
        return api::coreApi().coreApi##Family##Name(std::move(args));                                \
    }
