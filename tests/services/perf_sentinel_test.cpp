/*
 * Checks four performance reporters that write text lines to a sink and hold back repeats. The
 * frame and slow-call reporters are given the time with each call, so the tests choose exact
 * moments and need no waiting.
 */
#include <gtest/gtest.h>

#include <QStringList>

#include "app/services/frame_census.h"
#include "app/services/frame_schedule_probe.h"
#include "app/services/frame_stall_aggregator.h"
#include "app/services/slow_call_log.h"
#include "qstring_printer.h"

namespace tarvex {
namespace perf_sentinel_test {

struct Lines {
    QStringList lines;
    // The sink keeps a pointer to this object, which must therefore outlive every reporter still
    // using it.
    ReportSink sink() {
        return [this](const QString& line) { lines << line; };
    }
};

// Feeds the warm-up frames that every aggregator ignores, ending at `now`.
void warmUp(FrameStallAggregator& frames, qint64 now) {
    // At 500 ms each frame is far over the threshold, so one that was wrongly counted would show
    // up as a line.
    for (int i = 0; i < FrameStallAggregator::kWarmUpFrames; ++i) frames.onFrame(500, now);
}

TEST(FrameStallAggregator, ReportsOnlyFramesOverTheThresholdAfterTheWarmUp) {
    Lines out;
    FrameStallAggregator frames(out.sink());
    warmUp(frames, 1000);
    EXPECT_TRUE(out.lines.isEmpty());
    frames.onFrame(100, 1000);
    frames.onFrame(101, 1001);
    EXPECT_EQ(out.lines, QStringList{"[SENTINEL] frame 101ms"});
}

TEST(FrameStallAggregator, StallsWithinFiveSecondsAreSummedInTheMinuteLine) {
    Lines out;
    FrameStallAggregator frames(out.sink());
    warmUp(frames, 0);
    frames.onFrame(200, 1000);
    frames.onFrame(300, 5999);  // 4999 ms later: held back
    frames.onFrame(150, 6000);  // 5000 ms after the last report: reported
    // Too short to be a stall itself, yet its time brings out the summary of the one held back at
    // 5999.
    frames.onFrame(10, 60000);  // closes the summary window
    EXPECT_EQ(out.lines, (QStringList{"[SENTINEL] frame 200ms", "[SENTINEL] frame 150ms",
                                      "[SENTINEL] frames suppressed=1 worst=300ms"}));
}

TEST(FrameCensus, ReportsRateAndMeansOncePerWindow) {
    Lines out;
    FrameCensus census(out.sink());
    for (int i = 0; i < 299; ++i) census.onFrame(2000, 4000, 1000 + i);
    // The 300th frame comes 10000 ms after the first, giving 30.0 fps. Times are in microseconds:
    // (299 × 4000 + 9000) / 300 is about 4017, printed as 4.02ms.
    census.onFrame(2000, 9000, 11000);
    EXPECT_EQ(out.lines,
              QStringList{"[SENTINEL] frames fps=30.0 n=300 build=2.00ms raster=4.02ms worstRaster=9.0ms"});
    census.onFrame(1, 1, 12000);
    EXPECT_EQ(out.lines.size(), 1);
}

TEST(SlowCallLog, ReportsFirstSlowCallAndCountsTheHeldBackOnes) {
    Lines out;
    SlowCallLog log(out.sink());
    // One below the 50 ms limit, so nothing is written or counted. The 70 ms call comes 1000 ms
    // after a report and is held back; the call at 5010, 5000 ms after it, carries its count and
    // worst time.
    log.report("stopCapture", 49, 0);
    log.report("stopCapture", 50, 10);
    log.report("stopCapture", 70, 1010);
    log.report("startRecording", 60, 1020);  // names are limited separately
    log.report("stopCapture", 55, 5010);
    EXPECT_EQ(out.lines,
              (QStringList{"[SENTINEL] channel stopCapture 50ms", "[SENTINEL] channel startRecording 60ms",
                           "[SENTINEL] channel stopCapture 55ms (+1 suppressed, worst 70ms)"}));
}

TEST(FrameScheduleProbe, BurstReportsTheMostFrequentCallersThenStops) {
    Lines out;
    auto& probe = FrameScheduleProbe::ensureInitialized();
    probe.beginRecording(out.sink());
    // Every third of the 150 frames is a timer tick, 50 against 100 paints. Filling the burst also
    // ends the recording, so the shared probe stops before `out` goes away.
    for (int i = 0; i < FrameScheduleProbe::kBurstFrames; ++i)
        probe.capture(i % 3 == 0 ? "timer | tick" : "paint");
    EXPECT_FALSE(probe.isActive());
    EXPECT_EQ(out.lines, (QStringList{"[SENTINEL] scheduleFrame callers, top 2 of 2 distinct:",
                                      "[SENTINEL] scheduleFrame x100: paint",
                                      "[SENTINEL] scheduleFrame x50: timer | tick"}));
    EXPECT_FALSE(FrameScheduleProbe::currentStackSignature().isEmpty());
}

}  // namespace perf_sentinel_test
}  // namespace tarvex
