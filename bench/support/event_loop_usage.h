#pragma once
// The user-interface thread's share of one core, and the process's, over a stretch of Qt's event
// loop (for the benchmarks of windows).

#include <QEventLoop>
#include <QTimer>

#include "process_usage.h"

namespace tarvex::bench {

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
