/*
 * Holds one entry per call name, so a busy name never silences another, and hands finished lines
 * to the sink.
 */
#include "slow_call_log.h"
#include "tarvex/log_area.h"

#include <algorithm>

namespace tarvex {

void SlowCallLog::report(const QString& name, qint64 elapsedMs, qint64 nowMs) {
    if (elapsedMs < kThresholdMs) return;
    Entry& entry = _entries[name];
    if (nowMs - entry.lastReport < kReportIntervalMs) {
        ++entry.suppressed;
        entry.worst = std::max(entry.worst, elapsedMs);
        return;
    }
    QString line = logs::sentinel(u"channel ") + name + " " + QString::number(elapsedMs) + "ms";
    if (entry.suppressed > 0) {
        line += " (+" + QString::number(entry.suppressed) + " suppressed, worst " +
                QString::number(entry.worst) + "ms)";
    }
    if (_sink) _sink(line);
    // Held-back calls leave this time alone: slow calls at 0, 3000 and 5000 ms give lines at 0 and
    // 5000.
    entry.lastReport = nowMs;
    entry.suppressed = 0;
    entry.worst = 0;
}

}  // namespace tarvex
