// A report between installations, each a whole application (its own process, data folder and
// core) on loopback: this process is A, the owner; B, the reporter, and C, the reported member,
// run as children. B reports C from the report dialog and is told "Report submitted"; A's
// Members tab in the server settings shows the report with its reason and reporter. B's report
// about someone who shares no server is kept on B's device, and the dialog's toast says so.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "bridge/api/crdt.h"
#include "free_udp_port.h"
#include "note_file.h"
#include "on_screen.h"
#include "running_shell.h"
#include "ui/common/people/people_dialogs.h"
#include "shell/shell_binding.h"
#include "ui/components/tarvex_toast.h"
#include "ui/settings/server_settings_panel.h"

namespace tarvex {
namespace member_reports_two_installations_test {

using testing::awaitTask;
using testing::readNote;
using testing::RunningShell;
using testing::waitUntil;
using testing::writeNote;
using testing_support::shownOnScreen;

constexpr char kRootVariable[] = "TARVEX_MEMBER_REPORTS_ROOT";

bool fileAppears(const QDir& root, const QString& name, QProcess& peer) {
    return waitUntil(
               [&] { return QFile::exists(root.filePath(name)) || peer.state() == QProcess::NotRunning; },
               120000) &&
           QFile::exists(root.filePath(name));
}

bool toastReads(const QString& text) {
    return waitUntil(
        [&] { return TarvexToast::current() && TarvexToast::current()->accessibleName() == text; }, 30000);
}

// Sends a report from the dialog as a user does: a reason, then "Report".
void reportFromDialog(RunningShell& shell, const QString& name, const QString& peerId, const char* reason) {
    TarvexDialogRoute* route = showReportUserDialog(&shell.window, name, peerId);
    QTest::mouseClick(route->findChild<TarvexButton*>(QStringLiteral("reason:") + reason), Qt::LeftButton);
    QTest::mouseClick(route->findChild<TarvexButton*>("sendReport"), Qt::LeftButton);
}

// An installation that joins the server named in "a.txt" and notes its peer id in `joinedNote`.
struct Joiner {
    QDir root;
    QString serverId;
    QString ownId;
    std::unique_ptr<RunningShell> shell;

    bool join(const QString& rootPath, const QString& joinedNote) {
        root = QDir(rootPath);
        const QStringList a = readNote(root.filePath("a.txt"));
        if (a.size() != 2) return false;
        serverId = a[0];
        ownId = testing::prepareLoopbackInstallation(root.filePath(joinedNote.left(1)),
                                                     testing::freeUdpPort(), "127.0.0.1:" + a[1]);
        shell = std::make_unique<RunningShell>(testing::loopbackHost());
        if (!waitUntil([&] { return shell->settled(); }, 30000)) return false;
        awaitTask(shell->app->binding()->joinServer(serverId));
        if (!waitUntil([&] { return shell->state.selectedServerProvider().state() == serverId; }, 90000))
            return false;
        writeNote(root.filePath(joinedNote), {ownId});
        return true;
    }
};

TEST(MemberReportsTwoInstallations, TheOwnerSeesAMembersReportInTheServerSettings) {
    if (qEnvironmentVariableIsSet(kRootVariable)) GTEST_SKIP() << "another installation runs its own case";
    QTemporaryDir rootDir;
    const QDir root(rootDir.path());
    const quint16 port = testing::freeUdpPort();
    testing::prepareLoopbackInstallation(root.filePath("a"), port, QString());
    RunningShell shell(testing::loopbackHost());
    ASSERT_TRUE(waitUntil([&] { return shell.settled(); }, 30000));
    awaitTask(shell.app->binding()->createServer("Harbour Watch"));
    ASSERT_TRUE(waitUntil([&] { return shell.sidebar().server.has_value(); }));
    const QString serverId = shell.sidebar().server->serverId;
    writeNote(root.filePath("a.txt"), {serverId, QString::number(port)});

    // C joins first, then B, who then knows C as a member.
    QProcess reported;
    testing::startOtherInstallation(reported, kRootVariable, root.path(),
                                    "MemberReportsTwoInstallations.TheReported");
    ASSERT_TRUE(reported.waitForStarted());
    ASSERT_TRUE(fileAppears(root, "c-joined.txt", reported));
    const QString reportedId = readNote(root.filePath("c-joined.txt")).value(0);
    ASSERT_TRUE(testing::waitForMemberCount(serverId, 2));
    QProcess reporter;
    testing::startOtherInstallation(reporter, kRootVariable, root.path(),
                                    "MemberReportsTwoInstallations.TheReporter");
    ASSERT_TRUE(reporter.waitForStarted());

    shell.state.selectedServerProvider().set(serverId);
    shell.state.serverSettingsOpenProvider().set(true);
    ServerSettingsPanel* panel = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        panel = shell.window.findChild<ServerSettingsPanel*>();
        return panel && panel->findChild<QWidget*>("tab-members");
    }));
    QTest::mouseClick(panel->findChild<QWidget*>("tab-members"), Qt::LeftButton);

    ASSERT_TRUE(fileAppears(root, "b-reported.txt", reporter));
    const QString reporterId = readNote(root.filePath("b-reported.txt")).value(0);
    // The report arrives while the tab is open: its row shows whom, why and who reported.
    QWidget* row = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            row = panel->findChild<QWidget*>("report-row-" + reportedId);
            return row && shownOnScreen(row);
        },
        60000));
    QLabel* detail = row->findChild<QLabel*>("report-detail");
    ASSERT_TRUE(detail);
    EXPECT_TRUE(detail->text().startsWith("Harassment · reported by ")) << detail->text().toStdString();
    EXPECT_TRUE(shownOnScreen(detail));
    const auto reports = awaitTask(api::getServerReports(serverId.toStdString()));
    ASSERT_EQ(reports.size(), 1u) << "only the report about a member of the server arrives";
    EXPECT_EQ(QString::fromStdString(reports.items()[0].reportedId), reportedId);
    EXPECT_EQ(QString::fromStdString(reports.items()[0].reporterId), reporterId);
    writeNote(root.filePath("a-done.txt"), {"done"});

    for (QProcess* peer : {&reporter, &reported}) {
        ASSERT_TRUE(waitUntil([&] { return peer->state() == QProcess::NotRunning; }, 120000));
        EXPECT_EQ(peer->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(peer->exitCode(), 0);
    }
    testing::stopNodeQuietly();
}

// Installation B, run by the case above in a child process.
TEST(MemberReportsTwoInstallations, TheReporter) {
    const QString rootPath = qEnvironmentVariable(kRootVariable);
    if (rootPath.isEmpty()) GTEST_SKIP() << "run by TheOwnerSeesAMembersReportInTheServerSettings";
    Joiner b;
    ASSERT_TRUE(b.join(rootPath, "b-joined.txt"));
    ASSERT_TRUE(testing::waitForMemberCount(b.serverId, 3));
    const QString reportedId = readNote(b.root.filePath("c-joined.txt")).value(0);

    reportFromDialog(*b.shell, "Cleo", reportedId, "harassment");
    ASSERT_TRUE(toastReads("Report submitted"));
    // Nobody shares a server with this one: the report stays here, and the toast says so.
    reportFromDialog(*b.shell, QString(), QString(64, u'e'), "spam");
    ASSERT_TRUE(toastReads(QString::fromUtf16(kReportKeptHere)));
    writeNote(b.root.filePath("b-reported.txt"), {b.ownId});
    ASSERT_TRUE(waitUntil([&] { return b.root.exists("a-done.txt"); }, 120000));
    testing::stopNodeQuietly();
}

// Installation C, the reported member.
TEST(MemberReportsTwoInstallations, TheReported) {
    const QString rootPath = qEnvironmentVariable(kRootVariable);
    if (rootPath.isEmpty()) GTEST_SKIP() << "run by TheOwnerSeesAMembersReportInTheServerSettings";
    Joiner c;
    ASSERT_TRUE(c.join(rootPath, "c-joined.txt"));
    ASSERT_TRUE(waitUntil([&] { return c.root.exists("a-done.txt"); }, 240000));
    testing::stopNodeQuietly();
}

}  // namespace member_reports_two_installations_test
}  // namespace tarvex
