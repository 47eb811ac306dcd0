/*
 * An event filter on the application feeds each window's update request to scheduleFrame, which
 * does nothing unless a burst is active. The burst timer leads to beginRecording, which resets the
 * counts, and capture then tallies signatures until the frame budget is used up. The last capture
 * ends the burst and writes the report itself.
 */
#include "frame_schedule_probe.h"
#include "tarvex/log_area.h"

#include <execinfo.h>

#include <QCoreApplication>
#include <QEvent>
#include <QStringList>
#include <algorithm>
#include <cstdlib>
#include <vector>

namespace tarvex {

FrameScheduleProbe::FrameScheduleProbe() {
    _burstTimer.setSingleShot(true);
    connect(&_burstTimer, &QTimer::timeout, this, [this] { beginRecording(_pendingSink); });
    // The constructor runs once, so the application object must exist at the first
    // ensureInitialized call, or the filter is not installed.
    if (auto* app = QCoreApplication::instance()) app->installEventFilter(this);
}

FrameScheduleProbe& FrameScheduleProbe::ensureInitialized() {
    static FrameScheduleProbe probe;
    return probe;
}

void FrameScheduleProbe::startBurst(ReportSink sink) {
    _pendingSink = std::move(sink);
    // Starting a running timer restarts it, so a second call within the delay pushes the burst
    // back and replaces the sink.
    _burstTimer.start(kBurstDelayMs);
}

void FrameScheduleProbe::beginRecording(ReportSink sink) {
    _sink = std::move(sink);
    _counts.clear();
    _remaining = kBurstFrames;
    _active = true;
}

void FrameScheduleProbe::scheduleFrame() {
    if (_active) capture(currentStackSignature());
}

QString FrameScheduleProbe::currentStackSignature() {
    void* frames[16];
    const int depth = backtrace(frames, 16);
    char** symbols = backtrace_symbols(frames, depth);
    QStringList lines;
    if (symbols) {
        for (int i = 0; i < depth; ++i) lines << QString::fromLocal8Bit(symbols[i]);
        // backtrace_symbols allocates one block for the array and its strings, so a single free
        // releases it all.
        std::free(symbols);
    }
    // The first two lines are the probe itself.
    if (lines.size() > 2) lines = lines.mid(2);
    QStringList kept;
    for (const QString& line : lines.mid(0, 10)) {
        const QString trimmed = line.trimmed();
        if (!trimmed.isEmpty()) kept << trimmed;
    }
    return kept.join(" | ");
}

void FrameScheduleProbe::capture(const QString& signature) {
    _counts[signature] += 1;
    if (--_remaining > 0) return;
    // Recording stops before the sink is called, so frames the report itself causes are not
    // recorded.
    _active = false;
    if (!_sink) return;
    std::vector<std::pair<QString, int>> sorted;
    for (auto it = _counts.cbegin(); it != _counts.cend(); ++it) sorted.emplace_back(it.key(), it.value());
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const auto& a, const auto& b) { return a.second > b.second; });
    const int distinct = int(sorted.size());
    const int shown = std::min(distinct, 3);
    _sink(logs::sentinel(u"scheduleFrame callers, top ") + QString::number(shown) + " of " +
          QString::number(distinct) + " distinct:");
    for (int i = 0; i < shown; ++i) {
        _sink(logs::sentinel(u"scheduleFrame x") + QString::number(sorted[i].second) + ": " +
              sorted[i].first);
    }
}

bool FrameScheduleProbe::eventFilter(QObject* watched, QEvent* event) {
    if (_active && event->type() == QEvent::UpdateRequest && watched->isWindowType()) scheduleFrame();
    // False lets the event travel on; returning true would swallow the window's repaint.
    return false;
}

}  // namespace tarvex
