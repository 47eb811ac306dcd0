// A member who was away comes back to what changed, and sees the owner go, between two
// installations on loopback (the owner here, the member a child process started twice):
// - the member joins the owner's server and quits; meanwhile the owner posts, puts its second text
//   channel first in the channel layout and gives the server an icon, then goes offline too;
// - the member starts again and opens the server's channel: its history sync finds nobody and the
//   server's sync stands failed;
// - the owner comes back: without a click the member's sync runs again, the owner's post shows in
//   the open channel, the header says "Synced", and the sidebar and the strip show the owner's
//   channel layout and icon;
// - both sit in a voice channel and the owner's node stops: the member's sidebar no longer lists
//   the owner in the channel and the member's connection list drops the owner, within seconds.

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "app/providers/chat/chat_notifier.h"
#include "bridge/api/crdt.h"
#include "bridge/api/network.h"
#include "free_udp_port.h"
#include "note_file.h"
#include "on_screen.h"
#include "picker_steps.h"
#include "qstring_printer.h"
#include "running_shell.h"
#include "shell/sidebar/channel_sidebar.h"
#include "shell/sidebar/channel_tile.h"
#include "shell/strip/server_strip.h"
#include "shell/strip/strip_entry.h"
#include "shell/tarvex_shell.h"
#include "ui/chat/panes/pane_headers.h"
#include "ui/chat/panes/pane_status_views.h"
#include "voice_steps.h"

namespace tarvex {
namespace server_state_end_to_end_test {

using testing::awaitTask;
using testing::noteAppears;
using testing::readNote;
using testing::RunningShell;
using testing::waitUntil;
using testing::writeNote;
using testing_support::shownOnScreen;

constexpr char kRootVariable[] = "TARVEX_SERVER_STATE_ROOT";
constexpr char kWhileAway[] = "posted while you were away";
const QColor kIconGreen(40, 180, 80);

bool memberEnds(QProcess& member) {
    return waitUntil([&] { return member.state() == QProcess::NotRunning; }, 180000) &&
           member.exitStatus() == QProcess::NormalExit && member.exitCode() == 0;
}

// The open channel's header, while it shows.
ChannelPaneHeader* shownHeader(RunningShell& shell) {
    QWidget* content = shell.app->shell()->mainPane()->content();
    auto* header = content ? content->findChild<ChannelPaneHeader*>() : nullptr;
    return header && shownOnScreen(header) ? header : nullptr;
}

// The header's sync indicator reads `text`.
bool headerSays(RunningShell& shell, const QString& text) {
    ChannelPaneHeader* header = shownHeader(shell);
    auto* sync = header ? header->findChild<SyncIndicator*>() : nullptr;
    return sync && shownOnScreen(sync) && sync->text() == text;
}

// Pixels near `colour` in what the server's strip icon shows.
int iconPixels(RunningShell& shell, const QString& serverId, const QColor& colour) {
    QWidget* icon = shell.app->shell()->serverStrip()->entryForServer(serverId);
    if (!icon || !shownOnScreen(icon)) return 0;
    const QImage image = icon->grab().toImage();
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) + std::abs(c.green() - colour.green()) +
                    std::abs(c.blue() - colour.blue()) <
                40)
                ++n;
        }
    return n;
}

TEST(ServerStateEndToEnd, AMemberComesBackToWhatChangedAndSeesTheOwnerGo) {
    if (qEnvironmentVariableIsSet(kRootVariable)) GTEST_SKIP() << "the member installation runs here";
    QTemporaryDir root;
    const quint16 port = testing::freeUdpPort();
    const QString aId = testing::prepareVoiceInstallation(root.filePath("a"), port, QString());
    RunningShell shell(testing::loopbackHost());
    ASSERT_TRUE(waitUntil([&] { return shell.settled(); }, 60000));
    const auto [serverId, lounge] = testing::createVoiceChannel();
    const std::string server = serverId.toStdString();
    const QString text = testing::firstTextChannel(serverId);
    ASSERT_FALSE(text.isEmpty());
    const QString news =
        QString::fromStdString(awaitTask(api::createChannel(server, "news", std::nullopt, "text")));
    writeNote(root.filePath("a.txt"), {serverId, lounge, QString::number(port), aId, text, news});

    QProcess first;
    testing::startOtherInstallation(first, kRootVariable, root.path(), "ServerStateEndToEnd.TheMember");
    ASSERT_TRUE(first.waitForStarted());
    ASSERT_TRUE(noteAppears(QDir(root.path()), "b.txt", {&first})) << "the member did not join the server";
    ASSERT_TRUE(memberEnds(first)) << "the member's first run failed";

    // While the member is away: a post, a channel and an icon; then the owner goes too.
    awaitTask(api::sendChannelMessage(server, text.toStdString(), kWhileAway,
                                      generateMessageId().toStdString(), std::nullopt, std::nullopt));
    // The second text channel heads the list, under a category of its own.
    awaitTask(api::updateChannelLayout(server,
                                       "[{\"type\":\"category\",\"name\":\"Updates\"},"
                                       "{\"type\":\"channel\",\"channel_id\":\"" +
                                           news.toStdString() +
                                           "\"},{\"type\":\"category\",\"name\":\"Talk\"},"
                                           "{\"type\":\"channel\",\"channel_id\":\"" +
                                           text.toStdString() + "\"}]"));
    const QByteArray png = testing::pngPicture(kIconGreen);
    awaitTask(api::setServerAvatar(server, wire::Bytes(std::vector<std::uint8_t>(png.begin(), png.end()))));
    awaitTask(api::stopNode());
    writeNote(root.filePath("a-away"), {});

    QProcess back;
    testing::startOtherInstallation(back, kRootVariable, root.path(), "ServerStateEndToEnd.TheMember");
    ASSERT_TRUE(back.waitForStarted());
    ASSERT_TRUE(noteAppears(QDir(root.path()), "b-failed", {&back})) << "the member's sync never failed";
    awaitTask(api::startNode());
    writeNote(root.filePath("a-back"), {});
    ASSERT_TRUE(noteAppears(QDir(root.path()), "b-synced", {&back})) << "the member never synced";

    ASSERT_TRUE(testing::joinFromTheSidebar(shell, serverId, lounge));
    writeNote(root.filePath("a-in-lounge"), {});
    ASSERT_TRUE(noteAppears(QDir(root.path()), "b-saw-a", {&back})) << "the member never listed A in Lounge";
    awaitTask(api::stopNode());
    writeNote(root.filePath("a-gone"), {});
    EXPECT_TRUE(memberEnds(back)) << "the member failed a step";
}

TEST(ServerStateEndToEnd, TheMember) {
    const QString rootPath = qEnvironmentVariable(kRootVariable);
    if (rootPath.isEmpty()) GTEST_SKIP() << "run by AMemberComesBackToWhatChangedAndSeesTheOwnerGo";
    const QDir root(rootPath);
    const QStringList a = readNote(root.filePath("a.txt"));
    ASSERT_EQ(a.size(), 6);
    const QString serverId = a[0], lounge = a[1], aId = a[3], text = a[4], news = a[5];
    const bool comingBack = QFile::exists(root.filePath("b.txt"));
    const QString own =
        testing::prepareVoiceInstallation(root.filePath("b"), testing::freeUdpPort(), "127.0.0.1:" + a[2]);
    RunningShell shell(testing::loopbackHost());
    ASSERT_TRUE(waitUntil([&] { return shell.settled(); }, 60000));
    if (!comingBack) {
        awaitTask(api::joinServer(serverId.toStdString(), std::nullopt, false));
        ASSERT_TRUE(waitUntil([&] { return shell.state.selectedChannelProvider().state() == text; }, 90000));
        writeNote(root.filePath("b.txt"), {own});
        return;
    }

    // Back, with the owner away: the channel's history finds nobody. (The classic layout, whose
    // strip shows the server's icon.)
    awaitTask(shell.state.layoutModeProvider().setMode(LayoutMode::classic));
    awaitTask(shell.app->binding()->selectServer(serverId));
    ChannelTile* tile = nullptr;
    ASSERT_TRUE(
        waitUntil([&] { return (tile = shell.app->shell()->channelSidebar()->tileFor(text)); }, 30000));
    QTest::mouseClick(tile, Qt::LeftButton, {}, QPoint(40, tile->height() / 2));
    ASSERT_TRUE(waitUntil(
        [&] { return shell.state.syncStatusProvider().statusOf(serverId) == ServerSyncStatus::failed; },
        90000))
        << "status " << int(shell.state.syncStatusProvider().statusOf(serverId));
    ASSERT_NE(shownHeader(shell), nullptr);
    EXPECT_FALSE(testing::conversationShows(shell.app->shell()->mainPane(), kWhileAway));
    const auto topOf = [&](const QString& channelId) {
        ChannelTile* t = shell.app->shell()->channelSidebar()->tileFor(channelId);
        return t && shownOnScreen(t) ? t->mapTo(&shell.window, QPoint(0, 0)).y() : -1;
    };
    ASSERT_TRUE(waitUntil([&] { return topOf(news) > topOf(text) && topOf(text) >= 0; }));
    writeNote(root.filePath("b-failed"), {});

    // The owner is back: the sync runs again by itself, and what it brought shows.
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(root.filePath("a-back")); }, 60000));
    EXPECT_TRUE(waitUntil(
        [&] { return testing::conversationShows(shell.app->shell()->mainPane(), kWhileAway); }, 60000))
        << "the owner's post never came";
    EXPECT_TRUE(waitUntil([&] { return headerSays(shell, "Synced"); }, 30000));
    EXPECT_TRUE(waitUntil([&] { return topOf(news) >= 0 && topOf(news) < topOf(text); }, 30000))
        << "the channel layout is not the owner's: news at " << topOf(news) << ", the first at "
        << topOf(text);
    EXPECT_TRUE(waitUntil([&] { return iconPixels(shell, serverId, kIconGreen) > 50; }, 30000))
        << "the server's icon did not change (held: "
        << shell.state.serverAvatarProvider().state().count(serverId.toStdString()) << ", strip entry shown: "
        << bool(shownOnScreen(shell.app->shell()->serverStrip()->entryForServer(serverId))) << ")";
    writeNote(root.filePath("b-synced"), {});

    // Both in the voice channel; then the owner's node stops.
    ASSERT_TRUE(testing::joinFromTheSidebar(shell, serverId, lounge));
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(root.filePath("a-in-lounge")); }, 60000));
    ASSERT_TRUE(waitUntil([&] { return testing::voiceRowOf(shell, lounge, aId) != nullptr; }, 30000));
    ASSERT_TRUE(
        waitUntil([&] { return shell.state.connectionStatusProvider().state().peers.count(aId) > 0; }));
    writeNote(root.filePath("b-saw-a"), {});
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(root.filePath("a-gone")); }, 60000));
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(waitUntil([&] { return testing::voiceRowOf(shell, lounge, aId) == nullptr; }, 10000))
        << "A is still listed in Lounge";
    EXPECT_TRUE(waitUntil(
        [&] { return shell.state.connectionStatusProvider().state().peers.count(aId) == 0; }, 10000))
        << "A is still listed as connected";
    EXPECT_LE(clock.elapsed(), 10000);
}

}  // namespace server_state_end_to_end_test
}  // namespace tarvex
