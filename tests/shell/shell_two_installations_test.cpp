// Two people meet through the application's own screens: B sends A a friend request by A's peer
// id from the friends manager, A accepts it there, opens the conversation from it and types a
// message, and B's window shows it. Both compare their safety numbers in the verification dialog;
// A blocks B from the conversation's profile panel (the panel and a toast say so, and B's next
// message does not arrive) and unblocks there (the one after it does). Each
// installation is a whole application (its own process, data folder and core) on loopback; this
// process is A, B runs as a child.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QLabel>
#include <QFile>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTextStream>

#include "bridge/api/identity.h"
#include "bridge/api/network.h"
#include "free_udp_port.h"
#include "note_file.h"
#include "qstring_printer.h"
#include "on_screen.h"
#include "running_shell.h"
#include "app/app_lifecycle.h"
#include "shell/sidebar/channel_sidebar.h"
#include "shell/people/friends_bar.h"
#include "ui/common/people/friend_request_texts.h"
#include "ui/common/people/friends_manager.h"
#include "ui/common/people/people_dialogs.h"
#include "shell/frame/main_pane.h"
#include "ui/chat/composer/chat_composer.h"
#include "ui/chat/panes/conversation_pane.h"
#include "ui/chat/panes/history_list_model.h"
#include "ui/chat/panes/chat_pane.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_toast.h"

namespace tarvex {
namespace shell_two_installations_test {

using testing::awaitTask;
using testing::buttonNamed;
using testing::conversationShows;
using testing::readNote;
using testing::RunningShell;
using testing::waitUntil;
using testing::writeNote;
using testing_support::shownOnScreen;

constexpr char kRootVariable[] = "TARVEX_SHELL_PAIR_ROOT";
constexpr char kGreeting[] = "hello B, it is A";
constexpr char kWhileBlocked[] = "sent while blocked";
constexpr char kAfterUnblock[] = "sent after the unblock";
constexpr char kBName[] = "Bea from B";

FriendsManager* openFriendsManager(RunningShell& shell) {
    emit shell.app->shell()->friendsBar()->addFriendClicked();
    if (!waitUntil([&] { return shell.openRoute("Friends") != nullptr; })) return nullptr;
    return shell.openRoute("Friends")->findChild<FriendsManager*>();
}

// The safety number the verification dialog shows for `peerId`, its groups joined by blanks.
QString shownSafetyNumber(RunningShell& shell, const QString& peerId) {
    TarvexDialogRoute* route = showVerifyContactDialog(shell.app, shell.state, peerId);
    QWidget* copy = nullptr;
    if (!waitUntil(
            [&] {
                return (copy = route->findChild<QWidget*>("copySafetyNumber")) && copy->isVisibleTo(route);
            },
            30000))
        return {};
    QTest::mouseClick(copy, Qt::LeftButton);
    const QString number = QApplication::clipboard()->text();
    // Pasting it back says it matches.
    auto* field = route->findChild<TarvexTextField*>("compareSafetyNumber");
    field->setText(number);
    auto* result = route->findChild<QLabel*>("compareResult");
    const bool matches = result && result->isVisibleTo(route) && result->text().contains("Numbers match.");
    route->close(QVariant());
    return matches ? number : QString();
}

bool hasRequestFrom(const AppState& state, const QString& peerId) {
    const FriendInfo* f = const_cast<AppState&>(state).friendsProvider().state().find(peerId);
    return f && f->status == "pending" && f->direction == "incoming";
}

TEST(ShellTwoInstallations, AFriendRequestByPeerIdLetsThemTalk) {
    if (qEnvironmentVariableIsSet(kRootVariable)) GTEST_SKIP() << "the other installation runs the peer case";
    QTemporaryDir root;
    const quint16 port = testing::freeUdpPort();
    const QString aId = testing::prepareLoopbackInstallation(root.filePath("a"), port, QString());
    RunningShell shell;
    ASSERT_TRUE(waitUntil([&] { return shell.settled(); }, 30000));
    writeNote(root.filePath("a.txt"), {aId, QString::number(port)});

    QProcess peer;
    testing::startOtherInstallation(peer, kRootVariable, root.path(),
                                    "ShellTwoInstallations.ThePeerInstallation");
    ASSERT_TRUE(peer.waitForStarted());
    ASSERT_TRUE(waitUntil(
        [&] { return QFile::exists(root.filePath("b.txt")) || peer.state() == QProcess::NotRunning; },
        90000));
    ASSERT_EQ(peer.state(), QProcess::Running);
    const QString bId = readNote(root.filePath("b.txt")).value(0);

    // A sees B's request in the friends manager's incoming tab and accepts it there.
    ASSERT_TRUE(waitUntil([&] { return hasRequestFrom(shell.state, bId); }, 60000));
    // The add-friend button, with a request waiting, opens the manager on the incoming requests.
    FriendsManager* manager = openFriendsManager(shell);
    ASSERT_TRUE(manager);
    EXPECT_EQ(manager->tab(), FriendsTab::incoming);
    ASSERT_TRUE(waitUntil([&] { return buttonNamed(manager, "accept:" + bId) != nullptr; }));
    // The row names B by the request's name, with B's id cut short beneath.
    EXPECT_TRUE(waitUntil([&] { return RunningShell::shows(manager, kBName); }, 30000));
    EXPECT_TRUE(
        RunningShell::shows(manager, QStringLiteral("Wants to be friends \u00b7 ") + elidedPeerId(bId)));
    QTest::mouseClick(buttonNamed(manager, "accept:" + bId), Qt::LeftButton);
    ASSERT_TRUE(waitUntil(
        [&] {
            const FriendInfo* f = shell.state.friendsProvider().state().find(bId);
            return f && f->status == "accepted";
        },
        30000));

    // In the classic layout the new friend is in the sidebar's home list; the dock shows chips.
    testing::awaitTask(shell.state.layoutModeProvider().setMode(LayoutMode::classic));
    ASSERT_TRUE(waitUntil([&] {
        ChannelSidebar* sidebar = shell.app->shell()->channelSidebar();
        return sidebar && sidebar->findChild<QWidget*>("peer:" + bId) != nullptr;
    }));
    testing::awaitTask(shell.state.layoutModeProvider().setMode(LayoutMode::dock));

    // The friends tab lists B; its message button opens the conversation and closes the manager.
    QTest::mouseClick(manager->findChild<QWidget*>("tab:friends"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return buttonNamed(manager, "message:" + bId) != nullptr; }));
    QTest::mouseClick(buttonNamed(manager, "message:" + bId), Qt::LeftButton);
    MainPane* pane = shell.app->shell()->mainPane();
    ASSERT_TRUE(waitUntil([&] {
        return shell.openRoute() == nullptr && pane->route().kind == RouteKind::conversation &&
               pane->content()->findChild<ChatComposer*>();
    }));
    auto* composer = pane->content()->findChild<ChatComposer*>();
    QTest::keyClicks(composer->editor(), kGreeting);
    QTest::keyClick(composer->editor(), Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return conversationShows(pane, kGreeting); }));

    // Both sides show the same safety number.
    const QString number = shownSafetyNumber(shell, bId);
    ASSERT_FALSE(number.isEmpty());
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(root.filePath("b-number.txt")); }, 60000));
    EXPECT_EQ(readNote(root.filePath("b-number.txt")).value(0), number);

    // A blocks B from the conversation's profile panel, through the confirmation; the panel and a
    // toast say so, and B's next message does not arrive.
    dmProfilePanelProvider().set(true);
    const auto panelButton = [&](const char* name) {
        auto* b = pane->content()->findChild<TarvexButton*>(name);
        return b && b->isVisibleTo(pane) ? b : nullptr;
    };
    ASSERT_TRUE(waitUntil([&] { return panelButton("dmPanelBlock") != nullptr; }));
    QTest::mouseClick(panelButton("dmPanelBlock"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return buttonNamed(&shell.window, "confirm") != nullptr; }));
    QTest::mouseClick(buttonNamed(&shell.window, "confirm"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return shell.state.blockedUsersProvider().contains(bId); }));
    EXPECT_TRUE(waitUntil([&] {
        return TarvexToast::current() && TarvexToast::current()->accessibleName() == "User blocked";
    }));
    EXPECT_TRUE(waitUntil([&] { return panelButton("dmPanelUnblock") != nullptr; }));
    writeNote(root.filePath("a-blocked.txt"), {"blocked"});
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(root.filePath("b-sent-blocked.txt")); }, 60000));
    EXPECT_FALSE(waitUntil([&] { return conversationShows(pane, kWhileBlocked); }, 5000));
    QTest::mouseClick(panelButton("dmPanelUnblock"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !shell.state.blockedUsersProvider().contains(bId); }));
    EXPECT_TRUE(waitUntil([&] { return panelButton("dmPanelBlock") != nullptr; }));
    writeNote(root.filePath("a-unblocked.txt"), {"unblocked"});
    EXPECT_TRUE(waitUntil([&] { return conversationShows(pane, kAfterUnblock); }, 60000));

    // B quits as the application does; within a few seconds A's friends tab shows B offline.
    shell.closeDialogs();
    manager = openFriendsManager(shell);
    ASSERT_TRUE(manager);
    manager->setTab(FriendsTab::friends);
    const auto presenceOfB = [&]() -> QLabel* {
        QWidget* row = manager->findChild<QWidget*>("person:" + bId);
        return row ? row->findChild<QLabel*>("personBelow") : nullptr;
    };
    ASSERT_TRUE(waitUntil([&] { return presenceOfB() && presenceOfB()->text() == "Online"; }, 30000));
    writeNote(root.filePath("a-done.txt"), {"done"});
    ASSERT_TRUE(waitUntil([&] { return peer.state() == QProcess::NotRunning; }, 90000));
    EXPECT_EQ(peer.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(peer.exitCode(), 0) << "B failed a step";
    EXPECT_TRUE(waitUntil([&] { return presenceOfB() && presenceOfB()->text() == "Offline"; }, 5000));
    EXPECT_TRUE(shownOnScreen(presenceOfB()));
    EXPECT_FALSE(shell.state.onlineIdentitiesProvider().isOnline(bId));
}

// Installation B, run by the case above in a child process.
TEST(ShellTwoInstallations, ThePeerInstallation) {
    const QString rootPath = qEnvironmentVariable(kRootVariable);
    if (rootPath.isEmpty()) GTEST_SKIP() << "run by AFriendRequestByPeerIdLetsThemTalk";
    const QDir root(rootPath);
    const QStringList a = readNote(root.filePath("a.txt"));
    ASSERT_EQ(a.size(), 2);
    const QString aId = a[0];
    const QString bId =
        testing::prepareLoopbackInstallation(root.filePath("b"), testing::freeUdpPort(), "127.0.0.1:" + a[1]);
    RunningShell shell;
    ASSERT_TRUE(waitUntil([&] { return shell.settled(); }, 30000));

    // B has a name, which the request carries.
    testing::awaitTask(shell.state.profileProvider().updateMyProfile(kBName, "", "", ""));
    // B types A's peer id into the friends manager's add tab.
    FriendsManager* manager = openFriendsManager(shell);
    ASSERT_TRUE(manager);
    manager->setTab(FriendsTab::add);
    auto* field = manager->findChild<TarvexTextField*>("friendPeerId");
    ASSERT_TRUE(field);
    field->setText("  " + aId + " ");
    QTest::mouseClick(buttonNamed(manager, "sendFriendRequest"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return shell.state.friendsProvider().state().find(aId) != nullptr; }, 30000));
    EXPECT_FALSE(field->errorText().has_value());
    shell.closeDialogs();
    writeNote(root.filePath("b.txt"), {bId});

    // Once A accepted, A is a friend on B's bar; its conversation shows A's message.
    ASSERT_TRUE(waitUntil(
        [&] {
            const FriendInfo* f = shell.state.friendsProvider().state().find(aId);
            return f && f->status == "accepted";
        },
        60000));
    emit shell.app->shell()->friendsBar()->friendClicked(aId);
    MainPane* pane = shell.app->shell()->mainPane();
    EXPECT_TRUE(waitUntil([&] { return conversationShows(pane, kGreeting); }, 60000));

    const QString number = shownSafetyNumber(shell, aId);
    ASSERT_FALSE(number.isEmpty());
    writeNote(root.filePath("b-number.txt"), {number});

    // A message while A blocks B, and one after A unblocked.
    const auto send = [&](const char* text) {
        auto* composer = pane->content()->findChild<ChatComposer*>();
        QTest::keyClicks(composer->editor(), text);
        QTest::keyClick(composer->editor(), Qt::Key_Return);
        return waitUntil([&] { return conversationShows(pane, text); });
    };
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(root.filePath("a-blocked.txt")); }, 60000));
    ASSERT_TRUE(send(kWhileBlocked));
    writeNote(root.filePath("b-sent-blocked.txt"), {"sent"});
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(root.filePath("a-unblocked.txt")); }, 60000));
    ASSERT_TRUE(send(kAfterUnblock));
    // Stay up until A has it, then quit as the application's quit does (the core says goodbye).
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(root.filePath("a-done.txt")); }, 90000));
    AppLifecycle::instance().attach(nullptr, nullptr, &shell.state);
    testing::awaitTask(AppLifecycle::instance().quitApp());
}

}  // namespace shell_two_installations_test
}  // namespace tarvex
