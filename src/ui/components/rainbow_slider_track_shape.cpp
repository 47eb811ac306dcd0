/*
 * Paints the hue slider's track as a rounded bar with a horizontal gradient through the hues.
 * paint takes its bar from preferredRect, so code that asks for the rectangle gets the one that is
 * painted.
 */
#include "rainbow_slider_track_shape.h"

#include <QLinearGradient>
#include <QPainter>

#include "theme/contrast.h"

namespace tarvex {

QRectF RainbowSliderTrackShape::preferredRect(const QRectF& box, std::optional<double> trackHeight,
                                              const QPointF& origin) {
    // Only the size of `box` counts; the position comes from `origin`. A 200 x 40 box at the zero
    // origin gives left 8, top (40 - 14) / 2 = 13, width 184 and height 14.
    const double h = trackHeight.value_or(kDefaultTrackHeight);
    const double top = origin.y() + (box.height() - h) / 2.0;
    return QRectF(origin.x() + 8, top, box.width() - 16, h);
}

void RainbowSliderTrackShape::paint(QPainter& painter, const QRectF& box, std::optional<double> trackHeight,
                                    const QPointF& origin) {
    const QRectF r = preferredRect(box, trackHeight, origin);
    QLinearGradient gradient(r.topLeft(), r.topRight());
    // Stops lie 30 degrees apart: i = 3 puts hue 90 at 0.25, and i = 12 puts hue 360, red again,
    // at the end. Blending directly between distant hues would skip those in between.
    for (int i = 0; i <= 12; ++i) gradient.setColorAt(i / 12.0, colorFromHsl(30.0 * i, 0.85, 0.5));
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(gradient);
    painter.drawRoundedRect(r, 7, 7);
    painter.restore();
}

}  // namespace tarvex
