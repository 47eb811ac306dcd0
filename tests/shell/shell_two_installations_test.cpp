// Two people meet through the application's own screens: B sends A a friend request by A's peer
// id from the friends screen, A accepts it there, opens the conversation from the friends bar and
// types a message, and B's window shows it. Each installation is a whole application (its own
// process, data folder and core) on loopback; this process is A, B runs as a child.

#include <gtest/gtest.h>

#include <QDir>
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
#include "running_shell.h"
#include "shell/friends_bar.h"
#include "shell/main_pane.h"
#include "ui/chat/composer/chat_composer.h"
#include "ui/chat/panes/conversation_pane.h"
#include "ui/chat/panes/history_list_model.h"
#include "ui/components/tarvex_button.h"

namespace tarvex {
namespace {

using testing::awaitTask;
using testing::buttonNamed;
using testing::readNote;
using testing::RunningShell;
using testing::waitUntil;
using testing::writeNote;

constexpr char kRootVariable[] = "TARVEX_SHELL_PAIR_ROOT";
constexpr char kGreeting[] = "hello B, it is A";

// A data folder whose node listens on loopback only, bootstrapping from `bootstrap` when given.
QString prepareInstallation(const QString& folder, quint16 port, const QString& bootstrap) {
    testing::useDataDir(folder);
    const auto identity = awaitTask(api::loadOrCreateIdentity());
    awaitTask(api::saveSetting("node_port", std::to_string(port)));
    awaitTask(api::saveSetting("node_bind_address", "127.0.0.1"));
    awaitTask(api::saveSetting("node_lan_discovery", "false"));
    awaitTask(api::saveSetting("node_bootstrap", bootstrap.toStdString()));
    return QString::fromStdString(identity.peerId);
}

bool paneShows(MainPane* pane, const QString& text) {
    auto* conversation = pane->content() ? pane->content()->findChild<ConversationPane*>() : nullptr;
    if (!conversation) return false;
    const HistoryListModel& model = conversation->model();
    for (int row = 0; row < model.rowCount(); ++row) {
        if (model.messageAt(row).text == text) return true;
    }
    return false;
}

bool hasRequestFrom(const AppState& state, const QString& peerId) {
    const FriendInfo* f = const_cast<AppState&>(state).friendsProvider().state().find(peerId);
    return f && f->status == "pending" && f->direction == "incoming";
}

TEST(ShellTwoInstallations, AFriendRequestByPeerIdLetsThemTalk) {
    if (qEnvironmentVariableIsSet(kRootVariable)) GTEST_SKIP() << "the other installation runs the peer case";
    QTemporaryDir root;
    const quint16 port = testing::freeUdpPort();
    const QString aId = prepareInstallation(root.filePath("a"), port, QString());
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

    // A sees B's request on the friends screen and accepts it there.
    emit shell.app->shell()->friendsBar()->addFriendClicked();
    ASSERT_TRUE(waitUntil([&] { return hasRequestFrom(shell.state, bId) && shell.openRoute(aId); }, 60000));
    ASSERT_TRUE(waitUntil([&] { return buttonNamed(shell.openRoute(aId), "accept:" + bId) != nullptr; }));
    QTest::mouseClick(buttonNamed(shell.openRoute(aId), "accept:" + bId), Qt::LeftButton);
    ASSERT_TRUE(waitUntil(
        [&] {
            const FriendInfo* f = shell.state.friendsProvider().state().find(bId);
            return f && f->status == "accepted";
        },
        30000));
    shell.closeDialogs();

    // The friend's chip opens the conversation; A types into its composer.
    emit shell.app->shell()->friendsBar()->friendClicked(bId);
    MainPane* pane = shell.app->shell()->mainPane();
    ASSERT_TRUE(waitUntil([&] {
        return pane->route().kind == RouteKind::conversation && pane->content()->findChild<ChatComposer*>();
    }));
    auto* composer = pane->content()->findChild<ChatComposer*>();
    QTest::keyClicks(composer->editor(), kGreeting);
    QTest::keyClick(composer->editor(), Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return paneShows(pane, kGreeting); }));

    ASSERT_TRUE(waitUntil([&] { return peer.state() == QProcess::NotRunning; }, 90000));
    EXPECT_EQ(peer.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(peer.exitCode(), 0) << "B did not see A's message";
}

// Installation B, run by the case above in a child process.
TEST(ShellTwoInstallations, ThePeerInstallation) {
    const QString rootPath = qEnvironmentVariable(kRootVariable);
    if (rootPath.isEmpty()) GTEST_SKIP() << "run by AFriendRequestByPeerIdLetsThemTalk";
    const QDir root(rootPath);
    const QStringList a = readNote(root.filePath("a.txt"));
    ASSERT_EQ(a.size(), 2);
    const QString aId = a[0];
    const QString bId = prepareInstallation(root.filePath("b"), testing::freeUdpPort(), "127.0.0.1:" + a[1]);
    RunningShell shell;
    ASSERT_TRUE(waitUntil([&] { return shell.settled(); }, 30000));

    // B types A's peer id into the friends screen.
    emit shell.app->shell()->friendsBar()->addFriendClicked();
    ASSERT_TRUE(waitUntil([&] { return shell.openRoute(bId) != nullptr; }));
    auto* field = shell.openRoute(bId)->findChild<TarvexTextField*>("friendPeerId");
    ASSERT_TRUE(field);
    field->setText(aId);
    QTest::mouseClick(buttonNamed(shell.openRoute(bId), "sendFriendRequest"), Qt::LeftButton);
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
    EXPECT_TRUE(waitUntil([&] { return paneShows(shell.app->shell()->mainPane(), kGreeting); }, 60000));
}

}  // namespace
}  // namespace tarvex
