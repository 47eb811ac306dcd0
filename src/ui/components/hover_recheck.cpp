#include "hover_recheck.h"

#include <QApplication>
#include <QCursor>
#include <QTimer>
#include <QWidget>

namespace tarvex {

void recheckHoverLater(QWidget* button, bool& hovered) {
    bool* flag = &hovered;
    // The button is the timer's context: a button gone meanwhile cancels it.
    QTimer::singleShot(0, button, [button, flag] {
        const bool under = button->isVisible() && QApplication::widgetAt(QCursor::pos()) == button;
        if (*flag == under) return;
        *flag = under;
        button->update();
    });
}

}  // namespace tarvex
