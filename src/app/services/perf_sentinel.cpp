/*
 * Times window updates and engine calls and hands the figures to three reporters built on the same
 * sink. Frames enter through eventFilter(), which times one update request at a time and passes it
 * to onFrameTimings(); calls enter through the hook or timedChannelCall() and end in onSlowCall().
 * Until init() has run there are no reporters, and both paths drop what they get.
 */
#include "perf_sentinel.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QEvent>
#include <QWidget>
#include <chrono>

namespace tarvex {

namespace {

qint64 steadyUs() {
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace

PerfSentinel& PerfSentinel::instance() {
    static PerfSentinel sentinel;
    return sentinel;
}

void PerfSentinel::init(ReportSink sink) {
    if (_initialised) return;
    _initialised = true;
    _frames = std::make_unique<FrameStallAggregator>(sink);
    _census = std::make_unique<FrameCensus>(sink);
    _slowCalls = std::make_unique<SlowCallLog>(sink);
    if (auto* app = QCoreApplication::instance()) app->installEventFilter(this);
}

void PerfSentinel::emitLine(const QString& line) {
    sendToCoreLog(line);
}

qint64 PerfSentinel::nowMs() {
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count() / 1000;
}

void PerfSentinel::onSlowCall(const QString& method, qint64 elapsedMs) {
    if (_slowCalls) _slowCalls->report(method, elapsedMs, nowMs());
}

std::function<void(const QString&, qint64)> PerfSentinel::slowCallHook() {
    if (!_initialised) return nullptr;
    // The hook holds a bare `this`, so it must not outlive the object.
    return [this](const QString& method, qint64 elapsedMs) { onSlowCall(method, elapsedMs); };
}

void PerfSentinel::reportElapsed(const QString& method, qint64 elapsedMs) {
    if (_initialised) onSlowCall(method, elapsedMs);
}

void PerfSentinel::onFrameTimings(const std::vector<FrameTiming>& timings) {
    if (!_initialised) return;
    const qint64 now = nowMs();
    for (const FrameTiming& timing : timings) {
        const qint64 build = timing.buildFinishUs - timing.buildStartUs;
        const qint64 raster = timing.rasterFinishUs - timing.rasterStartUs;
        // Adds the parts before dividing so that fractions are not cut off twice: 900 us and 900
        // us give 1 ms, not 0.
        _frames->onFrame((build + raster) / 1000, now);
        _census->onFrame(build, raster, now);
    }
}

bool PerfSentinel::eventFilter(QObject* watched, QEvent* event) {
    // Zero means no paint has come yet, so the first paint during a timed request ends the build
    // part, whichever object receives it.
    if (event->type() == QEvent::Paint && _timedWindow && _firstPaintUs == 0) {
        _firstPaintUs = steadyUs();
        return false;
    }
    if (event->type() != QEvent::UpdateRequest || !watched->isWindowType() || _timedWindow) return false;
    // Deliver the request here, inside the filter, so its whole handling can be timed; the
    // re-entrant delivery passes this filter because a window is being timed.
    _timedWindow = watched;
    _frameStartUs = steadyUs();
    _firstPaintUs = 0;
    QCoreApplication::sendEvent(watched, event);
    const qint64 endUs = steadyUs();
    // Without a paint the whole span counts as build and raster is 0.
    const qint64 paintUs = _firstPaintUs == 0 ? endUs : _firstPaintUs;
    _timedWindow = nullptr;
    onFrameTimings({FrameTiming{_frameStartUs, paintUs, paintUs, endUs}});
    // Already delivered above; returning false would make Qt deliver it a second time.
    return true;
}

}  // namespace tarvex
