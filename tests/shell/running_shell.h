#pragma once
// The application's root in a window with its own state container, started as `main` starts it,
// on a data folder of the test's; shared by the shell's end-to-end suites.

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QVBoxLayout>
#include <QWidget>
#include <cstdlib>
#include <functional>
#include <memory>

#include "await_task.h"
#include "bridge/api/crdt.h"
#include "bridge/api/identity.h"
#include "bridge/api/network.h"
#include "bridge/api/storage.h"
#include "bridge/core_bridge.h"
#include "app/providers/app_state.h"
#include "app/providers/archive/archive_area.h"
#include "shell/frame/main_pane.h"
#include "root/tarvex_app.h"
#include "shell/tarvex_shell.h"
#include "ui/chat/composer/chat_composer.h"
#include "ui/chat/panes/conversation_pane.h"
#include "ui/chat/panes/history_list_model.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_dialog_route.h"
#include "ui/components/tarvex_text_field.h"
#include "wait_for.h"

namespace tarvex::testing {

// Stops this process's node, so that the next case starts one of its own with its own data folder
// and settings; a node that is not running is fine.
inline void stopNodeQuietly() {
    try {
        awaitTask(api::stopNode());
    } catch (const std::exception&) {
    }
}

// Points this process's core at `path` (one bridge per process: a later case moves it). A node an
// earlier case left running would go on with that case's identity and settings: it is stopped.
inline void useDataDir(const QString& path) {
    setenv("TARVEX_DATA_DIR", path.toUtf8().constData(), 1);
    setenv("TARVEX_PASSWORD_HASH_COST", "interactive", 1);
    if (!CoreBridge::instance().isInitialised()) {
        awaitTask(CoreBridge::instance().init());
        return;
    }
    stopNodeQuietly();
    awaitTask(api::setDataDir(path.toStdString()));
}

// A data folder whose node listens on loopback only on `port`, bootstrapping from `bootstrap`
// when given; answers the installation's peer id.
inline QString prepareLoopbackInstallation(const QString& folder, quint16 port, const QString& bootstrap) {
    useDataDir(folder);
    const auto identity = awaitTask(api::loadOrCreateIdentity());
    awaitTask(api::saveSetting("node_port", std::to_string(port)));
    awaitTask(api::saveSetting("node_bind_address", "127.0.0.1"));
    awaitTask(api::saveSetting("node_lan_discovery", "false"));
    awaitTask(api::saveSetting("node_bootstrap", bootstrap.toStdString()));
    return QString::fromStdString(identity.peerId);
}

struct RunningShell {
    using HostFactory = std::function<std::unique_ptr<ShellBootstrapHost>(TarvexShell*, AppState&)>;

    AppState state;
    QWidget window;
    TarvexApp* app;

    // Started with the application's own start-up host, or the one `host` makes.
    explicit RunningShell(const HostFactory& host = {}) { start({}, host); }
    // `beforeStart` runs once the window shows, just before the start-up sequence starts.
    explicit RunningShell(const std::function<void(RunningShell&)>& beforeStart) { start(beforeStart, {}); }
    RunningShell(const HostFactory& host, const std::function<void(RunningShell&)>& beforeStart) {
        start(beforeStart, host);
    }

    TarvexDialogRoute* openRoute(const QString& text = {}) {
        for (auto* route : window.findChildren<TarvexDialogRoute*>()) {
            if (!route->isClosing() && (text.isEmpty() || shows(route, text))) return route;
        }
        return nullptr;
    }
    // What a label reads: the break chances a long link or id carries for wrapping are not seen.
    static bool shows(QWidget* widget, const QString& text) {
        for (QLabel* label : widget->findChildren<QLabel*>()) {
            if (label->isVisibleTo(widget) && QString(label->text()).remove(QChar(0x200B)) == text)
                return true;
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
    // Closes the recovery phrase of a new identity once it shows, then waits for the sequence.
    bool settledPastThePhrase(int timeoutMs = 30000) {
        const bool phrase = waitUntil(
            [&] { return openRoute(QStringLiteral("Your Recovery Phrase")) || settled(); }, timeoutMs);
        if (auto* route = openRoute(QStringLiteral("Your Recovery Phrase"))) route->close(QVariant());
        return phrase && waitUntil([&] { return settled(); }, timeoutMs);
    }
    // Closes every open dialog at once.
    void closeDialogs() {
        for (auto* route : window.findChildren<TarvexDialogRoute*>()) {
            if (!route->isClosing()) route->close(QVariant());
        }
    }
    const StripState& strip() const { return app->shell()->state().strip; }
    const ChannelSidebarState& sidebar() const { return app->shell()->state().sidebar; }

  private:
    void start(const std::function<void(RunningShell&)>& beforeStart, const HostFactory& host) {
        window.resize(1280, 800);
        auto* layout = new QVBoxLayout(&window);
        layout->setContentsMargins(0, 0, 0, 0);
        app = new TarvexApp(state, &window);
        layout->addWidget(app);
        window.show();
        if (beforeStart) beforeStart(*this);
        app->startBootstrap(host ? host(app->shell(), state) : nullptr);
    }
};

// The application's own start-up, with the relay left unset so that nothing leaves the machine.
class LoopbackHost : public AppShellBootstrapHost {
  public:
    using AppShellBootstrapHost::AppShellBootstrapHost;
    QCoro::Task<void> applyRelay(std::optional<QString>) override {
        auto clearing = api::setRelayUrl(std::nullopt);
        co_await clearing;
    }
};

inline RunningShell::HostFactory loopbackHost() {
    return [](TarvexShell* shell, AppState& state) { return std::make_unique<LoopbackHost>(shell, state); };
}

// Starts this test program again as the other installation: only the case `testCase` runs there,
// with `variable` naming the shared folder; its output goes with this one's.
inline void startOtherInstallation(QProcess& process, const char* variable, const QString& root,
                                   const QString& testCase) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(variable, root);
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=" + testCase});
}

// The first text channel of a server this installation belongs to; empty when it has none.
inline QString firstTextChannel(const QString& serverId) {
    const auto channels = awaitTask(api::getServerChannels(serverId.toStdString()));
    for (const auto& c : channels.items())
        if (c.channelType == "text") return QString::fromStdString(c.channelId);
    return {};
}

// Puts the file at `path` in the server's vault and waits for its upload to complete: its content
// id, or empty when the upload did not complete within a minute.
inline QString uploadToVault(RunningShell& shell, const QString& serverId, const QString& channelId,
                             const QString& path) {
    const QString contentId = QString::fromStdString(awaitTask(api::vaultUploadFile(
        serverId.toStdString(), channelId.toStdString(), path.toStdString(), std::string())));
    const bool complete = waitUntil(
        [&] {
            const auto uploads = shell.state.archiveArea().vaultStatusProvider().of(serverId).activeUploads;
            const auto it = uploads.find(contentId);
            return it != uploads.end() && it->second.phase == "complete";
        },
        60000);
    return complete ? contentId : QString();
}

// Creates a server in the core and lists it as the create dialog does; answers its id.
inline QString createListedServer(RunningShell& shell, const QString& name) {
    const QString serverId = QString::fromStdString(awaitTask(api::createServer(name.toStdString())));
    shell.state.serverListProvider().onServerCreated(serverId, name);
    return serverId;
}

// Waits up to 90 s for the server's member list to have `count` members.
inline bool waitForMemberCount(const QString& serverId, std::size_t count) {
    return waitUntil(
        [&] {
            try {
                return awaitTask(api::getServerMembers(serverId.toStdString())).size() == count;
            } catch (const std::exception&) {
                return false;
            }
        },
        90000);
}

// The SHA-256 of a file's bytes in hex; empty when it cannot be read.
inline QString sha256OfFile(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(&file);
    return QString::fromLatin1(hash.result().toHex());
}

// The button of that object name inside `root`.
inline TarvexButton* buttonNamed(QWidget* root, const QString& name) {
    return root->findChild<TarvexButton*>(name);
}

// The conversation shown inside `root` holds a message of that text.
inline bool conversationShowsIn(QWidget* root, const QString& text) {
    auto* conversation = root ? root->findChild<ConversationPane*>() : nullptr;
    if (!conversation) return false;
    const HistoryListModel& model = conversation->model();
    for (int row = 0; row < model.rowCount(); ++row) {
        if (model.messageAt(row).text == text) return true;
    }
    return false;
}

// The conversation open in `pane` holds a message of that text.
inline bool conversationShows(MainPane* pane, const QString& text) {
    return conversationShowsIn(pane->content(), text);
}

// The conversation pane the main pane shows; none while it shows something else.
inline ConversationPane* shownConversation(RunningShell& shell) {
    QWidget* content = shell.app->shell()->mainPane()->content();
    return content ? content->findChild<ConversationPane*>() : nullptr;
}

inline TarvexTextField* fieldWithPlaceholder(QWidget* root, const QString& placeholder) {
    for (auto* field : root->findChildren<TarvexTextField*>()) {
        if (field->editor()->property("placeholderText").toString() == placeholder) return field;
    }
    return nullptr;
}

// Calls ring only between friends (or members of one server): the two befriend each other first.
inline bool isFriend(RunningShell& shell, const QString& peerId, const char* status,
                     const char* direction = nullptr) {
    const FriendInfo* f = shell.state.friendsProvider().state().find(peerId);
    return f && f->status == QLatin1String(status) &&
           (!direction || f->direction == QLatin1String(direction));
}

inline bool acceptRequestFrom(RunningShell& shell, const QString& peerId) {
    if (!waitUntil([&] { return isFriend(shell, peerId, "pending", "incoming"); }, 90000)) return false;
    awaitTask(shell.state.friendsProvider().acceptRequest(peerId));
    return isFriend(shell, peerId, "accepted");
}

inline bool befriend(RunningShell& shell, const QString& peerId) {
    awaitTask(shell.state.friendsProvider().sendRequest(peerId));
    return waitUntil([&] { return isFriend(shell, peerId, "accepted"); }, 90000);
}

// Friends dial a data link as soon as they meet; like the quit sequence, each installation closes
// its links before it ends, so the media engine holds no connection when the process exits.
struct LinksClosedAtEnd {
    RunningShell& shell;
    ~LinksClosedAtEnd() { awaitTask(shell.state.webRtcProvider().disposeAll()); }
};

}  // namespace tarvex::testing
