/*
 * Frames add to running sums until a frame arrives at least kWindowMs after the window began; that
 * frame is still counted, triggers the report line and opens the next window.
 */
#include "frame_census.h"
#include "tarvex/log_area.h"

#include <algorithm>

namespace tarvex {

void FrameCensus::onFrame(qint64 buildUs, qint64 rasterUs, qint64 nowMs) {
    if (_windowStart == 0) _windowStart = nowMs;
    ++_frames;
    _buildSum += buildUs;
    _rasterSum += rasterUs;
    _worstRaster = std::max(_worstRaster, rasterUs);
    const qint64 span = nowMs - _windowStart;
    if (span < kWindowMs) return;
    // The span is at least kWindowMs here, so the division is sound: 600 frames over 10000 ms give
    // 60.0. Sums are in microseconds and printed in milliseconds.
    const double fps = double(_frames) * 1000.0 / double(span);
    const double build = double(_buildSum) / double(_frames) / 1000.0;
    const double raster = double(_rasterSum) / double(_frames) / 1000.0;
    const double worst = double(_worstRaster) / 1000.0;
    if (_sink) {
        _sink(logs::sentinel(u"frames fps=") + QString::number(fps, 'f', 1) +
              " n=" + QString::number(_frames) + " build=" + QString::number(build, 'f', 2) + "ms raster=" +
              QString::number(raster, 'f', 2) + "ms worstRaster=" + QString::number(worst, 'f', 1) + "ms");
    }
    _windowStart = nowMs;
    _frames = 0;
    _buildSum = 0;
    _rasterSum = 0;
    _worstRaster = 0;
}

}  // namespace tarvex
