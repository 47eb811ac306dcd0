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
// sleeps between events: `done` is checked after each batch of events and on a tick.
// (processEvents with a time limit drops WaitForMoreEvents and spins; without one it waits.)
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs = 10000) {
    QDeadlineTimer deadline(timeoutMs);
    QTimer tick;
    tick.start(timeoutMs > 0 ? std::min(timeoutMs, kWaitTickMs) : kWaitTickMs);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    return true;
}

}  // namespace tarvex::testing
