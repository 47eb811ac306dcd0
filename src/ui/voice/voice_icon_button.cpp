/*
 * Draws a small square button and reports left clicks on it. The setters and the hover events
 * store their value and ask for a repaint, and painting reads the stored values back, so the order
 * of the setters matters only between icon and glyph, where the last one set is shown. Glyphs are
 * drawn here with plain painter strokes, while kit icons go to the kit's own painting function.
 */
#include "voice_icon_button.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "theme/tarvex_theme.h"
#include "ui/components/tarvex_tooltip.h"

namespace tarvex {

// Points are given as fractions of the box, so a glyph scales with it; only the cups' corner
// radius is fixed. The painter's state is saved and restored, leaving the caller's pen and brush
// as they were.
void paintVoiceGlyph(QPainter& p, VoiceGlyph glyph, const QRectF& box, const QColor& color) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    // A tenth of the box's width, but at least 1.2 so that small glyphs stay legible: a 16 wide
    // box gives 1.6, a 10 wide one gives 1.2 instead of 1.0.
    QPen pen(color, std::max(1.2, box.width() / 10.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    const double w = box.width(), h = box.height();
    const QPointF o = box.topLeft();
    switch (glyph) {
        case VoiceGlyph::deafen:
        case VoiceGlyph::undeafened: {
            // A headset: the band and two ear cups; struck through when deafened.
            QPainterPath band;
            band.moveTo(o + QPointF(w * 0.18, h * 0.62));
            // Qt counts angles anticlockwise from the right, so this starts at the left and sweeps
            // clockwise over the top. The arc begins at 0.55 of the height, and arcTo joins it to
            // the starting point at 0.62 with a short straight stem.
            band.arcTo(QRectF(o.x() + w * 0.18, o.y() + h * 0.15, w * 0.64, h * 0.8), 180, -180);
            p.drawPath(band);
            p.drawRoundedRect(QRectF(o.x() + w * 0.12, o.y() + h * 0.55, w * 0.18, h * 0.3), 2, 2);
            p.drawRoundedRect(QRectF(o.x() + w * 0.70, o.y() + h * 0.55, w * 0.18, h * 0.3), 2, 2);
            if (glyph == VoiceGlyph::deafen)
                p.drawLine(o + QPointF(w * 0.1, h * 0.1), o + QPointF(w * 0.9, h * 0.9));
            break;
        }
        case VoiceGlyph::disconnect: {
            // A receiver laid down.
            QPainterPath path;
            path.moveTo(o + QPointF(w * 0.1, h * 0.6));
            path.cubicTo(o + QPointF(w * 0.3, h * 0.35), o + QPointF(w * 0.7, h * 0.35),
                         o + QPointF(w * 0.9, h * 0.6));
            p.drawPath(path);
            p.drawLine(o + QPointF(w * 0.1, h * 0.6), o + QPointF(w * 0.25, h * 0.7));
            p.drawLine(o + QPointF(w * 0.9, h * 0.6), o + QPointF(w * 0.75, h * 0.7));
            break;
        }
    }
    p.restore();
}

VoiceIconButton::VoiceIconButton(QWidget* parent) : QWidget(parent) {
    setCursor(Qt::PointingHandCursor);
    setFixedSize(24, 24);
    setAttribute(Qt::WA_Hover);
}

void VoiceIconButton::setIcon(KitIcon icon) {
    _icon = icon;
    update();
}

void VoiceIconButton::setGlyph(VoiceGlyph glyph) {
    // Painting prefers a kit icon whenever one is set, so it has to be cleared for the glyph to
    // appear.
    _icon.reset();
    _glyph = glyph;
    update();
}

void VoiceIconButton::setColor(const QColor& color) {
    _color = color;
    update();
}

void VoiceIconButton::setTooltip(const QString& text) {
    _tooltipText = text;
    // A caller that wants a different accessible name has to set it after this call.
    setAccessibleName(text);
    if (!_tooltip)
        _tooltip = new TarvexTooltip(this, text);
    else
        _tooltip->setMessage(text);
}

void VoiceIconButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const TarvexTheme& theme = TarvexTheme::of(this);
    if (_hovered) {
        p.setPen(Qt::NoPen);
        QColor fill = theme.textPrimary;
        fill.setAlphaF(0.08);
        p.setBrush(fill);
        p.drawRoundedRect(rect(), theme.radiusSm, theme.radiusSm);
    }
    // A default-made QColor is invalid, which stands for no colour set.
    const QColor color = _color.isValid() ? _color : theme.textSecondary;
    const QRectF box(4, 4, 16, 16);
    if (_icon)
        paintKitIcon(p, *_icon, box, color);
    else
        paintVoiceGlyph(p, _glyph, box, color);
}

void VoiceIconButton::enterEvent(QEnterEvent*) {
    _hovered = true;
    update();
}

void VoiceIconButton::leaveEvent(QEvent*) {
    _hovered = false;
    update();
}

void VoiceIconButton::mouseReleaseEvent(QMouseEvent* event) {
    // A release outside the button emits nothing, so a press can be abandoned by dragging away
    // before letting go.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint())) emit clicked();
}

}  // namespace tarvex

#include "moc_voice_icon_button.cpp"
