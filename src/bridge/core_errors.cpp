/*
 * Renders the calling thread's stack, up to 48 frames, as numbered text lines.
 */
#include "core_errors.h"

#include <execinfo.h>

#include <cstdlib>
#include <memory>

namespace tarvex {

std::string currentStackTrace() {
    void* frames[48];
    const int count = backtrace(frames, 48);
    std::unique_ptr<char*, decltype(&std::free)> symbols(backtrace_symbols(frames, count), &std::free);
    std::string trace;
    // Frame 0 is this function, so #0 names its caller; null symbols give an empty trace.
    for (int i = 1; i < count && symbols; ++i) {
        trace += "#" + std::to_string(i - 1) + " " + symbols.get()[i] + "\n";
    }
    return trace;
}

}  // namespace tarvex
