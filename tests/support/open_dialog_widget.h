#pragma once
// Finding a control in the dialogs that are open over a window, as a user sees them.

#include <QString>
#include <QWidget>

#include "ui/components/tarvex_dialog_route.h"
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

}  // namespace tarvex::testing
