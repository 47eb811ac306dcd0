#pragma once
// What a benchmark reads of its own process: CPU seconds spent so far (user and system).

#include <sys/resource.h>

namespace tarvex::bench {

inline double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

}  // namespace tarvex::bench
