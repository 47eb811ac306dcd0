#pragma once
// Field probe for slow frames and slow calls into the media engine; every line it writes begins
// with logs::sentinel() and goes to the core's debug log. Frame timings come from an application-wide
// event filter that times each window's update request: build is the time until the window's
// first paint event, raster the painting itself.

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <qcoro/qcorotask.h>

#include "frame_census.h"
#include "frame_stall_aggregator.h"
#include "report_sink.h"
#include "slow_call_log.h"
#include "tarvex/log_area.h"

namespace tarvex {

class PerfSentinel : public QObject {
  public:
    struct FrameTiming {
        qint64 buildStartUs = 0;
        qint64 buildFinishUs = 0;
        qint64 rasterStartUs = 0;
        qint64 rasterFinishUs = 0;
    };

    static PerfSentinel& instance();

    // Starts the reporters and the frame timing; a second call does nothing.
    void init(ReportSink sink = &PerfSentinel::emitLine);
    bool isInitialised() const { return _initialised; }

    // For the media engine's method-call wrapper: report a call that took `elapsedMs`.
    void onSlowCall(const QString& method, qint64 elapsedMs);
    // The hook the media engine layer installs; none until `init` ran.
    std::function<void(const QString&, qint64)> slowCallHook();

    // Runs one media engine call, times it and reports it when slow; the result or failure is
    // passed on unchanged.
    template <typename T>
    QCoro::Task<T> timedChannelCall(QString method, QCoro::Task<T> call) {
        QElapsedTimer timer;
        timer.start();
        try {
            if constexpr (std::is_void_v<T>) {
                co_await std::move(call);
                reportElapsed(method, timer.elapsed());
                co_return;
            } else {
                T result = co_await std::move(call);
                reportElapsed(method, timer.elapsed());
                co_return result;
            }
        } catch (...) {
            reportElapsed(method, timer.elapsed());
            throw;
        }
    }

    void onFrameTimings(const std::vector<FrameTiming>& timings);

    static void emitLine(const QString& line);
    static qint64 nowMs();

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void reportElapsed(const QString& method, qint64 elapsedMs);

    bool _initialised = false;
    std::unique_ptr<FrameStallAggregator> _frames;
    std::unique_ptr<FrameCensus> _census;
    std::unique_ptr<SlowCallLog> _slowCalls;
    // The update request being timed, and when its first paint arrived.
    QObject* _timedWindow = nullptr;
    qint64 _frameStartUs = 0;
    qint64 _firstPaintUs = 0;
};

}  // namespace tarvex
