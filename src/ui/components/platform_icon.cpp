/*
 * Picks a painted mark or a kit glyph from a platform key at construction, then draws it in the
 * largest square centred in the widget. A painted mark leaves `_glyph` empty and a glyph leaves
 * `_mark` at its default, so paintEvent only has to test `_glyph` to choose the path. The painted
 * marks take their measures as fractions of the box's shortest side, so they keep their
 * proportions at any size.
 */
#include "platform_icon.h"

#include <QPainter>
#include <QPainterPath>

#include "short_peer_id_suffix.h"
#include "theme/kit_scale.h"

namespace tarvex {

namespace {

void paintWindows(QPainter& p, const QRectF& box, double s) {
    // `t` is the side of one pane, what is left after two margins and the gap. For s = 100: m = 6,
    // gap = 9, t = (100 - 12 - 9) / 2 = 39.5, so the panes start at 6 and 54.5 and the last one
    // ends at 94, one margin short of the edge.
    const double m = 0.06 * s, gap = 0.09 * s;
    const double t = (s - 2 * m - gap) / 2;
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j)
            p.drawRect(QRectF(box.left() + m + i * (t + gap), box.top() + m + j * (t + gap), t, t));
}

// The disc with two curved strokes cut out of it, drawn in a layer so the cut shows what is behind.
void paintXbox(QPainter& p, const QRectF& box, double s, const QColor& color) {
    // The layer is sized in device pixels: a 12 x 12 box at a ratio of 2 gives 24 x 24. Setting
    // the same ratio on the layer lets the code below go on measuring in logical units, and makes
    // drawImage put it down at its logical size.
    QImage layer(box.size().toSize() * p.device()->devicePixelRatioF(), QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(p.device()->devicePixelRatioF());
    layer.fill(Qt::transparent);
    {
        // The inner scope ends this painter before the layer is drawn onto `p`.
        QPainter l(&layer);
        l.setRenderHint(QPainter::Antialiasing);
        // `q` puts the stroke ends 0.2852 * s from the centre on each axis, about 0.403 * s along
        // the diagonal. The round cap adds half the pen, 0.07 * s, which reaches just past the
        // disc's radius of 0.46 * s, so the cuts open through the rim. `k` lifts the control
        // points above the centre, which bows both strokes upwards.
        const double c = s / 2, q = 0.62 * 0.46 * s, k = 0.1 * s;
        l.setPen(Qt::NoPen);
        l.setBrush(color);
        l.drawEllipse(QPointF(c, c), 0.46 * s, 0.46 * s);
        // Clear erases whatever the pen covers, so the pen's colour does not matter. Done on `p`
        // directly it would also erase what lies behind the icon.
        l.setCompositionMode(QPainter::CompositionMode_Clear);
        l.setBrush(Qt::NoBrush);
        l.setPen(QPen(Qt::black, 0.14 * s, Qt::SolidLine, Qt::RoundCap));
        QPainterPath first(QPointF(c - q, c - q));
        first.quadTo(QPointF(c + k, c - k), QPointF(c + q, c + q));
        QPainterPath second(QPointF(c + q, c - q));
        second.quadTo(QPointF(c - k, c - k), QPointF(c - q, c + q));
        l.drawPath(first);
        l.drawPath(second);
    }
    p.drawImage(box.topLeft(), layer);
}

void paintSwitch(QPainter& p, const QRectF& box, double s, const QColor& color) {
    // The widths add up across the box: 0.08 margin, 0.38 left half, 0.08 gap, 0.38 right half,
    // which leaves 0.08 on the right.
    const double w = 0.38 * s, top = 0.06 * s, h = 0.88 * s, d = 0.08 * s, r = 0.24 * s, stroke = 0.1 * s;
    const double dot = 0.075 * s;
    // A half with its outer corners rounded and its inner ones square.
    const auto half = [&](const QRectF& rect, bool roundLeft) {
        QPainterPath path;
        path.addRoundedRect(rect, r, r);
        QRectF square = rect;
        if (roundLeft)
            square.setLeft(rect.center().x());
        else
            square.setRight(rect.center().x());
        // Uniting the rounded shape with a plain rectangle over its inner side fills in the two
        // rounded corners there and leaves the outer two as they are.
        QPainterPath inner;
        inner.addRect(square);
        return path.united(inner);
    };
    const QPointF o = box.topLeft();
    const QRectF left(o.x() + d, o.y() + top, w, h);
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(color, stroke));
    // The pen is centred on its path, so the outline is inset by half a stroke to keep its outer
    // edge on `left`, level with the filled half.
    p.drawPath(half(left.adjusted(stroke / 2, stroke / 2, -stroke / 2, -stroke / 2), true));
    p.setPen(Qt::NoPen);
    p.setBrush(color);
    p.drawEllipse(QPointF(o.x() + d + 0.52 * w, o.y() + 0.32 * s), dot, dot);
    // The filled right half with its dot cut out.
    const QRectF right(o.x() + d + w + 0.08 * s, o.y() + top, w, h);
    QPainterPath filled = half(right, false);
    QPainterPath hole;
    hole.addEllipse(QPointF(right.left() + 0.52 * w, o.y() + 0.62 * s), dot, dot);
    // Subtracting the dot from the path leaves it unpainted, so the background shows through
    // without a layer.
    p.drawPath(filled.subtracted(hole));
}

}  // namespace

PlatformIcon::PlatformIcon(const QString& platformKey, double size, const QColor& color, QWidget* parent)
    : QWidget(parent), _size(size), _color(color) {
    // Keys are compared exactly, case included; one that matches nothing falls through to the
    // gamepad glyph.
    if (platformKey == QLatin1String("pc"))
        _mark = PlatformMark::windows;
    else if (platformKey == QLatin1String("xbox"))
        _mark = PlatformMark::xbox;
    else if (platformKey == QLatin1String("nintendo"))
        _mark = PlatformMark::nintendo;
    else if (platformKey == QLatin1String("linux"))
        _glyph = KitIcon::platformLinux;
    else if (platformKey == QLatin1String("playstation"))
        _glyph = KitIcon::platformPlaystation;
    else if (platformKey == QLatin1String("android"))
        _glyph = KitIcon::platformAndroid;
    else if (platformKey == QLatin1String("mac") || platformKey == QLatin1String("ios"))
        _glyph = KitIcon::platformApple;
    else
        _glyph = KitIcon::gamepad;
    setAccessibleName(platformLabel(platformKey));
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void PlatformIcon::setColor(const QColor& color) {
    if (color == _color) return;
    _color = color;
    update();
}

// With the fixed size policy from the constructor, a layout gives the widget this scaled square
// and does not stretch it.
QSize PlatformIcon::sizeHint() const {
    const int side = KitScale::ipx(_size);
    return QSize(side, side);
}

void PlatformIcon::paintMark(QPainter& painter, PlatformMark mark, const QRectF& box, const QColor& color) {
    // The marks are laid out from the box's top left corner, so a box that is not square keeps its
    // spare room on the right or at the bottom. paintEvent passes a square one.
    const double s = std::min(box.width(), box.height());
    // The helpers change pen and brush, so the caller's painter state is put back at the end.
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(color);
    switch (mark) {
        case PlatformMark::windows:
            paintWindows(painter, box, s);
            break;
        case PlatformMark::xbox:
            paintXbox(painter, box, s, color);
            break;
        case PlatformMark::nintendo:
            paintSwitch(painter, box, s, color);
            break;
        // Nothing is drawn here for a glyph: the enum does not say which glyph it is, only
        // `_glyph` does.
        case PlatformMark::glyph:
            break;
    }
    painter.restore();
}

void PlatformIcon::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const double side = std::min(width(), height());
    // A 20 x 12 widget gives a side of 12 and a box starting at x = 4, y = 0.
    const QRectF box((width() - side) / 2, (height() - side) / 2, side, side);
    if (_glyph)
        paintKitIcon(p, *_glyph, box, _color);
    else
        paintMark(p, _mark, box, _color);
}

}  // namespace tarvex

#include "moc_platform_icon.cpp"
