/*
 * Filters the application's mouse presses and clears the keyboard focus when a press lands outside
 * the focused widget.
 */
#include "shell/frame/pointer_focus_dismisser.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

namespace tarvex {

PointerFocusDismisser::PointerFocusDismisser(QWidget* window) : QObject(window), _window(window) {
    qApp->installEventFilter(this);
}

bool PointerFocusDismisser::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::MouseButtonPress) return false;
    auto* pressed = qobject_cast<QWidget*>(watched);
    // Each press travels up the parents; only its first delivery, inside this window, counts.
    if (!pressed || pressed->window() != _window->window() ||
        static_cast<QMouseEvent*>(event)->source() != Qt::MouseEventNotSynthesized) {
        return false;
    }
    QWidget* focused = QApplication::focusWidget();
    // A focused widget that contains the pressed one keeps its focus, as when the press lands on
    // the viewport inside a text area.
    if (focused && focused != pressed && !focused->isAncestorOf(pressed) &&
        focused->window() == pressed->window()) {
        focused->clearFocus();
    }
    return false;
}

}  // namespace tarvex
