/*
 * Each frame passes the warm-up, then the stall check, then the summary check. A stall inside the
 * report interval only raises the suppressed counters, which the summary prints and clears.
 */
#include "frame_stall_aggregator.h"
#include "tarvex/log_area.h"

#include <algorithm>

namespace tarvex {

void FrameStallAggregator::onFrame(qint64 totalMs, qint64 nowMs) {
    if (!_started) {
        _started = true;
        _warmUpLeft = kWarmUpFrames;
        _windowStart = nowMs;
        _lastReport = nowMs - kReportIntervalMs;  // the first stall after the warm-up is reported at once
    }
    // The first frames build shaders and caches; their length says nothing.
    if (_warmUpLeft > 0) {
        --_warmUpLeft;
        return;
    }
    // Exactly 100 ms is not a stall. With a report at 0 ms, a stall at 3000 is held back and one
    // at 5000 gets its own line.
    if (totalMs > kStallThresholdMs) {
        if (nowMs - _lastReport < kReportIntervalMs) {
            ++_suppressed;
            _worstSuppressed = std::max(_worstSuppressed, totalMs);
        } else {
            _lastReport = nowMs;
            if (_sink) _sink(logs::sentinel(u"frame ") + QString::number(totalMs) + "ms");
        }
    }
    // Time is checked only when a frame arrives, so an idle application delays the summary.
    if (nowMs - _windowStart >= kSummaryWindowMs) {
        if (_suppressed > 0) {
            if (_sink) {
                _sink(logs::sentinel(u"frames suppressed=") + QString::number(_suppressed) +
                      " worst=" + QString::number(_worstSuppressed) + "ms");
            }
            _suppressed = 0;
            _worstSuppressed = 0;
        }
        _windowStart = nowMs;
    }
}

}  // namespace tarvex
