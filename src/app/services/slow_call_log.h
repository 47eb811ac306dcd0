#pragma once
// Reports calls into the media engine that took 50 ms or more, at most one line per call name per
// 5 s; the next line of a name counts the calls held back since its last one.

#include <QHash>
#include <QString>

#include "report_sink.h"

namespace tarvex {

class SlowCallLog {
  public:
    static constexpr qint64 kThresholdMs = 50;
    static constexpr qint64 kReportIntervalMs = 5000;

    explicit SlowCallLog(ReportSink sink) : _sink(std::move(sink)) {}

    void report(const QString& name, qint64 elapsedMs, qint64 nowMs);

  private:
    struct Entry {
        qint64 lastReport = -(qint64(1) << 48);  // far in the past: the first slow call is always reported
        qint64 suppressed = 0;
        qint64 worst = 0;
    };

    ReportSink _sink;
    QHash<QString, Entry> _entries;
};

}  // namespace tarvex
