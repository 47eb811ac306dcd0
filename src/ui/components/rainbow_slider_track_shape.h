#pragma once
// The track under the accent hue slider: the whole hue circle, red at both ends.

#include <QPointF>
#include <QRectF>
#include <optional>

class QPainter;

namespace tarvex {

class RainbowSliderTrackShape {
  public:
    static constexpr double kDefaultTrackHeight = 14;

    // The track inside a slider box: 8 in from each side, centred vertically.
    static QRectF preferredRect(const QRectF& sliderBox, std::optional<double> trackHeight = std::nullopt,
                                const QPointF& origin = QPointF());
    static void paint(QPainter& painter, const QRectF& sliderBox,
                      std::optional<double> trackHeight = std::nullopt, const QPointF& origin = QPointF());
};

}  // namespace tarvex
