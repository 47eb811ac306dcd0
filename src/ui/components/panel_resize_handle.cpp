/*
 * Turns pointer drags and arrow keys into proposed panel widths, and paints the seam with an
 * accent bar that grows in on hover, focus or drag. A press fixes the start width and the scale,
 * each move adds to the travel since then, and the proposal is computed from those, not from the
 * last accepted width. Arrow keys instead step from the width last given to setCurrentWidth. The
 * bar's transition holds the width that paintEvent draws, and its changes trigger the repaints.
 */
#include "panel_resize_handle.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>

#include "tarvex_ui_scale.h"
#include "theme/tarvex_theme.h"
#include "ui/animations/implicit_transition.h"

namespace tarvex {

namespace {

constexpr double kBarShown = 2;
constexpr double kBarHeight = 40;

}  // namespace

PanelResizeHandle::PanelResizeHandle(bool panelOnRight, const QString& label, QWidget* parent)
    : QWidget(parent), _panelOnRight(panelOnRight) {
    setFixedWidth(kWidth);
    setCursor(Qt::SizeHorCursor);
    setFocusPolicy(Qt::StrongFocus);
    setAccessibleName(label);
    _bar = new ValueTransition(0, kBarMs, QEasingCurve::OutCubic, this);
    connect(_bar, &ValueTransition::changed, this, qOverload<>(&QWidget::update));
    setCurrentWidth(0);
}

void PanelResizeHandle::setCurrentWidth(double width) {
    _width = width;
    setAccessibleDescription(QString::number(std::lround(width)) + QStringLiteral(" pixels"));
}

double PanelResizeHandle::barWidth() const {
    return _bar->value();
}

void PanelResizeHandle::syncBar() {
    // Each of the three keeps the bar out by itself, so the pointer leaving in the middle of a
    // drag does not hide it.
    _bar->setTarget(_hovered || _dragging || hasFocus() ? kBarShown : 0);
}

void PanelResizeHandle::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const TarvexTheme& theme = TarvexTheme::of(this);
    p.fillRect(rect(), theme.surface);
    // The hairline and the accent bar lie along the edge away from the panel.
    const bool rightEdge = !_panelOnRight;
    p.fillRect(QRectF(rightEdge ? width() - 1 : 0, 0, 1, height()), theme.border);
    const double bar = _bar->value();
    if (bar <= 0) return;
    const double h = std::min<double>(kBarHeight, height());
    const QRectF box(rightEdge ? width() - bar : 0, (height() - h) / 2, bar, h);
    p.setPen(Qt::NoPen);
    p.setBrush(withAlpha(theme.accent, 0.7));
    p.drawRoundedRect(box, 1, 1);
}

void PanelResizeHandle::enterEvent(QEnterEvent*) {
    _hovered = true;
    syncBar();
}

void PanelResizeHandle::leaveEvent(QEvent*) {
    _hovered = false;
    syncBar();
}

void PanelResizeHandle::focusInEvent(QFocusEvent*) {
    syncBar();
}
void PanelResizeHandle::focusOutEvent(QFocusEvent*) {
    syncBar();
}

void PanelResizeHandle::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    _dragging = true;
    _startWidth = _width;
    _dragged = 0;
    _dragScale = _panel ? PanelScale::of(_panel) : 1.0;
    // Screen coordinates, because the handle itself may move as the panel is resized.
    _lastX = event->globalPosition().x();
    syncBar();
}

void PanelResizeHandle::mouseMoveEvent(QMouseEvent* event) {
    if (!_dragging) return;
    const double x = event->globalPosition().x();
    const double dx = x - _lastX;
    _lastX = x;
    _dragged += _panelOnRight ? -dx : dx;
    // With a start width of 240 and a scale of 1.5, 30 px to the right propose 240 + 30 / 1.5 =
    // 260 for a panel on the left and 220 for one on the right.
    emit widthProposed(_startWidth + _dragged / _dragScale);
}

void PanelResizeHandle::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    _dragging = false;
    syncBar();
}

void PanelResizeHandle::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) emit resetRequested();
}

void PanelResizeHandle::keyPressEvent(QKeyEvent* event) {
    // The sign flips for a panel on the right, so the seam follows the arrow: from 240, Left
    // proposes 224 for a left panel and 256 for a right one.
    const double step = _panelOnRight ? -kKeyStep : kKeyStep;
    switch (event->key()) {
        case Qt::Key_Left:
            emit widthProposed(_width - step);
            return;
        case Qt::Key_Right:
            emit widthProposed(_width + step);
            return;
        case Qt::Key_Home:
            emit resetRequested();
            return;
        default:
            event->ignore();
    }
}

}  // namespace tarvex

#include "moc_panel_resize_handle.cpp"
