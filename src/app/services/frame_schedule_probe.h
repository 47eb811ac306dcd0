#pragma once
// Finds out who keeps asking for new frames while the application should be idle: 20 s after the
// burst is started it records the call stacks of the next 150 frame requests and reports the three
// most frequent callers. Frame requests are the windows' update requests; their stacks are taken
// where the request is delivered, which names the widget code that asked for the repaint.

#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>

#include "report_sink.h"

namespace tarvex {

class FrameScheduleProbe : public QObject {
  public:
    static constexpr int kBurstDelayMs = 20000;
    static constexpr int kBurstFrames = 150;

    // The one probe; created and hooked into the application on first use.
    static FrameScheduleProbe& ensureInitialized();

    void startBurst(ReportSink sink = &sendToCoreLog);
    // One frame request; records its caller while a burst is active.
    void scheduleFrame();
    // Records one caller signature; `scheduleFrame` passes the current stack.
    void capture(const QString& signature);
    // Starts recording at once (what the burst timer does when it fires).
    void beginRecording(ReportSink sink);

    bool isActive() const { return _active; }
    static QString currentStackSignature();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    FrameScheduleProbe();

    bool _active = false;
    int _remaining = 0;
    QHash<QString, int> _counts;
    ReportSink _sink;
    QTimer _burstTimer;
    ReportSink _pendingSink;
};

}  // namespace tarvex
