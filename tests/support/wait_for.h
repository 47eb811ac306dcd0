#pragma once

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <functional>

namespace tarvex::testing {

// How often a wait wakes with nothing arriving, for conditions another thread changes without posting
// an event to this one.
inline constexpr int kWaitTickMs = 10;

// Handles events until `done` holds or the deadline passes; returns whether it held. The thread
// sleeps until an event arrives (or the tick), then handles what follows it for up to 20 ms before
// `done` is checked again, so what an event sets off (layouts, shows) is done by then.
// (processEvents with a time limit drops WaitForMoreEvents: it handles what is there and never
// sleeps; without one it sleeps until something arrives.)
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
    QDeadlineTimer deadline(timeoutMs);
    QTimer tick;
    tick.start(timeoutMs > 0 ? std::min(timeoutMs, kWaitTickMs) : kWaitTickMs);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

}  // namespace tarvex::testing
