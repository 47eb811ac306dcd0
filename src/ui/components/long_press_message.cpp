/*
 * Tints a wrapped child while the left button is held on it and runs a callback once the hold has
 * lasted kLongPressMs. Mouse events of the child tree come through eventFilter, which starts or
 * stops one single-shot timer; the timeout, a release or too long a drag ends the tint. Events are
 * watched and passed on, so the child still gets them.
 */
#include "long_press_message.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QVBoxLayout>

#include "theme/kit_scale.h"
#include "theme/tarvex_theme.h"
#include "ui/animations/implicit_transition.h"
#include "ui/animations/kit_curves.h"

namespace tarvex {

LongPressMessage::LongPressMessage(QWidget* child, std::function<void()> onLongPress, QWidget* parent)
    : QWidget(parent), _onLongPress(std::move(onLongPress)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(child);
    _fill = new ColorTransition(Qt::transparent, kTintMs, KitCurves::easeOut(), this);
    connect(_fill, &ColorTransition::changed, this, qOverload<>(&QWidget::update));
    _timer.setSingleShot(true);
    _timer.setInterval(kLongPressMs);
    connect(&_timer, &QTimer::timeout, this, [this] {
        // The tint ends before the callback runs, so the callback sees isPressed() as false and
        // the release that follows has nothing left to clear.
        setPressed(false);
        if (_onLongPress) _onLongPress();
    });
    // The empty parts of the box take the press as well as the child itself.
    installEventFilter(this);
    child->installEventFilter(this);
    for (QWidget* w : child->findChildren<QWidget*>()) w->installEventFilter(this);
}

QColor LongPressMessage::currentFill() const {
    return _fill->value();
}

void LongPressMessage::setPressed(bool pressed) {
    _pressed = pressed;
    _fill->setTarget(pressed ? withAlpha(TarvexTheme::of(this).accent, 0.08) : QColor(Qt::transparent));
}

bool LongPressMessage::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::MouseButtonPress:
            if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
                _start = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
                setPressed(true);
                _timer.start();
            }
            break;
        case QEvent::MouseMove:
            // Manhattan length adds both axes: with a drag distance of 10, a move of 6 across and
            // 5 down gives 11 and cancels the hold. After that the timer is inactive, so further
            // moves do nothing until the next press.
            if (_timer.isActive() &&
                (static_cast<QMouseEvent*>(event)->globalPosition().toPoint() - _start).manhattanLength() >
                    QApplication::startDragDistance()) {
                _timer.stop();
                setPressed(false);
            }
            break;
        case QEvent::MouseButtonRelease:
            _timer.stop();
            if (_pressed) setPressed(false);
            break;
        default:
            break;
    }
    return QWidget::eventFilter(watched, event);
}

void LongPressMessage::paintEvent(QPaintEvent*) {
    const QColor c = _fill->value();
    if (c.alpha() == 0) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(c);
    const double r = KitScale::px(TarvexTheme::of(this).radiusSm);
    p.drawRoundedRect(QRectF(rect()), r, r);
}

}  // namespace tarvex

#include "moc_long_press_message.cpp"
