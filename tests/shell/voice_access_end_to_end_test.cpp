// Who sits in which voice channel, who may post how often and who may stay in a channel, between
// two installations on loopback (the owner here, the member a child process), through what the
// member's screens show:
// - the owner is already in one voice channel when the member first shows the server, and joins
//   and leaves another: the member's sidebar lists the owner in each within 2 s, and no longer once
//   the owner has left, though the member has joined neither;
// - the owner makes the member a moderator of a channel in slow mode: the moderator's two posts in
//   a row are both sent and both shown, on the moderator's screen and on the owner's;
// - the member, in a voice channel only moderators see, is made a plain member again: within 1.5 s
//   of the change the member is out of the channel and told why;
// - the channel the member first reads holds the owner's earlier posts: once its newest shows, neither
//   the server's icon in the strip nor the channel's tile counts them as unread.

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "app/providers/chat/chat_notifier.h"
#include "binding/web_rtc.h"
#include "bridge/api/crdt.h"
#include "free_udp_port.h"
#include "note_file.h"
#include "on_screen.h"
#include "qstring_printer.h"
#include "running_shell.h"
#include "shell/sidebar/channel_sidebar.h"
#include "shell/sidebar/channel_tile.h"
#include "shell/strip/server_strip.h"
#include "shell/strip/strip_entry.h"
#include "shell/tarvex_shell.h"
#include "test_engine.h"
#include "ui/chat/composer/chat_composer.h"
#include "ui/components/tarvex_toast.h"
#include "voice_steps.h"

namespace tarvex {
namespace voice_access_end_to_end_test {

using testing::awaitTask;
using testing::noteAppears;
using testing::readNote;
using testing::RunningShell;
using testing::waitUntil;
using testing::writeNote;
using testing_support::shownOnScreen;

constexpr char kRootVariable[] = "TARVEX_VOICE_ACCESS_ROOT";
constexpr char kFirstPost[] = "first post inside the interval";
constexpr char kSecondPost[] = "second post inside the interval";
constexpr int kEarlierPosts = 30;

bool waitForNote(const QString& path, int ms = 120000) {
    return waitUntil([&] { return QFile::exists(path); }, ms);
}

// Types a line into the open composer and sends it with Return.
bool post(RunningShell& shell, const QString& text) {
    ChatComposer* composer = nullptr;
    if (!waitUntil([&] { return (composer = shell.window.findChild<ChatComposer*>()) != nullptr; }))
        return false;
    composer->editor()->setFocus();
    QTest::keyClicks(composer->editor(), text);
    QTest::keyClick(composer->editor(), Qt::Key_Return);
    return waitUntil([&] { return composer->text().isEmpty(); }, 20000);
}

bool showsBothPosts(RunningShell& shell) {
    MainPane* pane = shell.app->shell()->mainPane();
    return testing::conversationShows(pane, kFirstPost) && testing::conversationShows(pane, kSecondPost);
}

TEST(VoiceAccessEndToEnd, MembersSeeVoiceChannelsTheyHaveNotJoinedAndLoseOneTheyMayNoLongerSee) {
    if (qEnvironmentVariableIsSet(kRootVariable)) GTEST_SKIP() << "the member installation runs here";
    QTemporaryDir root;
    const quint16 port = testing::freeUdpPort();
    const QString aId = testing::prepareVoiceInstallation(root.filePath("a"), port, QString());
    RunningShell shell(testing::loopbackHost());
    ASSERT_TRUE(waitUntil([&] { return shell.settled(); }, 60000));
    const auto [serverId, lounge] = testing::createVoiceChannel();
    const std::string server = serverId.toStdString();
    const QString stage =
        QString::fromStdString(awaitTask(api::createChannel(server, "Stage", std::nullopt, "voice")));
    const QString staff =
        QString::fromStdString(awaitTask(api::createChannel(server, "Staff", std::nullopt, "voice")));
    awaitTask(api::setChannelVisibility(server, staff.toStdString(), "moderator"));
    const QString text = testing::firstTextChannel(serverId);
    ASSERT_FALSE(text.isEmpty());
    awaitTask(api::setChannelSlowMode(server, text.toStdString(), 60u));
    for (int i = 1; i <= kEarlierPosts; ++i)
        awaitTask(api::sendChannelMessage(server, text.toStdString(), "earlier post " + std::to_string(i),
                                          generateMessageId().toStdString(), std::nullopt, std::nullopt));
    // The owner sits in "Stage" before the member ever shows the server.
    ASSERT_TRUE(testing::joinFromTheSidebar(shell, serverId, stage));
    writeNote(root.filePath("a.txt"), {serverId, lounge, staff, QString::number(port), aId, text, stage});

    QProcess member;
    testing::startOtherInstallation(member, kRootVariable, root.path(), "VoiceAccessEndToEnd.TheMember");
    ASSERT_TRUE(member.waitForStarted());
    ASSERT_TRUE(noteAppears(QDir(root.path()), "b.txt", {&member})) << "the member did not join the server";
    const QString bId = readNote(root.filePath("b.txt")).value(0);
    ASSERT_TRUE(noteAppears(QDir(root.path()), "b-saw-stage", {&member}))
        << "the member never listed A in Stage";

    // A moves to "Lounge" and, once the member has seen that, leaves it.
    VoiceChannelNotifier& vc = shell.state.voiceChannelProvider();
    ASSERT_TRUE(testing::joinFromTheSidebar(shell, serverId, lounge));
    writeNote(root.filePath("a-in-lounge"), {});
    ASSERT_TRUE(noteAppears(QDir(root.path()), "b-saw-join", {&member})) << "the member did not see A join";
    awaitTask(vc.leaveChannel());
    ASSERT_TRUE(waitUntil([&] { return !vc.state().isJoined(); }, 30000));
    writeNote(root.filePath("a-left"), {});
    ASSERT_TRUE(noteAppears(QDir(root.path()), "b-saw-leave", {&member})) << "the member still lists A";

    // Slow mode does not hold a moderator: both posts reach the owner's screen too.
    awaitTask(api::changeMemberRole(server, bId.toStdString(), "moderator"));
    writeNote(root.filePath("a-promoted"), {});
    ASSERT_TRUE(noteAppears(QDir(root.path()), "b-posted", {&member}))
        << "the moderator could not post twice";
    awaitTask(shell.app->binding()->selectServer(serverId));
    shell.state.selectedChannelProvider().set(text);
    EXPECT_TRUE(waitUntil([&] { return showsBothPosts(shell); }, 60000))
        << "the owner does not see both posts";

    // The moderator sits in "Staff" and is made a plain member again.
    ASSERT_TRUE(noteAppears(QDir(root.path()), "b-in-staff", {&member}))
        << "the moderator could not join Staff";
    awaitTask(api::changeMemberRole(server, bId.toStdString(), "member"));
    writeNote(root.filePath("a-demoted"), {});
    ASSERT_TRUE(waitUntil([&] { return member.state() == QProcess::NotRunning; }, 120000));
    EXPECT_EQ(member.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(member.exitCode(), 0) << "the member failed a step";
}

TEST(VoiceAccessEndToEnd, TheMember) {
    const QString rootPath = qEnvironmentVariable(kRootVariable);
    if (rootPath.isEmpty())
        GTEST_SKIP() << "run by MembersSeeVoiceChannelsTheyHaveNotJoinedAndLoseOneTheyMayNoLongerSee";
    const QDir root(rootPath);
    const QStringList a = readNote(root.filePath("a.txt"));
    ASSERT_EQ(a.size(), 7);
    const QString serverId = a[0], lounge = a[1], staff = a[2], aId = a[4], text = a[5], stage = a[6];
    const QString own =
        testing::prepareVoiceInstallation(root.filePath("b"), testing::freeUdpPort(), "127.0.0.1:" + a[3]);
    RunningShell shell(testing::loopbackHost());
    ASSERT_TRUE(waitUntil([&] { return shell.settled(); }, 60000));
    awaitTask(api::joinServer(serverId.toStdString(), std::nullopt, false));
    ASSERT_TRUE(waitUntil([&] { return shell.state.selectedChannelProvider().state() == text; }, 90000));
    writeNote(root.filePath("b.txt"), {own});

    // The owner's earlier posts arrive while the member reads the channel's newest message.
    const QString newest = QStringLiteral("earlier post %1").arg(kEarlierPosts);
    ASSERT_TRUE(
        waitUntil([&] { return testing::conversationShows(shell.app->shell()->mainPane(), newest); }, 60000));
    StripEntry* icon = shell.app->shell()->serverStrip()->entryForServer(serverId);
    ASSERT_NE(icon, nullptr);
    const auto counted = [&] {
        return icon->badge().has_value() || shell.sidebar().counts.value(text).unread > 0;
    };
    EXPECT_TRUE(waitUntil([&] { return !counted(); }, 5000))
        << "the strip shows " << icon->badge().value_or(QString()).toStdString() << " unread";
    QTest::qWait(1500);  // a recount after the sync
    EXPECT_FALSE(counted()) << "the strip shows " << icon->badge().value_or(QString()).toStdString()
                            << " unread";

    // The server shows the owner in "Stage", which the member has not joined.
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(waitUntil([&] { return testing::voiceRowOf(shell, stage, aId) != nullptr; }, 30000))
        << "A is not listed in Stage";
    EXPECT_LE(clock.elapsed(), 2000) << "listed only after " << clock.elapsed() << " ms";
    writeNote(root.filePath("b-saw-stage"), {});

    ASSERT_TRUE(waitForNote(root.filePath("a-in-lounge")));
    clock.restart();
    ASSERT_TRUE(waitUntil([&] { return testing::voiceRowOf(shell, lounge, aId) != nullptr; }, 2000))
        << "A's join is not shown within 2 s";
    EXPECT_EQ(testing::voiceRowOf(shell, stage, aId), nullptr) << "A is still listed in Stage";
    writeNote(root.filePath("b-saw-join"), {});
    ASSERT_TRUE(waitForNote(root.filePath("a-left")));
    ASSERT_TRUE(waitUntil([&] { return testing::voiceRowOf(shell, lounge, aId) == nullptr; }, 2000))
        << "A's leave is not shown within 2 s";
    EXPECT_FALSE(shell.state.voiceChannelProvider().state().isJoined());
    writeNote(root.filePath("b-saw-leave"), {});

    // As a moderator, two posts in a row inside the slow-mode interval.
    ASSERT_TRUE(waitForNote(root.filePath("a-promoted")));
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto role = shell.state.myRoleProvider().watch(serverId)->state().value;
            return role && *role == QLatin1String("moderator");
        },
        60000));
    ASSERT_TRUE(post(shell, kFirstPost));
    ASSERT_TRUE(post(shell, kSecondPost));
    EXPECT_TRUE(waitUntil([&] { return showsBothPosts(shell); }, 20000)) << "the second post was held back";
    EXPECT_EQ(
        TarvexToast::current() ? TarvexToast::current()->accessibleName().startsWith("Slow mode") : false,
        false);
    writeNote(root.filePath("b-posted"), {});

    // Into "Staff", which only moderators see; then the role goes.
    ASSERT_TRUE(testing::joinFromTheSidebar(shell, serverId, staff));
    writeNote(root.filePath("b-in-staff"), {});
    ASSERT_TRUE(waitForNote(root.filePath("a-demoted")));
    ASSERT_TRUE(waitUntil(
        [&] {
            try {
                return awaitTask(api::getMyRole(serverId.toStdString())) == "member";
            } catch (const std::exception&) {
                return false;
            }
        },
        60000));
    clock.restart();
    VoiceChannelNotifier& vc = shell.state.voiceChannelProvider();
    ASSERT_TRUE(waitUntil([&] { return !vc.state().isJoined(); }, 1500))
        << "still in Staff after " << clock.elapsed() << " ms";
    EXPECT_TRUE(waitUntil([&] {
        return TarvexToast::current() && shownOnScreen(TarvexToast::current()) &&
               TarvexToast::current()->accessibleName() == "You no longer have access to Staff";
    }));
    EXPECT_TRUE(waitUntil(
        [&] { return shell.app->shell()->channelSidebar()->voiceTileFor(staff) == nullptr; }, 5000));
}

}  // namespace voice_access_end_to_end_test
}  // namespace tarvex
