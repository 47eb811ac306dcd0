// Notifications in the running application, with two installations on loopback: this process runs
// A (the whole application offscreen, its toasts captured by a fake notification backend), and
// starts B as a child (the bridge is one per process), which sends A direct messages. With A's
// window hidden a message raises a toast and is counted unread; with the window shown and focused
// on another conversation it becomes an in-app card on the window, and clicking the card opens the
// conversation. A click on the toast raises the window and opens the conversation, and an inline
// reply reaches B.

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <cstdlib>

#include "await_task.h"
#include "bridge/api/crdt.h"
#include "bridge/api/identity.h"
#include "bridge/api/network.h"
#include "bridge/api/storage.h"
#include "bridge/core_bridge.h"
#include "app/app_lifecycle.h"
#include "app/providers/app_state.h"
#include "app/services/desktop_notification_service.h"
#include "free_udp_port.h"
#include "note_file.h"
#include "on_screen.h"
#include "qstring_printer.h"
#include "running_shell.h"
#include "shell/notification_routing.h"
#include "shell/shell_binding.h"
#include "root/tarvex_app.h"
#include "shell/tarvex_shell.h"
#include "theme/tarvex_theme.h"
#include "ui/components/notification_overlay.h"

namespace tarvex {
namespace notification_end_to_end_test {

using testing::awaitTask;
using testing::freeUdpPort;
using testing::readNote;
using testing::waitUntil;
using testing::writeNote;
using testing_support::shownOnScreen;

constexpr char kRootVariable[] = "TARVEX_NOTIFY_E2E_ROOT";
constexpr char kHiddenText[] = "are you there?";
constexpr char kVisibleText[] = "look at the corner";
constexpr char kReplyText[] = "on my way";

void prepareInstallation(const QString& folder, quint16 port, const QString& bootstrap) {
    setenv("TARVEX_DATA_DIR", folder.toUtf8().constData(), 1);
    setenv("TARVEX_PASSWORD_HASH_COST", "interactive", 1);
    awaitTask(CoreBridge::instance().init());
    awaitTask(api::loadOrCreateIdentity());
    awaitTask(api::saveSetting("node_port", std::to_string(port)));
    awaitTask(api::saveSetting("node_bind_address", "127.0.0.1"));
    awaitTask(api::saveSetting("node_lan_discovery", "false"));
    awaitTask(api::saveSetting("node_bootstrap", bootstrap.toStdString()));
}

// Stands in for the desktop's notification server: keeps what was shown and the activation
// callback, through which the test clicks or replies as the server would report it.
struct CapturingBackend : NotificationBackend {
    std::vector<NotificationRequest> shown;
    NotificationActivation activate;
    QString name() const override { return "capture"; }
    QCoro::Task<void> initialise(const std::optional<QString>&, NotificationActivation onActivated) override {
        activate = std::move(onActivated);
        co_return;
    }
    QCoro::Task<void> show(NotificationRequest request) override {
        shown.push_back(std::move(request));
        co_return;
    }
    QStringList withdrawn;
    QCoro::Task<void> withdraw(QString key) override {
        withdrawn << key;
        co_return;
    }
    const NotificationRequest* find(const QString& payload) const {
        for (const NotificationRequest& r : shown)
            if (r.payload == payload) return &r;
        return nullptr;
    }
};

bool conversationHolds(AppState& app, const QString& peerId, const QString& text) {
    for (const ChatMessage& m : app.chatProvider().state().messages(peerId)) {
        if (m.text == text) return true;
    }
    return false;
}

TEST(ToastTarget, PayloadsLeadToTheirConversationCallOrFriendRequests) {
    struct Case {
        QString payload;
        ToastTarget target;
    };
    const Case kCases[] = {
        {"12D3KooWpeer", {QString("12D3KooWpeer"), std::nullopt}},
        {"channel:s1:c1", {std::nullopt, std::pair(QString("s1"), QString("c1"))}},
        {"channel:s1:c:with:colons", {std::nullopt, std::pair(QString("s1"), QString("c:with:colons"))}},
        {"channel::c1", {}},
        {"channel:s1:", {}},
        {"channel:s1", {}},
        {"", {}},
        {"call:c4ll", {std::nullopt, std::nullopt, QString("c4ll")}},
        {"call:", {}},
        {"friends:12D3KooWpeer", {std::nullopt, std::nullopt, std::nullopt, true}},
    };
    for (const Case& c : kCases) EXPECT_EQ(toastTarget(c.payload), c.target) << c.payload.toStdString();
}

TEST(NotificationEndToEnd, AHiddenWindowGetsAToastAShownOneACardAndBothOpenTheConversation) {
    if (qEnvironmentVariableIsSet(kRootVariable))
        GTEST_SKIP() << "the other installation runs the sender case";
    QTemporaryDir root, pictures;
    const quint16 port = freeUdpPort();
    prepareInstallation(root.filePath("a"), port, QString());

    auto* backend = new CapturingBackend;
    DesktopNotificationService toasts(std::unique_ptr<NotificationBackend>(backend), nullptr,
                                      pictures.path());
    AppState state;
    QWidget window;
    TarvexTheme::setApplicationTheme(TarvexTheme::dark());
    window.resize(1280, 800);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* app = new TarvexApp(state, &window, &toasts);
    layout->addWidget(app);
    new TarvexWindowListener(&window, &state);
    window.show();
    window.activateWindow();
    app->startBootstrap(std::make_unique<testing::LoopbackHost>(app->shell(), state));
    // Start-up is over once the notification handlers are in place.
    ASSERT_TRUE(waitUntil(
        [&] { return backend->activate && state.nodeProvider().state().status == NodeStatus::connected; },
        60000));
    const QString aId = state.identityProvider().state().ownId();
    writeNote(root.filePath("a.txt"), {aId, QString::number(port)});

    QProcess sender;
    testing::startOtherInstallation(sender, kRootVariable, root.path(),
                                    "NotificationEndToEnd.TheSendingInstallation");
    ASSERT_TRUE(sender.waitForStarted());
    ASSERT_TRUE(waitUntil(
        [&] { return QFile::exists(root.filePath("b.txt")) || sender.state() == QProcess::NotRunning; },
        90000));
    ASSERT_EQ(sender.state(), QProcess::Running) << "the other installation gave up";
    const QString bId = readNote(root.filePath("b.txt")).value(0);

    // Hidden (closed to the tray): a toast, no card, and the message counts as unread.
    window.hide();
    EXPECT_FALSE(state.windowVisibleProvider().state());
    writeNote(root.filePath("go-hidden"), {});
    ASSERT_TRUE(waitUntil([&] { return !backend->shown.empty(); }, 90000));
    EXPECT_EQ(backend->shown[0].payload, bId);
    EXPECT_EQ(backend->shown[0].body, kHiddenText);
    EXPECT_EQ(backend->shown[0].replyPeer, bId);
    EXPECT_EQ(backend->shown[0].key, "dm:" + bId);
    EXPECT_EQ(state.unreadProvider().state().dmUnreadCount(bId), 1);
    EXPECT_TRUE(state.systemNotificationProvider().state().empty());

    // Shown and focused while the user reads another conversation (their saved messages): an
    // in-app card on the window instead of a toast.
    bringWindowToFront(&window, &state);
    // The offscreen platform gives a window shown again no focus; the test plays the window manager.
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(waitUntil([&] { return state.windowFocusedProvider().state() && window.isActiveWindow(); }));
    app->binding()->openDmConversation(aId);
    ASSERT_TRUE(waitUntil([&] { return app->shell()->mainPane()->key() == aId; }));
    writeNote(root.filePath("go-shown"), {});
    NotificationOverlay* overlay = app->notifications()->overlay();
    ASSERT_TRUE(waitUntil([&] { return overlay->cardView(bId) != nullptr; }, 90000));
    // It slides in from the window's right edge.
    waitUntil([&] { return bool(shownOnScreen(overlay->cardView(bId))); }, 2000);
    EXPECT_TRUE(shownOnScreen(overlay->cardView(bId)));
    EXPECT_EQ(backend->shown.size(), 1u);
    EXPECT_EQ(state.unreadProvider().state().dmUnreadCount(bId), 2);
    const NotificationCard& card = overlay->cardView(bId)->card();
    ASSERT_EQ(card.messages.size(), 1u);
    EXPECT_EQ(card.messages[0].text, kVisibleText);
    QTest::mouseClick(overlay->cardView(bId), Qt::LeftButton, {}, QPoint(100, 60));
    ASSERT_TRUE(waitUntil([&] { return app->shell()->mainPane()->key() == bId; }));
    EXPECT_EQ(state.selectedPeerProvider().state(), bId);
    ASSERT_TRUE(waitUntil([&] { return overlay->cardView(bId) == nullptr; }));
    // Read now: the conversation's toast is withdrawn.
    ASSERT_TRUE(waitUntil([&] { return backend->withdrawn.contains("dm:" + bId); }));

    // A click on the toast brings the hidden window back with that conversation.
    app->binding()->clearToHome();
    window.hide();
    backend->activate(bId, {});
    ASSERT_TRUE(waitUntil([&] { return window.isVisible() && state.selectedPeerProvider().state() == bId; }));
    EXPECT_TRUE(state.windowVisibleProvider().state());

    // An inline reply is sent without raising the window; B waits for it and ends.
    window.hide();
    backend->activate("reply:" + bId, {{"replyText", QString("  ") + kReplyText + " "}});
    ASSERT_TRUE(waitUntil([&] { return conversationHolds(state, bId, kReplyText); }));
    EXPECT_FALSE(window.isVisible());

    // B asks to be A's friend: a toast whose click opens the friend requests; answered, it goes.
    writeNote(root.filePath("go-friend"), {});
    ASSERT_TRUE(waitUntil([&] { return backend->find("friends:" + bId) != nullptr; }, 90000));
    EXPECT_EQ(backend->find("friends:" + bId)->key, "friend:" + bId);
    EXPECT_EQ(backend->find("friends:" + bId)->category, "im");
    backend->activate("friends:" + bId, {});
    const auto friendsManagerShown = [] {
        for (QWidget* w : QApplication::allWidgets())
            if (w->objectName() == "friendsManager" && w->isVisible()) return true;
        return false;
    };
    ASSERT_TRUE(waitUntil([&] { return window.isVisible() && friendsManagerShown(); }));
    awaitTask(state.friendsProvider().acceptRequest(bId));
    ASSERT_TRUE(waitUntil([&] { return backend->withdrawn.contains("friend:" + bId); }));
    writeNote(root.filePath("friend-seen"), {});
    ASSERT_TRUE(waitUntil([&] { return sender.state() == QProcess::NotRunning; }, 90000));
    EXPECT_EQ(sender.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(sender.exitCode(), 0) << "B did not receive the reply";

    // A channel: a toast click and a card click each select the server, then the channel, and
    // remember it as the server's last.
    const QString serverId = QString::fromStdString(awaitTask(api::createServer("Lantern Club")));
    state.serverListProvider().onServerCreated(serverId, "Lantern Club");
    const auto channels = awaitTask(api::getServerChannels(serverId.toStdString()));
    ASSERT_FALSE(channels.items().empty());
    const QString channelId = QString::fromStdString(channels.items()[0].channelId);
    const auto opened = [&] {
        return state.selectedServerProvider().state() == serverId &&
               state.selectedChannelProvider().state() == channelId &&
               state.lastChannelPerServerProvider().state().count(serverId) == 1 &&
               state.lastChannelPerServerProvider().state().at(serverId) == channelId;
    };
    app->binding()->clearToHome();
    backend->activate("channel:" + serverId + ":" + channelId, {});
    ASSERT_TRUE(waitUntil(opened));
    EXPECT_TRUE(window.isVisible());

    app->binding()->clearToHome();
    state.lastChannelPerServerProvider().set({});
    QApplication::setActiveWindow(&window);
    ASSERT_TRUE(waitUntil([&] { return state.windowFocusedProvider().state(); }));
    state.systemNotificationProvider().notifyChannel(channelId, QString("general"), bId, false, serverId,
                                                     "see you there");
    const QString cardId = serverId + ":" + channelId;
    ASSERT_TRUE(waitUntil([&] { return overlay->cardView(cardId) != nullptr; }));
    waitUntil([&] { return bool(shownOnScreen(overlay->cardView(cardId))); }, 2000);
    EXPECT_TRUE(shownOnScreen(overlay->cardView(cardId)));
    EXPECT_EQ(overlay->cardView(cardId)->card().title, "Lantern Club > #general");
    QTest::mouseClick(overlay->cardView(cardId), Qt::LeftButton, {}, QPoint(100, 60));
    ASSERT_TRUE(waitUntil(opened));
    ASSERT_TRUE(waitUntil([&] { return overlay->cardView(cardId) == nullptr; }));
}

// Installation B, run by the case above in a child process.
TEST(NotificationEndToEnd, TheSendingInstallation) {
    const QString rootPath = qEnvironmentVariable(kRootVariable);
    if (rootPath.isEmpty())
        GTEST_SKIP() << "run by AHiddenWindowGetsAToastAShownOneACardAndBothOpenTheConversation";
    const QDir root(rootPath);
    const QStringList a = readNote(root.filePath("a.txt"));
    ASSERT_EQ(a.size(), 2);
    const QString aId = a[0];
    prepareInstallation(root.filePath("b"), freeUdpPort(), "127.0.0.1:" + a[1]);
    awaitTask(api::setRelayUrl(std::nullopt));
    AppState app;
    awaitTask(app.identityProvider().load());
    awaitTask(app.nodeProvider().start());
    const QString bId = app.identityProvider().state().ownId();
    ASSERT_FALSE(bId.isEmpty());
    writeNote(root.filePath("b.txt"), {bId});

    ASSERT_TRUE(waitUntil([&] { return root.exists("go-hidden"); }, 90000));
    awaitTask(app.chatProvider().sendMessage(aId, kHiddenText));
    ASSERT_TRUE(waitUntil([&] { return root.exists("go-shown"); }, 90000));
    awaitTask(app.chatProvider().sendMessage(aId, kVisibleText));
    EXPECT_TRUE(waitUntil([&] { return conversationHolds(app, aId, kReplyText); }, 90000));
    ASSERT_TRUE(waitUntil([&] { return root.exists("go-friend"); }, 90000));
    awaitTask(app.friendsProvider().sendRequest(aId));
    EXPECT_TRUE(waitUntil([&] { return root.exists("friend-seen"); }, 90000));
}

}  // namespace notification_end_to_end_test
}  // namespace tarvex
