#pragma once

#include <chrono>
#include <cstdint>

namespace tarvex::corelib {

// Milliseconds since the epoch by the wall clock: the time records carry and peers compare.
inline std::int64_t nowMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

}  // namespace tarvex::corelib
