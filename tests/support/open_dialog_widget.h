#pragma once
// Finding a control in the dialogs and menus that are open over a window, as a user sees them.

#include <QApplication>
#include <QPointer>
#include <QString>
#include <QTest>
#include <QWidget>

#include "ui/components/tarvex_dialog_route.h"
#include "ui/components/tarvex_menu.h"
#include "wait_for.h"

namespace tarvex::testing {

// The visible widget of that name in a dialog still open over `window` (the last opened when
// several hold one), waiting for it to appear; null when none does.
template <typename T>
T* inOpenDialogs(QWidget& window, const QString& name) {
    T* found = nullptr;
    waitUntil([&] {
        for (auto* route : window.findChildren<TarvexDialogRoute*>()) {
            if (route->isClosing()) continue;
            for (T* widget : route->findChildren<T*>(name))
                if (widget->isVisible()) found = widget;
        }
        return found != nullptr;
    });
    return found;
}

// Presses the entry `label` of the open menu, once it is laid out.
inline bool pickMenuEntry(const QString& label) {
    QPointer<QWidget> row;
    const bool open = waitUntil([&] {
        for (QWidget* top : QApplication::allWidgets()) {
            auto* menu = qobject_cast<TarvexMenu*>(top);
            if (!menu || menu->isClosing()) continue;
            for (QWidget* r : menu->rows())
                if (r->accessibleName() == label && r->height() > 0) row = r;
        }
        return row != nullptr;
    });
    if (!open) return false;
    QTest::mouseClick(row, Qt::LeftButton);
    return true;
}

}  // namespace tarvex::testing
