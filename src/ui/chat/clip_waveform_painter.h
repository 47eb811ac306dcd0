#pragma once
// A clip drawn as a row of peak bars: each peak owns an equal slot and is drawn as a rounded bar
// 60 % of the slot wide, 90 % of the height times the peak, centred; bars whose slot centre lies
// in the selection take the selected colour. Over the bars the ringtone clip editor tints its
// selection, draws its two handles and the play position (`ClipWaveformPainter`); the audio
// message card uses the bars alone, with the played part selected.

#include <QColor>
#include <QRectF>
#include <QSizeF>
#include <optional>
#include <vector>

class QPainter;

namespace tarvex {

struct ClipBar {
    QRectF rect;
    bool selected = false;
    bool operator==(const ClipBar&) const = default;
};

// The bars of `peaks` in an area, selected when the slot centre lies within startX..endX.
std::vector<ClipBar> clipWaveformBars(const std::vector<double>& peaks, QSizeF area, double startX,
                                      double endX);
void paintClipBars(QPainter& painter, const std::vector<ClipBar>& bars, const QColor& selected,
                   const QColor& other, QPointF origin = {});

struct ClipWaveformPainter {
    std::vector<double> peaks;
    double totalSeconds = 0;
    double startSeconds = 0;
    double endSeconds = 0;
    std::optional<double> positionSeconds;
    QColor selectedColor;
    QColor otherColor;

    // Nothing while the total length is not above 0.
    void paint(QPainter& painter, QSizeF area) const;
    // The selection, the play position and the total are compared; peaks and colours are not.
    bool shouldRepaint(const ClipWaveformPainter& previous) const;
};

}  // namespace tarvex
