/*
 * Draws small line icons and wraps them in a clickable widget with hover, toggle, inactive and
 * count states. The setters store a state and ask for a repaint; paintEvent() derives the look
 * from those fields, with glyphColor() choosing one colour for both icon and number. sizeHint()
 * and paintEvent() share the same zoom and base size, so a change to one layout has to be made in
 * the other. A click is reported on release.
 */
#include "header_button.h"

#include <QMouseEvent>
#include <QPointer>

#include <QPainter>
#include <cmath>
#include <QPainterPath>
#include "ui/components/hover_recheck.h"

#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/components/kit_icon.h"
#include "ui/components/tarvex_tooltip.h"
#include "ui/components/tarvex_ui_scale.h"

namespace tarvex {

// Shapes are given as fractions of the box, which at() maps to painter coordinates, so a glyph
// scales with its box. Pen, brush and render hint are restored at the end, leaving the caller's
// painter as it was.
void paintHeaderGlyph(QPainter& p, HeaderGlyph glyph, const QRectF& b, const QColor& color) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // The stroke grows with the box but never falls below 1.2: a 16 px box gives about 1.45, a 12
    // px box would give 1.09 and gets 1.2.
    QPen pen(color, std::max(1.2, b.width() / 11));
    pen.setCapStyle(Qt::RoundCap);
    pen.setJoinStyle(Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const double w = b.width(), h = b.height();
    auto at = [&](double x, double y) { return QPointF(b.left() + x * w, b.top() + y * h); };
    switch (glyph) {
        case HeaderGlyph::voiceCall:
        case HeaderGlyph::inCall: {
            QPainterPath path(at(0.22, 0.12));
            path.cubicTo(at(0.05, 0.3), at(0.3, 0.75), at(0.78, 0.9));
            path.lineTo(at(0.9, 0.72));
            path.lineTo(at(0.68, 0.58));
            path.lineTo(at(0.56, 0.68));
            path.cubicTo(at(0.45, 0.6), at(0.38, 0.52), at(0.32, 0.42));
            path.lineTo(at(0.42, 0.3));
            path.closeSubpath();
            // The two call glyphs share one outline; only the ongoing call is filled.
            if (glyph == HeaderGlyph::inCall) p.setBrush(color);
            p.drawPath(path);
            break;
        }
        case HeaderGlyph::videoCall:
            paintKitIcon(p, KitIcon::camera, b, color);
            break;
        case HeaderGlyph::search:
            paintKitIcon(p, KitIcon::search, b, color);
            break;
        case HeaderGlyph::members:
            paintKitIcon(p, KitIcon::people, b, color);
            break;
        case HeaderGlyph::profile:
            p.drawEllipse(QRectF(at(0.34, 0.1), at(0.66, 0.42)));
            // Qt counts arc angles in sixteenths of a degree, counter-clockwise from three
            // o'clock. Only the upper half is drawn, so the shoulders stay inside the box although
            // the rectangle reaches down to 1.2.
            p.drawArc(QRectF(at(0.15, 0.5), at(0.85, 1.2)), 0, 180 * 16);
            break;
        case HeaderGlyph::bellOn:
        case HeaderGlyph::bellOff: {
            QPainterPath bell(at(0.2, 0.72));
            bell.cubicTo(at(0.3, 0.6), at(0.25, 0.15), at(0.5, 0.15));
            bell.cubicTo(at(0.75, 0.15), at(0.7, 0.6), at(0.8, 0.72));
            bell.closeSubpath();
            p.drawPath(bell);
            p.drawLine(at(0.44, 0.86), at(0.56, 0.86));
            if (glyph == HeaderGlyph::bellOff) p.drawLine(at(0.12, 0.12), at(0.88, 0.88));
            break;
        }
        case HeaderGlyph::split:
            p.drawRoundedRect(QRectF(at(0.1, 0.18), at(0.9, 0.82)), 2, 2);
            p.drawLine(at(0.5, 0.18), at(0.5, 0.82));
            break;
        case HeaderGlyph::pin:
            p.drawLine(at(0.5, 0.6), at(0.5, 0.95));
            p.drawLine(at(0.22, 0.6), at(0.78, 0.6));
            p.drawLine(at(0.34, 0.1), at(0.66, 0.1));
            p.drawLine(at(0.38, 0.1), at(0.32, 0.6));
            p.drawLine(at(0.62, 0.1), at(0.68, 0.6));
            break;
        case HeaderGlyph::hash:
            p.drawLine(at(0.38, 0.1), at(0.3, 0.9));
            p.drawLine(at(0.7, 0.1), at(0.62, 0.9));
            p.drawLine(at(0.12, 0.35), at(0.9, 0.35));
            p.drawLine(at(0.1, 0.65), at(0.88, 0.65));
            break;
        case HeaderGlyph::speaker: {
            // The voice channel's mark: a loudspeaker with one sound wave.
            p.drawPolygon(QPolygonF({at(0.1, 0.38), at(0.3, 0.38), at(0.55, 0.14), at(0.55, 0.86),
                                     at(0.3, 0.62), at(0.1, 0.62)}));
            // From -60 degrees over 120, so the wave is centred on the speaker's axis and opens
            // towards it.
            p.drawArc(QRectF(at(0.5, 0.3), at(0.9, 0.7)), -60 * 16, 120 * 16);
            break;
        }
        case HeaderGlyph::refresh: {
            // The arc runs from 60 to 350 degrees and leaves a gap of 70 at the upper right, where
            // the next two lines form the arrowhead.
            p.drawArc(QRectF(at(0.15, 0.15), at(0.85, 0.85)), 60 * 16, 290 * 16);
            p.drawLine(at(0.78, 0.08), at(0.8, 0.3));
            p.drawLine(at(0.8, 0.3), at(0.58, 0.3));
            break;
        }
        case HeaderGlyph::message: {
            QPainterPath bubble;
            bubble.addRoundedRect(QRectF(at(0.08, 0.12), at(0.92, 0.72)), w * 0.14, h * 0.14);
            p.drawPath(bubble);
            p.drawLine(at(0.3, 0.72), at(0.22, 0.92));
            p.drawLine(at(0.22, 0.92), at(0.48, 0.72));
            break;
        }
        case HeaderGlyph::eyeOff: {
            QPainterPath eye(at(0.06, 0.5));
            // A quadratic curve goes only halfway to its control point: the lids reach 0.29 and
            // 0.71 of the height, not 0.08 and 0.92.
            eye.quadTo(at(0.5, 0.08), at(0.94, 0.5));
            eye.quadTo(at(0.5, 0.92), at(0.06, 0.5));
            p.drawPath(eye);
            p.drawEllipse(QRectF(at(0.38, 0.38), at(0.62, 0.62)));
            p.drawLine(at(0.12, 0.12), at(0.88, 0.88));
            break;
        }
        case HeaderGlyph::vault:
            p.drawRoundedRect(QRectF(at(0.15, 0.3), at(0.85, 0.9)), 2, 2);
            p.drawLine(at(0.5, 0.05), at(0.5, 0.6));
            p.drawLine(at(0.35, 0.2), at(0.5, 0.05));
            p.drawLine(at(0.65, 0.2), at(0.5, 0.05));
            break;
    }
    p.restore();
}

HeaderButton::HeaderButton(HeaderGlyph glyph, const QString& tooltip, QWidget* parent, int size,
                           int glyphSize)
    : QWidget(parent), _glyph(glyph), _size(size), _glyphSize(glyphSize) {
    // Created before setTooltip(), which looks the tooltip up on this widget to give it the
    // message.
    new TarvexTooltip(this, tooltip);
    setTooltip(tooltip);
    setCursor(Qt::PointingHandCursor);
}

void HeaderButton::setGlyph(HeaderGlyph glyph) {
    _glyph = glyph;
    update();
}

void HeaderButton::setTooltip(const QString& text, const QString& label) {
    _tooltip = text;
    // The accessible name follows the tooltip unless a separate label is given, so each call
    // without a label replaces an earlier one.
    setAccessibleName(label.isEmpty() ? text : label);
    if (auto* tip = TarvexTooltip::of(this)) tip->setMessage(text);
}

void HeaderButton::setOn(bool on) {
    _on = on;
    update();
}

void HeaderButton::setColor(const QColor& color) {
    _color = color;
    update();
}

void HeaderButton::setDimmed(double opacity) {
    // Takes effect only while the button is active, off and without a colour of its own; see
    // glyphColor().
    _offOpacity = opacity;
    update();
}

void HeaderButton::setActive(bool active) {
    _active = active;
    setCursor(active ? Qt::PointingHandCursor : Qt::ArrowCursor);
    update();
}

void HeaderButton::setCount(int count) {
    // A negative count means no number, while 0 is shown as "0". The number widens the size hint,
    // so the layout has to be told as well.
    _count = count;
    updateGeometry();
    update();
}

QColor HeaderButton::glyphColor() const {
    const TarvexTheme& theme = TarvexTheme::of(this);
    // An explicit colour wins over the on and off colours, but inactivity wins over everything: a
    // button set to red and then made inactive shows the secondary colour at 0.3 opacity.
    QColor c = _color ? *_color : (_on ? theme.accent : theme.textSecondary);
    if (!_active) {
        c = theme.textSecondary;
        c.setAlphaF(0.3f);
    } else if (!_on && !_color) {
        c.setAlphaF(float(_offOpacity));
    }
    return c;
}

QSize HeaderButton::sizeHint() const {
    // At the zoom, as the painting below.
    const double s = PanelScale::of(this);
    const int side = static_cast<int>(std::lround(_size * s));
    if (_count < 0) return {side, side};
    const QFontMetrics fm(TarvexTypography::caption().withWeight(600).font());
    // With size 28, zoom 1 and a count of 12 the width is 30 plus the advance of "12"; the height
    // stays that of the plain button.
    return {static_cast<int>(std::lround((_size + 2) * s)) + fm.horizontalAdvance(QString::number(_count)),
            side};
}

void HeaderButton::paintEvent(QPaintEvent*) {
    const TarvexTheme& theme = TarvexTheme::of(this);
    QPainter p(this);
    // The painter carries the zoom from here on, so _size and _glyphSize are used below without
    // the factor.
    const QRectF area = PanelScale::scalePainter(p, this);
    p.setRenderHint(QPainter::Antialiasing);
    if (_hovered && _active) {
        p.setPen(Qt::NoPen);
        p.setBrush(theme.surfaceAlt);
        p.drawRoundedRect(area, 6, 6);
    }
    const double g = _glyphSize;
    // Centred in the leading square of _size, not in the full width, so a count does not shift the
    // glyph. Size 28 with a 16 px glyph starts at x = 6.
    const QRectF box((_size - g) / 2, (area.height() - g) / 2, g, g);
    paintHeaderGlyph(p, _glyph, box, glyphColor());
    if (_count >= 0) {
        p.setFont(PanelScale::paintFont(TarvexTypography::caption().withWeight(600)));
        p.setPen(glyphColor());
        // The number starts 4 px inside the square, in the free margin beside the glyph: at x = 24
        // for size 28.
        p.drawText(QRectF(_size - 4, 0, area.width() - _size + 4, area.height()),
                   Qt::AlignVCenter | Qt::AlignLeft, QString::number(_count));
    }
}

void HeaderButton::enterEvent(QEnterEvent*) {
    // Recorded even while inactive; painting checks both flags, so the highlight appears once the
    // button becomes active under the pointer.
    _hovered = true;
    update();
}

void HeaderButton::leaveEvent(QEvent*) {
    _hovered = false;
    update();
}

void HeaderButton::mouseReleaseEvent(QMouseEvent* event) {
    // Releasing outside the button cancels the click, since Qt still delivers the release to the
    // widget that was pressed.
    if (_active && event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) {
        // A handler of clicked() may destroy this button, for example by rebuilding the header.
        // The guard is then null and no member is touched afterwards.
        QPointer<QWidget> self(this);
        emit clicked();
        if (self) recheckHoverLater(this, _hovered);
    }
}

}  // namespace tarvex

#include "moc_header_button.cpp"
