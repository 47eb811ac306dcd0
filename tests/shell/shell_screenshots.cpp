// Writes pictures of both desktop layouts with real state: shell_screenshots <folder>. A fresh
// identity in a temporary data folder gets three servers with text and voice channels from the
// core; the application's root then starts as `main` starts it, selects the first server (and
// with it its general channel) and is photographed in the classic and the dock layout, dark and light,
// and narrowed to 420 pixels in the phone layout: the channel's page and the chats tab with the
// server unfolded.

#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <cstdlib>
#include <iostream>

#include "await_task.h"
#include "bridge/api/crdt.h"
#include "bridge/api/identity.h"
#include "bridge/core_bridge.h"
#include "app/providers/app_state.h"
#include "shell/shell_binding.h"
#include "ui/common/frame/shell_motion.h"
#include "root/tarvex_app.h"
#include "shell/tarvex_shell.h"
#include "ui/phone/mobile_chats_tab.h"
#include "ui/phone/mobile_shell.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_theme_data.h"
#include "ui/components/tarvex_dialog_route.h"
#include <QLabel>

using namespace tarvex;

namespace {

// The start-up problem dialog (a node that cannot reach its relay here) is passed with Continue.
bool settled(QWidget& window, AppState& state, TarvexApp& app) {
    for (auto* route : window.findChildren<TarvexDialogRoute*>()) {
        if (!route->isClosing()) route->close(QVariant(1));
    }
    const NodeStatus node = state.nodeProvider().state().status;
    return !app.shell()->isUnlocking() && (node == NodeStatus::connected || node == NodeStatus::error);
}

std::string makeServer(const std::string& name,
                       std::initializer_list<std::pair<const char*, const char*>> channels) {
    const std::string id = testing::awaitTask(api::createServer(name));
    for (const auto& [channel, type] : channels) {
        testing::awaitTask(api::createChannel(id, channel, std::nullopt, type));
    }
    return id;
}

}  // namespace

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication qapp(argc, argv);
    const QString folder = argc > 1 ? argv[1] : QStringLiteral(".");
    QDir().mkpath(folder);
    QTemporaryDir home;
    setenv("TARVEX_DATA_DIR", home.path().toUtf8().constData(), 1);
    setenv("TARVEX_PASSWORD_HASH_COST", "interactive", 1);
    try {
        testing::awaitTask(CoreBridge::instance().init());
        testing::awaitTask(api::loadOrCreateIdentity());
        const std::string first =
            makeServer("Lantern Club", {{"random", "text"}, {"clips", "text"}, {"Lounge", "voice"}});
        makeServer("Night Owls", {{"Late Show", "voice"}});
        makeServer("Design Crew", {{"critique", "text"}});

        AppState state;
        QWidget window;
        window.resize(1280, 800);
        auto* column = new QVBoxLayout(&window);
        column->setContentsMargins(0, 0, 0, 0);
        auto* app = new TarvexApp(state, &window);
        column->addWidget(app);
        window.show();
        app->startBootstrap();
        if (!testing::waitUntil([&] { return settled(window, state, *app); }, 60000)) {
            std::cerr << "the shell did not start\n";
            return 1;
        }
        testing::awaitTask(app->binding()->selectServer(QString::fromStdString(first)));
        testing::waitUntil([&] {
            return app->shell()->state().sidebar.channels.size() == 4 &&
                   app->shell()->memberPanel()->headerText() == "Members 1";
        });
        // A few lines in the open channel, sent as the user sends them.
        const QString server = QString::fromStdString(first);
        const QString channel = app->shell()->state().sidebar.selectedChannelId.value_or(QString());
        for (const char* text : {"Welcome to Lantern Club!", "The **clips** channel is for short videos.",
                                 "Voice chat in Lounge tonight at 9."}) {
            testing::awaitTask(
                state.channelChatProvider().sendMessage(server, channel, QString::fromUtf8(text)));
        }
        testing::waitUntil([&] { return app->shell()->reveal()->isDone(); }, 5000);
        for (const auto& [theme, themeName] :
             {std::pair{ThemeMode::dark, "dark"}, std::pair{ThemeMode::light, "light"}}) {
            testing::awaitTask(state.themeModeProvider().setMode(theme));
            for (const auto& [mode, name] :
                 {std::pair{LayoutMode::classic, "classic"}, std::pair{LayoutMode::dock, "dock"}}) {
                testing::awaitTask(state.layoutModeProvider().setMode(mode));
                // Let the switch and the slides settle.
                testing::waitUntil([] { return false; }, 600);
                window.grab().save(folder + "/" + name + "-" + themeName + ".png");
            }
            // The phone layout: the open channel as a page, then the chats tab.
            window.setMinimumSize(360, 500);
            window.resize(420, 800);
            auto* phone = qobject_cast<MobileShell*>(app->shell()->phoneShell());
            testing::waitUntil([&] { return phone && phone->conversationPage(); }, 5000);
            testing::waitUntil([] { return false; }, 600);
            window.grab().save(folder + "/phone-chat-" + themeName + ".png");
            app->binding()->clearToHome();
            testing::waitUntil([&] { return !phone->conversationPage(); }, 5000);
            if (!phone->chatsTab()->isExpanded(server)) phone->chatsTab()->toggleServer(server);
            testing::waitUntil([] { return false; }, 800);
            window.grab().save(folder + "/phone-chats-" + themeName + ".png");
            window.resize(1280, 800);
            testing::awaitTask(app->binding()->selectServer(server));
            testing::waitUntil([] { return false; }, 600);
        }
    } catch (const std::exception& e) {
        std::cerr << "screenshots failed: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
