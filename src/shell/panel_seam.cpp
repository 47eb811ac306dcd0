/*
 * Turns mouse drags on a five-pixel strip into proposed panel widths: a press records the width
 * last given to setCurrentWidth and the pointer's global x, and each move with the left button
 * down emits a proposal measured from that press.
 */
#include "panel_seam.h"

#include <QMouseEvent>
#include <QPainter>
#include "theme/tarvex_theme.h"

namespace tarvex {

PanelSeam::PanelSeam(bool rightSide, const QString& label, QWidget* parent) : QWidget(parent), _rightSide(rightSide) {
    setFixedWidth(5);
    setCursor(Qt::SizeHorCursor);
    setAccessibleName(label);
    setAttribute(Qt::WA_Hover);
}

void PanelSeam::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const TarvexTheme& theme = TarvexTheme::of(this);
    p.fillRect(QRect(_rightSide ? width() - 1 : 0, 0, 1, height()), theme.border);
    if (_hovered) p.fillRect(rect(), withAlpha(theme.accent, 0.35));
}

void PanelSeam::enterEvent(QEnterEvent*) {
    _hovered = true;
    update();
}
void PanelSeam::leaveEvent(QEvent*) {
    _hovered = false;
    update();
}

void PanelSeam::mousePressEvent(QMouseEvent* event) {
    _startWidth = _width;
    _startX = event->globalPosition().x();
}

void PanelSeam::mouseMoveEvent(QMouseEvent* event) {
    if (!(event->buttons() & Qt::LeftButton)) return;
    // Measuring from the press, not the previous move, keeps steps from adding up: a right-side
    // panel pressed at width 240 and dragged from x 900 to 870 proposes 270.
    emit widthProposed(proposedWidth(_startWidth, event->globalPosition().x() - _startX));
}

void PanelSeam::mouseDoubleClickEvent(QMouseEvent*) { emit resetRequested(); }

}  // namespace tarvex
