#pragma once
// A frame-rate census: every 10 s of drawing, one line with the frame rate and the mean build and
// raster times.

#include <QtGlobal>

#include "report_sink.h"

namespace tarvex {

class FrameCensus {
  public:
    static constexpr qint64 kWindowMs = 10000;

    explicit FrameCensus(ReportSink sink) : _sink(std::move(sink)) {}

    void onFrame(qint64 buildUs, qint64 rasterUs, qint64 nowMs);

  private:
    ReportSink _sink;
    qint64 _windowStart = 0;  // 0: no window yet
    qint64 _frames = 0;
    qint64 _buildSum = 0;
    qint64 _rasterSum = 0;
    qint64 _worstRaster = 0;
};

}  // namespace tarvex
