/*
 * The target wraps one child and watches it and its descendants through an event filter, turning
 * several gestures into one call of the owner's opener. Pointer gestures go through open() with
 * the pointer's position, keyboard ones through openAtView(), and both check the same options
 * first. A left press starts a timer that moving, releasing or disabling stops. If it runs out,
 * _longPressFired stays set, so that the release that follows is not also taken as a click.
 */
#include "context_menu_target.h"

#include <QApplication>
#include <QChildEvent>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QVBoxLayout>

#include "overlay_anchor.h"

namespace tarvex {

ContextMenuTarget::ContextMenuTarget(QWidget* child, Options options, QWidget* parent)
    : QWidget(parent), _child(child), _options(std::move(options)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(_child);
    setAccessibleDescription(_options.label);
    _longPress.setSingleShot(true);
    _longPress.setInterval(kLongPressMs);
    // The flag is set before the opener runs, so a release delivered while the opener is still
    // busy already finds it.
    connect(&_longPress, &QTimer::timeout, this, [this] {
        _longPressFired = true;
        open(_pressGlobal);
    });
    // Children consume their own clicks, so the target listens to the whole subtree.
    watch(_child);
}

// Installing the same filter twice on one object leaves a single entry, so a widget that is
// watched again does not report its events twice.
void ContextMenuTarget::watch(QWidget* widget) {
    widget->installEventFilter(this);
    for (QWidget* w : widget->findChildren<QWidget*>()) w->installEventFilter(this);
}

void ContextMenuTarget::setEnabled(bool enabled) {
    _options.enabled = enabled;
    // open() would refuse while disabled, but the timer would still set _longPressFired and the
    // coming release would be taken from the child.
    if (!enabled) _longPress.stop();
}

void ContextMenuTarget::open(const QPoint& globalPos) {
    if (!_options.enabled || !_options.onOpen) return;
    _options.onOpen(overlayPositionOf(this, globalPos));
}

void ContextMenuTarget::openAtView() {
    if (!_options.enabled || !_options.onOpen) return;
    // A hidden view anchors at its own origin instead of its bottom-left corner.
    const QPoint corner = isVisible() ? QPoint(0, height()) : QPoint();
    _options.onOpen(overlayAnchorOf(this, corner));
}

bool ContextMenuTarget::handleKey(QKeyEvent* event) {
    const bool menuKey = event->key() == Qt::Key_Menu;
    const bool shiftF10 = event->key() == Qt::Key_F10 && (event->modifiers() & Qt::ShiftModifier);
    if (!_options.enabled || !(menuKey || shiftF10)) return false;
    openAtView();  // repeats open again, as a held key does elsewhere
    return true;
}

bool ContextMenuTarget::event(QEvent* event) {
    // Keys that reach the target itself, such as those the child ignored and Qt passed up, do not
    // go through the filter and are handled here.
    if (event->type() == QEvent::KeyPress && handleKey(static_cast<QKeyEvent*>(event))) return true;
    return QWidget::event(event);
}

bool ContextMenuTarget::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
        case QEvent::ChildAdded: {
            auto* added = static_cast<QChildEvent*>(event)->child();
            // A child can arrive with children of its own, so its whole subtree is watched.
            if (added->isWidgetType()) watch(static_cast<QWidget*>(added));
            break;
        }
        case QEvent::KeyPress:
            if (handleKey(static_cast<QKeyEvent*>(event))) return true;
            break;
        case QEvent::ContextMenu: {
            // The mouse opens on release below; the platform's keyboard request opens at the view.
            auto* menu = static_cast<QContextMenuEvent*>(event);
            if (_options.enabled && menu->reason() != QContextMenuEvent::Mouse) {
                openAtView();
                return true;
            }
            break;
        }
        case QEvent::MouseButtonPress: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton && _options.enabled) {
                _pressGlobal = mouse->globalPosition().toPoint();
                // An ignored press travels up to the parent and passes here again, so the target
                // ends up as the last widget offered the press. The release is matched against
                // that one.
                _pressTarget = watched;
                _longPressFired = false;
                _longPress.start();
            }
            break;
        }
        case QEvent::MouseMove: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            // The distance is horizontal plus vertical travel: with a drag distance of 10, moving
            // 6 across and 4 down keeps the hold, 6 and 5 ends it.
            if (_longPress.isActive() &&
                (mouse->globalPosition().toPoint() - _pressGlobal).manhattanLength() >
                    QApplication::startDragDistance())
                _longPress.stop();
            break;
        }
        case QEvent::MouseButtonRelease: {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::RightButton && _options.enabled) {
                open(mouse->globalPosition().toPoint());
                return false;
            }
            if (mouse->button() == Qt::LeftButton) {
                _longPress.stop();
                if (_longPressFired && watched == _pressTarget) {
                    // The press became a menu, not a tap: release outside so the child cancels it.
                    _longPressFired = false;
                    auto* w = static_cast<QWidget*>(watched);
                    // For a child of 80 by 30 this is (-90, -40), outside its rectangle whatever
                    // its size.
                    const QPointF outside(-w->width() - 10, -w->height() - 10);
                    QMouseEvent cancel(QEvent::MouseButtonRelease, outside, w->mapToGlobal(outside),
                                       Qt::LeftButton, Qt::NoButton, mouse->modifiers());
                    // The substitute release passes through this same filter. With the flag and
                    // the target already cleared it falls through and reaches the child instead of
                    // being replaced again.
                    _pressTarget = nullptr;
                    QApplication::sendEvent(w, &cancel);
                    return true;
                }
            }
            break;
        }
        default:
            break;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace tarvex

#include "moc_context_menu_target.cpp"
