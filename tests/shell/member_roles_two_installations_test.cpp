// A role change seen from both sides, each side a whole application (its own process, data folder
// and core) on loopback: this process is A, the owner, and B, a member, runs as a child. When A
// makes B a moderator, both member panels show B as a moderator within a second of learning it.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>

#include "bridge/api/crdt.h"
#include "free_udp_port.h"
#include "note_file.h"
#include "on_screen.h"
#include "running_shell.h"
#include "shell/people/member_panel.h"
#include "shell/shell_binding.h"

namespace tarvex {
namespace member_roles_two_installations_test {

using testing::awaitTask;
using testing::readNote;
using testing::RunningShell;
using testing::waitUntil;
using testing::writeNote;
using testing_support::shownOnScreen;

constexpr char kRootVariable[] = "TARVEX_MEMBER_ROLES_ROOT";

// The member panel shows `role` as some member's role line.
bool panelShowsRole(RunningShell& shell, const QString& role) {
    for (QLabel* label : shell.app->shell()->memberPanel()->findChildren<QLabel*>())
        if (label->text() == role && shownOnScreen(label)) return true;
    return false;
}

bool fileAppears(const QDir& root, const QString& name, QProcess& peer) {
    return waitUntil(
               [&] { return QFile::exists(root.filePath(name)) || peer.state() == QProcess::NotRunning; },
               90000) &&
           QFile::exists(root.filePath(name));
}

TEST(MemberRolesTwoInstallations, BothMemberPanelsRegroupAfterARoleChange) {
    if (qEnvironmentVariableIsSet(kRootVariable))
        GTEST_SKIP() << "the other installation runs the member case";
    QTemporaryDir rootDir;
    const QDir root(rootDir.path());
    const quint16 port = testing::freeUdpPort();
    testing::prepareLoopbackInstallation(root.filePath("a"), port, QString());
    RunningShell shell(testing::loopbackHost());
    ASSERT_TRUE(waitUntil([&] { return shell.settled(); }, 30000));
    shell.state.memberPanelProvider().set(true);
    awaitTask(shell.app->binding()->createServer("Signal Tower"));
    ASSERT_TRUE(waitUntil([&] { return shell.sidebar().server.has_value(); }));
    const QString serverId = shell.sidebar().server->serverId;
    writeNote(root.filePath("a.txt"), {serverId, QString::number(port)});

    QProcess peer;
    testing::startOtherInstallation(peer, kRootVariable, root.path(),
                                    "MemberRolesTwoInstallations.TheMember");
    ASSERT_TRUE(peer.waitForStarted());
    ASSERT_TRUE(fileAppears(root, "b-joined.txt", peer));
    const QString memberId = readNote(root.filePath("b-joined.txt")).value(0);
    ASSERT_TRUE(testing::waitForMemberCount(serverId, 2));
    ASSERT_TRUE(waitUntil([&] { return shell.app->shell()->memberPanel()->rows().size() >= 3; }, 30000))
        << shell.app->shell()->memberPanel()->rows().join(",").toStdString();
    ASSERT_FALSE(panelShowsRole(shell, "Moderator"));

    // The owner's change, as the role dialog makes it: the core, then the member list marked stale.
    awaitTask(api::changeMemberRole(serverId.toStdString(), memberId.toStdString(), "moderator"));
    shell.state.serverMembersProvider().invalidate(serverId);
    waitUntil([&] { return panelShowsRole(shell, "Moderator"); }, 1000);
    EXPECT_TRUE(panelShowsRole(shell, "Moderator"))
        << shell.app->shell()->memberPanel()->rows().join(",").toStdString();
    writeNote(root.filePath("a-changed.txt"), {"moderator"});

    ASSERT_TRUE(waitUntil([&] { return peer.state() == QProcess::NotRunning; }, 120000));
    EXPECT_EQ(peer.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(peer.exitCode(), 0) << "B's member panel did not regroup";
    testing::stopNodeQuietly();
}

// Installation B, run by the case above in a child process.
TEST(MemberRolesTwoInstallations, TheMember) {
    const QString rootPath = qEnvironmentVariable(kRootVariable);
    if (rootPath.isEmpty()) GTEST_SKIP() << "run by BothMemberPanelsRegroupAfterARoleChange";
    const QDir root(rootPath);
    const QStringList a = readNote(root.filePath("a.txt"));
    ASSERT_EQ(a.size(), 2);
    const QString serverId = a[0];
    const QString ownId =
        testing::prepareLoopbackInstallation(root.filePath("b"), testing::freeUdpPort(), "127.0.0.1:" + a[1]);
    RunningShell shell(testing::loopbackHost());
    ASSERT_TRUE(waitUntil([&] { return shell.settled(); }, 30000));
    shell.state.memberPanelProvider().set(true);
    awaitTask(shell.app->binding()->joinServer(serverId));
    ASSERT_TRUE(waitUntil([&] { return shell.state.selectedServerProvider().state() == serverId; }, 90000));
    ASSERT_TRUE(testing::waitForMemberCount(serverId, 2));
    writeNote(root.filePath("b-joined.txt"), {ownId});
    ASSERT_TRUE(waitUntil([&] { return root.exists("a-changed.txt"); }, 90000));

    // The change reaches this core; the panel follows within a second of the core knowing it.
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto members = awaitTask(api::getServerMembers(serverId.toStdString()));
            for (const auto& m : members)
                if (QString::fromStdString(m.peerId) == ownId) return m.role == "moderator";
            return false;
        },
        90000));
    waitUntil([&] { return panelShowsRole(shell, "Moderator"); }, 1000);
    ASSERT_TRUE(panelShowsRole(shell, "Moderator"))
        << shell.app->shell()->memberPanel()->rows().join(",").toStdString();
    testing::stopNodeQuietly();
}

}  // namespace member_roles_two_installations_test
}  // namespace tarvex
