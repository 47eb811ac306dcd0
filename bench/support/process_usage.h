#pragma once
// What a benchmark reads of its own process: CPU seconds spent so far (user and system), those of
// the calling thread, and context switches; and the user-interface thread's share over a stretch
// of its event loop.

#include <sys/resource.h>
#include <time.h>

#include <QEventLoop>
#include <QTimer>

namespace tarvex::bench {

inline double cpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

inline double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// Voluntary and involuntary context switches of the process so far.
inline long contextSwitches() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_nvcsw + usage.ru_nivcsw;
}

// Runs the event loop for `ms`.
inline void runEventLoopFor(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

struct EventLoopUsage {
    double threadPercent;  // of one core, the calling (user-interface) thread
    double processPercent;
    double switchesPerSecond;
};

// The calling thread's and the process's CPU over `seconds` of the event loop.
inline EventLoopUsage measureEventLoop(int seconds) {
    const double thread0 = threadCpuSeconds(), process0 = cpuSeconds();
    const long switches0 = contextSwitches();
    runEventLoopFor(seconds * 1000);
    return {100.0 * (threadCpuSeconds() - thread0) / seconds, 100.0 * (cpuSeconds() - process0) / seconds,
            double(contextSwitches() - switches0) / seconds};
}

}  // namespace tarvex::bench
