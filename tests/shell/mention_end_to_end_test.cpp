// A mention between two installations on loopback, each a whole application (its own process,
// data folder and core): A owns a server whose notifications it keeps to mentions; B, a member,
// types "@" and the start of A's name in the channel's composer, takes A from the suggestions and
// sends. B's plain message before it raises nothing on A; the mention raises A's notification and
// counts as a mention.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "bridge/api/crdt.h"
#include "app/providers/events/notification_settings_notifier.h"
#include "free_udp_port.h"
#include "note_file.h"
#include "qstring_printer.h"
#include "running_shell.h"
#include "shell/shell_binding.h"
#include "ui/chat/composer/chat_composer.h"
#include "ui/chat/panes/channel_chat_pane.h"
#include "ui/chat/panes/mention_autocomplete.h"

namespace tarvex {
namespace mention_end_to_end_test {

using testing::awaitTask;
using testing::readNote;
using testing::RunningShell;
using testing::waitUntil;
using testing::writeNote;

// Both cases are in one test binary, and this variable decides which of them runs: unset, the
// owner case runs and the member case skips; set to the shared folder's path, the other way round.
constexpr char kRootVariable[] = "TARVEX_MENTION_PAIR_ROOT";
constexpr char kPlainLine[] = "nobody in particular";
constexpr char kNickname[] = "Alice";

// True if the card with this id has a message containing `text`; false too when there is no such
// card. The match is by substring, so "@Alice" finds "@Alice look here".
bool cardHolds(AppState& state, const QString& cardId, const QString& text) {
    for (const NotificationCard& card : state.systemNotificationProvider().state()) {
        if (card.id != cardId) continue;
        for (const auto& m : card.messages)
            if (m.text.contains(text)) return true;
    }
    return false;
}

// Looks in the channel's loaded messages, notified or not, and wants the whole text equal, unlike
// cardHolds.
bool holdsMessage(AppState& state, const QString& key, const QString& text) {
    for (const auto& m : state.channelChatProvider().state().messages(key))
        if (m.text == text) return true;
    return false;
}

// The two processes keep step through notes in the shared folder: a.txt is written once the
// server, nickname and notification level are in place and before B starts, and a-done.txt lets B
// end.
TEST(MentionEndToEnd, AMentionPickedFromTheSuggestionsRaisesTheMentionedMembersNotification) {
    if (qEnvironmentVariableIsSet(kRootVariable))
        GTEST_SKIP() << "the other installation runs the member case";
    QTemporaryDir rootDir;
    const QDir root(rootDir.path());
    const quint16 port = testing::freeUdpPort();
    testing::prepareLoopbackInstallation(root.filePath("a"), port, QString());
    RunningShell shell(testing::loopbackHost());
    ASSERT_TRUE(waitUntil([&] { return shell.settled(); }, 30000));
    const QString ownId = shell.state.identityProvider().state().ownId();

    // A's server, known there by A's server nickname; only mentions notify.
    awaitTask(shell.app->binding()->createServer("Lantern"));
    // The channel list is waited for as well, because channels[0] is read right after.
    ASSERT_TRUE(waitUntil([&] { return shell.sidebar().server && !shell.sidebar().channels.isEmpty(); }));
    const QString serverId = shell.sidebar().server->serverId;
    const QString channelId = shell.sidebar().channels[0].channelId;
    awaitTask(api::setNickname(serverId.toStdString(), ownId.toStdString(), std::string(kNickname)));
    // Awaited before B is started, so the level is already in force when the plain line arrives.
    awaitTask(
        shell.state.notificationSettingsProvider().setServerLevel(serverId, NotificationLevel::mentions));
    auto members = shell.state.serverMembersProvider().watch(serverId);
    ASSERT_TRUE(waitUntil(
        [&] {
            // The nickname was set through the core's api, so the member list is marked stale on
            // each poll until the directory shows the new name.
            shell.state.serverMembersProvider().invalidate(serverId);
            return shell.state.peerDirectory().serverNickname(serverId, ownId) == QString(kNickname);
        },
        10000));
    // A looks at the home view, so a notification shows as a card.
    shell.app->binding()->clearToHome();
    // The member case reads these by position and expects exactly four: server, channel, port,
    // owner's id. A change here needs the same change there.
    writeNote(root.filePath("a.txt"), {serverId, channelId, QString::number(port), ownId});

    QProcess member;
    testing::startOtherInstallation(member, kRootVariable, root.path(), "MentionEndToEnd.TheMember");
    ASSERT_TRUE(member.waitForStarted());
    const QString cardId = serverId + ":" + channelId;
    const QString key = ChannelChatNotifier::key(serverId, channelId);
    // B's exit ends this wait and the next one too, so a failed child does not cost the full
    // timeout; the mention count and the exit code below then show the failure.
    ASSERT_TRUE(waitUntil(
        [&] { return holdsMessage(shell.state, key, kPlainLine) || member.state() == QProcess::NotRunning; },
        120000));
    ASSERT_TRUE(waitUntil(
        [&] {
            return cardHolds(shell.state, cardId, QString("@") + kNickname) ||
                   member.state() == QProcess::NotRunning;
        },
        60000));
    // Checked only now because B sends the plain line first: it has arrived and the later mention
    // already has its card, so a card for the plain line would not still be on its way.
    EXPECT_FALSE(cardHolds(shell.state, cardId, kPlainLine)) << "a plain message notified";
    // Two messages came in and one names A, so the count is 1, not 2.
    EXPECT_EQ(shell.state.unreadProvider().state().channelMentions(serverId, channelId), 1);

    writeNote(root.filePath("a-done.txt"), {});
    ASSERT_TRUE(waitUntil([&] { return member.state() == QProcess::NotRunning; }, 60000));
    // A failed assertion in the child makes its test run return non-zero, which is how B's
    // failures reach this process.
    EXPECT_EQ(member.exitCode(), 0) << "the member failed a step";
}

TEST(MentionEndToEnd, TheMember) {
    const QString rootPath = qEnvironmentVariable(kRootVariable);
    if (rootPath.isEmpty())
        GTEST_SKIP() << "run by AMentionPickedFromTheSuggestionsRaisesTheMentionedMembersNotification";
    const QDir root(rootPath);
    const QStringList a = readNote(root.filePath("a.txt"));
    ASSERT_EQ(a.size(), 4);
    const QString serverId = a[0], channelId = a[1], ownerId = a[3];
    // B gets its own folder and port, and A's loopback address with the port from the note as its
    // bootstrap.
    testing::prepareLoopbackInstallation(root.filePath("b"), testing::freeUdpPort(), "127.0.0.1:" + a[2]);
    RunningShell shell(testing::loopbackHost());
    ASSERT_TRUE(waitUntil([&] { return shell.settled(); }, 30000));
    awaitTask(api::joinServer(serverId.toStdString(), std::nullopt, false));
    ASSERT_TRUE(
        waitUntil([&] { return shell.state.serverListProvider().state().find(serverId) != nullptr; }, 90000));
    ASSERT_TRUE(waitUntil([&] { return shell.state.selectedChannelProvider().state() == channelId; }, 30000));
    ChatComposer* composer = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (composer = shell.window.findChild<ChatComposer*>()) != nullptr; }));
    // The owner's nickname arrives with the server's log.
    ASSERT_TRUE(waitUntil(
        [&] {
            // The nickname has to be known here before "@al" is typed, since the suggestion is
            // expected to match on it.
            shell.state.serverMembersProvider().invalidate(serverId);
            return shell.state.peerDirectory().serverNickname(serverId, ownerId) == QString(kNickname);
        },
        30000));

    composer->editor()->setFocus();
    QTest::keyClicks(composer->editor(), kPlainLine);
    QTest::keyClick(composer->editor(), Qt::Key_Return);
    // An emptied composer is the sign that the line was sent. Typing on before that would put
    // "@al" behind the plain text.
    ASSERT_TRUE(waitUntil([&] { return composer->text().isEmpty(); }, 20000));

    // "@al" offers the owner under their nickname (after "everyone" would not match); Tab takes it.
    QTest::keyClicks(composer->editor(), "@al");
    MentionAutocomplete* list = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        // Looked up anew on each poll, so a list created only after typing starts is found as
        // well.
        list = shell.window.findChild<MentionAutocomplete*>();
        return list && list->isShown();
    }));
    ASSERT_EQ(list->candidates().size(), 1);
    EXPECT_EQ(list->candidates()[0].peerId, ownerId);
    QTest::keyClick(composer->editor(), Qt::Key_Tab);
    // The typed "@al" is replaced, not added to, and a space follows the name, so typing "look
    // here" next gives "@Alice look here".
    EXPECT_EQ(composer->text(), QString("@") + kNickname + " ");
    EXPECT_FALSE(list->isShown());
    QTest::keyClicks(composer->editor(), "look here");
    QTest::keyClick(composer->editor(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return composer->text().isEmpty(); }, 20000));
    EXPECT_TRUE(holdsMessage(shell.state, ChannelChatNotifier::key(serverId, channelId),
                             QString("@") + kNickname + " look here"));

    // Keeps B running until A has checked its card and count; A's waits take an earlier exit as B
    // having stopped.
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(root.filePath("a-done.txt")); }, 120000));
}

}  // namespace mention_end_to_end_test
}  // namespace tarvex
