/*
 * Draws a colour circle and calls onTap for a left click or an activation key. A tap does not
 * select the swatch by itself: the ring of selection changes through setSelected. Keyboard focus
 * shares that ring, so both focus events repaint as well.
 */
#include "palette_swatch.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>

#include "theme/kit_scale.h"

namespace tarvex {

PaletteSwatch::PaletteSwatch(const QColor& color, bool selected, std::function<void()> onTap, double diameter,
                             QWidget* parent)
    : QWidget(parent), _color(color), _selected(selected), _onTap(std::move(onTap)) {
    // Three pixels on each side leave room for the ring: a diameter of 24 gives a 30 px widget.
    setFixedSize((diameter + 6), (diameter + 6));
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(color.name(QColor::HexRgb).toLower());
    setToolTip(accessibleName());
}

void PaletteSwatch::setSelected(bool selected) {
    if (selected == _selected) return;
    _selected = selected;
    update();
}

void PaletteSwatch::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF circle = QRectF(rect()).adjusted(3, 3, -3, -3);
    p.setPen(Qt::NoPen);
    p.setBrush(_color);
    p.drawEllipse(circle);
    if (_selected || hasFocus()) {
        p.setBrush(Qt::NoBrush);
        // The 2 px ring covers the outermost two pixels, one short of the circle. Focus alone gets
        // a fainter white, and selection wins when both hold.
        p.setPen(QPen(_selected ? QColor(Qt::white) : QColor(255, 255, 255, 110), 2));
        p.drawEllipse(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
}

void PaletteSwatch::mouseReleaseEvent(QMouseEvent* event) {
    // Letting go outside the swatch cancels the click.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _onTap) _onTap();
}

void PaletteSwatch::keyPressEvent(QKeyEvent* event) {
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter || event->key() == Qt::Key_Space) &&
        _onTap) {
        _onTap();
        return;
    }
    QWidget::keyPressEvent(event);
}

void PaletteSwatch::focusInEvent(QFocusEvent* event) {
    QWidget::focusInEvent(event);
    update();
}

void PaletteSwatch::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    update();
}

}  // namespace tarvex
