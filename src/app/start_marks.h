#pragma once
// Marks through the program's start, for finding where the time to the first frame goes. With
// TARVEX_START_MARKS set, each mark writes to stderr the milliseconds since the moment the variable
// names (a CLOCK_MONOTONIC reading in nanoseconds, taken by whoever started the program) or, when
// it holds no such reading, since the first mark. Without the variable a mark costs one test.

#include <time.h>

#include <cstdio>
#include <cstdlib>

namespace tarvex {

inline void startMark(const char* what) {
    static const char* given = std::getenv("TARVEX_START_MARKS");
    if (!given) return;
    const auto now = [] {
        timespec at{};
        clock_gettime(CLOCK_MONOTONIC, &at);
        return double(at.tv_sec) * 1e3 + double(at.tv_nsec) / 1e6;
    };
    static const double origin = [&] {
        const double named = std::strtod(given, nullptr) / 1e6;
        const double at = now();
        return named > at - 60000 && named <= at ? named : at;
    }();
    std::fprintf(stderr, "[start] %8.1f ms  %s\n", now() - origin, what);
}

}  // namespace tarvex
