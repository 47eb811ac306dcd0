#pragma once
// The application's root in a window with its own state container, started as `main` starts it,
// on a data folder of the test's; shared by the shell's end-to-end suites.

#include <QLabel>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdlib>
#include <functional>

#include "await_task.h"
#include "bridge/api/storage.h"
#include "bridge/core_bridge.h"
#include "core/providers/app_state.h"
#include "shell/tarvex_app.h"
#include "shell/tarvex_shell.h"
#include "theme/tarvex_theme.h"
#include "ui/components/tarvex_dialog_route.h"
#include "ui/components/tarvex_text_field.h"
#include "wait_for.h"

namespace tarvex::testing {

// Points this process's core at `path` (one bridge per process: a later case moves it).
inline void useDataDir(const QString& path) {
    setenv("TARVEX_DATA_DIR", path.toUtf8().constData(), 1);
    setenv("TARVEX_PASSWORD_HASH_COST", "interactive", 1);
    try {
        awaitTask(CoreBridge::instance().init());
    } catch (const std::exception&) {
        awaitTask(api::setDataDir(path.toStdString()));
    }
}

struct RunningShell {
    AppState state;
    QWidget window;
    TarvexApp* app;

    // `beforeStart` runs once the window shows, just before the start-up sequence starts.
    explicit RunningShell(const std::function<void(RunningShell&)>& beforeStart = {}) {
        TarvexTheme::setApplicationTheme(TarvexTheme::dark());
        window.resize(1280, 800);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        app = new TarvexApp(state, &window);
        layout->addWidget(app);
        window.show();
        if (beforeStart) beforeStart(*this);
        app->startBootstrap();
    }

    TarvexDialogRoute* openRoute(const QString& title = {}) {
        for (auto* route : window.findChildren<TarvexDialogRoute*>()) {
            if (!route->isClosing() && (title.isEmpty() || shows(route, title))) return route;
        }
        return nullptr;
    }
    static bool shows(QWidget* widget, const QString& text) {
        for (QLabel* label : widget->findChildren<QLabel*>()) {
            if (label->text() == text) return true;
        }
        return false;
    }
    // The start-up sequence has gone past the node's start (a node that cannot reach the relay
    // here is passed over with "Continue").
    bool settled() {
        if (auto* failed = openRoute(QStringLiteral("Start-up problem"))) failed->close(QVariant(1));
        const NodeStatus node = state.nodeProvider().state().status;
        return !app->shell()->isUnlocking() && (node == NodeStatus::connected || node == NodeStatus::error);
    }
    // Closes every open dialog at once.
    void closeDialogs() {
        for (auto* route : window.findChildren<TarvexDialogRoute*>()) {
            if (!route->isClosing()) route->close(QVariant());
        }
    }
    const StripState& strip() const { return app->shell()->state().strip; }
    const ChannelSidebarState& sidebar() const { return app->shell()->state().sidebar; }
};

inline TarvexTextField* fieldWithPlaceholder(QWidget* root, const QString& placeholder) {
    for (auto* field : root->findChildren<TarvexTextField*>()) {
        if (field->editor()->property("placeholderText").toString() == placeholder) return field;
    }
    return nullptr;
}

}  // namespace tarvex::testing
