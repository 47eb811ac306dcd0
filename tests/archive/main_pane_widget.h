#pragma once
// The widget of a kind and name the application's main pane shows, for the archive suites (views
// it replaced wait hidden for their deletion).

#include <QString>
#include <QWidget>

#include "../shell/running_shell.h"
#include "shell/frame/main_pane.h"

namespace tarvex::testing {

template <typename T>
T* shown(RunningShell& shell, const QString& name = {}) {
    QWidget* content = shell.app->shell()->mainPane()->content();
    if (!content) return nullptr;
    for (T* widget : content->findChildren<T*>(name))
        if (widget->isVisibleTo(content)) return widget;
    return nullptr;
}

}  // namespace tarvex::testing
