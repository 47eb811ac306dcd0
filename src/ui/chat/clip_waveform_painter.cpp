/*
 * Turns waveform peaks into bars and paints them with a selected range and an optional position
 * line. clipWaveformBars() computes the geometry from 0, 0 and paintClipBars() shifts and draws
 * it; ClipWaveformPainter::paint() converts seconds to pixels and lays tint, range edges and
 * position line over the bars.
 */
#include "clip_waveform_painter.h"

#include <QPainter>
#include <algorithm>

namespace tarvex {

// Each peak gets an equal slot: a bar of 60 % with a 20 % gap on either side. With 40 peaks across
// 200 pixels a slot is 5 wide and the first bar runs from 1 to 4; a peak of 0.5 in a height of 40
// is 18 high. A bar counts as selected when its centre lies in the range, ends included.
std::vector<ClipBar> clipWaveformBars(const std::vector<double>& peaks, QSizeF area, double startX,
                                      double endX) {
    std::vector<ClipBar> bars;
    if (peaks.empty()) return bars;
    const double slot = area.width() / double(peaks.size());
    bars.reserve(peaks.size());
    for (std::size_t i = 0; i < peaks.size(); ++i) {
        const double height = 0.9 * area.height() * peaks[i];
        const double centre = double(i) * slot + slot / 2;
        bars.push_back(
            {QRectF(double(i) * slot + 0.2 * slot, area.height() / 2 - height / 2, 0.6 * slot, height),
             centre >= startX && centre <= endX});
    }
    return bars;
}

void paintClipBars(QPainter& painter, const std::vector<ClipBar>& bars, const QColor& selected,
                   const QColor& other, QPointF origin) {
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (const ClipBar& bar : bars) {
        painter.setBrush(bar.selected ? selected : other);
        painter.drawRoundedRect(bar.rect.translated(origin), 1.5, 1.5);
    }
    painter.restore();
}

void ClipWaveformPainter::paint(QPainter& painter, QSizeF area) const {
    // The negated test turns away NaN as well as zero and negative lengths, none of which the
    // divisions below could use.
    if (!(totalSeconds > 0)) return;
    const double w = area.width();
    const double h = area.height();
    const double startX = startSeconds / totalSeconds * w;
    const double endX = endSeconds / totalSeconds * w;
    paintClipBars(painter, clipWaveformBars(peaks, area, startX, endX), selectedColor, otherColor);
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QColor tint = selectedColor;
    tint.setAlphaF(0.12f);
    painter.fillRect(QRectF(startX, 0, endX - startX, h), tint);
    painter.setPen(QPen(selectedColor, 2.5, Qt::SolidLine, Qt::RoundCap));
    painter.drawLine(QPointF(startX, 4), QPointF(startX, h - 4));
    painter.drawLine(QPointF(endX, 4), QPointF(endX, h - 4));
    if (positionSeconds) {
        // A position outside the clip is drawn at the nearer end: 12 s in a 10 s clip lands at the
        // right edge.
        const double x = std::clamp(*positionSeconds, 0.0, totalSeconds) / totalSeconds * w;
        QColor line(Qt::white);
        line.setAlphaF(0.8f);
        painter.setPen(QPen(line, 1.5));
        painter.drawLine(QPointF(x, 0), QPointF(x, h));
    }
    painter.restore();
}

bool ClipWaveformPainter::shouldRepaint(const ClipWaveformPainter& previous) const {
    return startSeconds != previous.startSeconds || endSeconds != previous.endSeconds ||
           positionSeconds != previous.positionSeconds || totalSeconds != previous.totalSeconds;
}

}  // namespace tarvex
