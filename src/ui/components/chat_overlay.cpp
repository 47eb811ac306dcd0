/*
 * Draws the tab that opens and closes the chat, and slides the chat panel in and out beside the
 * stage. The tab reports clicks and hovering but does not change its own state; its owner passes
 * the new state back through setChatOpen. The slider's animation drives one visible width, from
 * which the panel's position and opacity follow, and its signal tells the owner to lay out again.
 */
#include "chat_overlay.h"

#include <QEasingCurve>
#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "theme/tarvex_theme.h"
#include "ui/animations/animation_controller.h"
#include "kit_icon.h"

namespace tarvex {

ChatOverlayToggleButton::ChatOverlayToggleButton(QWidget* parent) : QWidget(parent) {
    setFixedSize(24, 48);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(QStringLiteral("Show chat"));
}

void ChatOverlayToggleButton::setChatOpen(bool open) {
    _open = open;
    setAccessibleName(open ? QStringLiteral("Hide chat") : QStringLiteral("Show chat"));
    update();
}

void ChatOverlayToggleButton::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const TarvexTheme& theme = TarvexTheme::of(this);
    QColor fill = theme.surface;
    fill.setAlphaF(0.88);
    QColor line = theme.border;
    line.setAlphaF(0.5);
    QPainterPath path;
    // The half pixel puts the 1 px line on pixel centres. The right side is not inset, and the
    // path is left open there, so the tab has no line where it meets the edge.
    const QRectF r = QRectF(rect()).adjusted(0.5, 0.5, 0, -0.5);
    path.moveTo(r.right(), r.top());
    path.lineTo(r.left() + 8, r.top());
    path.quadTo(r.left(), r.top(), r.left(), r.top() + 8);
    path.lineTo(r.left(), r.bottom() - 8);
    path.quadTo(r.left(), r.bottom(), r.left() + 8, r.bottom());
    path.lineTo(r.right(), r.bottom());
    p.fillPath(path, fill);
    p.setPen(QPen(line, 1));
    p.drawPath(path);
    // Pointing the way the panel goes: right to close it, left to open it.
    paintKitIcon(p, _open ? KitIcon::chevronRight : KitIcon::chevronLeft, QRectF(5, 17, 14, 14),
                 theme.textSecondary);
}

void ChatOverlayToggleButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) emit toggled();
}

void ChatOverlayToggleButton::enterEvent(QEnterEvent*) {
    emit hoverEntered();
}

void ChatOverlayToggleButton::leaveEvent(QEvent*) {
    emit hoverLeft();
}

OverlaySlider::OverlaySlider(QWidget* panel, bool open, QWidget* parent)
    : QWidget(parent), _panel(panel), _open(open) {
    _panel->setParent(this);
    // The panel takes ownership of the effect, and apply() looks it up there again.
    _panel->setGraphicsEffect(new QGraphicsOpacityEffect(_panel));
    _controller = new AnimationController(250, this);
    // The value is set before the signal is connected, and apply() is then called once by hand, so
    // the slider starts in its first state without an animation.
    _controller->setValue(open ? 1 : 0);
    connect(_controller, &AnimationController::valueChanged, this, &OverlaySlider::apply);
    apply(_controller->value());
}

void OverlaySlider::setOpen(bool open) {
    if (open == _open) return;
    // Set before the animation starts, because visibleWidth() picks its curve by this flag.
    _open = open;
    if (open)
        _controller->forward();
    else
        _controller->reverse();
}

int OverlaySlider::visibleWidth() const {
    const double v = _controller->value();
    // Both curves run from 0 to 1 but differ in between: at a value of 0.5 the width is 315 of 360
    // while opening and 45 while closing.
    const double curved = _open ? QEasingCurve(QEasingCurve::OutCubic).valueForProgress(v)
                                : QEasingCurve(QEasingCurve::InCubic).valueForProgress(v);
    return static_cast<int>(kPanelWidth * curved);
}

void OverlaySlider::apply(double) {
    const int visible = visibleWidth();
    setVisible(visible > 0);
    if (auto* effect = qobject_cast<QGraphicsOpacityEffect*>(_panel->graphicsEffect()))
        effect->setOpacity(double(visible) / kPanelWidth);
    // The panel keeps its full width and is shifted left, so its contents do not wrap anew on each
    // step. At a visible width of 45 it sits at x = -315 with an opacity of 0.125, and its right
    // 45 pixels show.
    _panel->setGeometry(visible - kPanelWidth, 0, kPanelWidth, height());
    emit widthChanged();
}

void OverlaySlider::resizeEvent(QResizeEvent*) {
    // A new height reaches the panel here, without waiting for an animation step. No widthChanged
    // is emitted, since the visible width is the same.
    _panel->setGeometry(visibleWidth() - kPanelWidth, 0, kPanelWidth, height());
}

void OverlaySlider::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const TarvexTheme& theme = TarvexTheme::of(this);
    QColor line = theme.border;
    line.setAlphaF(0.5);
    p.setPen(QPen(line, 1));
    p.drawLine(QPointF(0.5, 0), QPointF(0.5, height()));
}

}  // namespace tarvex

#include "moc_chat_overlay.cpp"
