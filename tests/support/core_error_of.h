#pragma once
// The core's error text of a call that is expected to fail, or "no error" when it succeeds; for
// tests that run the real core library through the bridge.

#include <string>

#include "await_task.h"
#include "bridge/core_errors.h"

namespace tarvex::testing {

template <typename Task>
std::string errorOf(Task task) {
    try {
        awaitTask(std::move(task));
    } catch (const CoreError& e) {
        return e.what();
    }
    return "no error";
}

}  // namespace tarvex::testing
