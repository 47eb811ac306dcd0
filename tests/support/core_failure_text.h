#pragma once
// The text of the CoreFailure a call inside the core library throws, or "no error" when it
// succeeds; for tests that call the core's pieces directly rather than through the bridge.

#include <functional>
#include <string>

#include "core_failure.h"

namespace tarvex::testing {

inline std::string failureOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const corelib::CoreFailure& e) {
        return e.what();
    }
    return "no error";
}

}  // namespace tarvex::testing
