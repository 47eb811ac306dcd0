/*
 * Turns the operation list into one default body per operation, each passing its wire type to a
 * shared template that picks how to fail by the operation's kind.
 */
#include "fake_core_api.h"

#include <stdexcept>
#include <string>

#include "bridge/core_errors.h"

namespace tarvex::testing {
namespace {

template <typename Op>
ApiResult<Op> notFaked() {
    const std::string text = "not faked: " + std::string(Op::kName);
    if constexpr (Op::kKind == wire::Kind::async) {
        // The text comes in as a parameter because the coroutine frame copies it, while a capture
        // would die with this temporary lambda.
        return [](std::string message) -> QCoro::Task<typename Op::Result> {
            throw CoreError(message);
            co_return typename Op::Result{};
        }(text);
    } else {
        throw CoreError(text);
    }
}

}  // namespace

#define TARVEX_OPERATION(number, family, Family, name, Name, kind, Error, ...)             \
    ApiResult<wire::ops::Name> FakeCoreApi::coreApi##Family##Name(wire::ops::Name::Args) { \
        return notFaked<wire::ops::Name>();                                                \
    }
#include "tarvex/wire/definition_macros.h"
#include "operations.def"
#include "tarvex/wire/definition_macros_end.h"

}  // namespace tarvex::testing
