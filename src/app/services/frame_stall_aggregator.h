#pragma once
// Reports single frames that took longer than 100 ms, at most one line per 5 s; the stalls held
// back meanwhile are summed up once per minute.

#include <QtGlobal>

#include "report_sink.h"

namespace tarvex {

class FrameStallAggregator {
  public:
    static constexpr qint64 kStallThresholdMs = 100;
    static constexpr qint64 kReportIntervalMs = 5000;
    static constexpr qint64 kSummaryWindowMs = 60000;
    static constexpr int kWarmUpFrames = 30;

    explicit FrameStallAggregator(ReportSink sink) : _sink(std::move(sink)) {}

    void onFrame(qint64 totalMs, qint64 nowMs);

  private:
    ReportSink _sink;
    bool _started = false;
    int _warmUpLeft = 0;
    qint64 _lastReport = 0;
    qint64 _windowStart = 0;
    qint64 _suppressed = 0;
    qint64 _worstSuppressed = 0;
};

}  // namespace tarvex
