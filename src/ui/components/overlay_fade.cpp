/*
 * Paints the pill that sits over media, fades widgets through an opacity effect and reports
 * pointer movement inside a widget tree. fadeOverlay keeps its state on the overlay itself: the
 * opacity effect is installed once and reused, with the running animation as its child.
 * PointerActivity listens on the whole application from construction to destruction.
 */
#include "overlay_fade.h"

#include <QApplication>
#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPropertyAnimation>
#include <QWidget>

#include "app/reduce_motion_controller.h"
#include "theme/tarvex_theme.h"

namespace tarvex {

void paintMediaPill(QPainter& p, const QRect& rect, const TarvexTheme& theme) {
    p.setRenderHint(QPainter::Antialiasing);
    QColor fill = theme.surface;
    fill.setAlphaF(0.9f);
    QColor line = theme.border;
    line.setAlphaF(0.5f);
    p.setPen(QPen(line, 1));
    p.setBrush(fill);
    // Half a pixel in on each side keeps the 1 px frame inside the rect: a height of 24 gives a
    // box of 23 and a radius of 11.5.
    const QRectF box = QRectF(rect).adjusted(0.5, 0.5, -0.5, -0.5);
    p.drawRoundedRect(box, box.height() / 2, box.height() / 2);
}

void fadeOverlay(QWidget* overlay, bool visible, bool animate) {
    if (!overlay) return;
    auto* effect = qobject_cast<QGraphicsOpacityEffect*>(overlay->graphicsEffect());
    if (!effect) {
        effect = new QGraphicsOpacityEffect(overlay);
        effect->setOpacity(1.0);
        overlay->setGraphicsEffect(effect);
    }
    overlay->setAttribute(Qt::WA_TransparentForMouseEvents, !visible);
    const double target = visible ? 1.0 : 0.0;
    const int duration = animate ? ReduceMotionController::duration(250) : 0;
    // A running fade is replaced by the new one.
    for (auto* running : effect->findChildren<QPropertyAnimation*>()) running->stop();
    if (duration <= 0 || effect->opacity() == target) {
        effect->setOpacity(target);
        return;
    }
    // No start value is set, so the fade begins at the opacity the stopped one had reached, and a
    // reversal halfway does not jump.
    auto* animation = new QPropertyAnimation(effect, "opacity", effect);
    animation->setDuration(duration);
    animation->setEndValue(target);
    animation->start(QAbstractAnimation::DeleteWhenStopped);
}

PointerActivity::PointerActivity(QWidget* root, std::function<void()> onActivity)
    : QObject(root), _root(root), _onActivity(std::move(onActivity)) {
    qApp->installEventFilter(this);
}

PointerActivity::~PointerActivity() {
    qApp->removeEventFilter(this);
}

bool PointerActivity::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::MouseMove && event->type() != QEvent::Enter) return false;
    auto* widget = qobject_cast<QWidget*>(watched);
    if (widget && _root && (widget == _root || _root->isAncestorOf(widget)) && _onActivity) _onActivity();
    // False in every case: the filter only watches, and the event still reaches its widget.
    return false;
}

}  // namespace tarvex
