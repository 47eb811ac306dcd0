// Two installations meet around a server, each a whole application (its own process, data folder
// and core) on loopback; this process is A, the owner, and B runs as a child. B first reads the
// server's public channel as a guest from the guest tab, without joining it, then joins it through the
// invite link in the create-or-join dialog and is refused by a private one. A second pair finds each other
// through a relay alone: a local `dhtnode` named in the network column, used after a restart, with its
// figures shown.

#include <gtest/gtest.h>

#include <QDir>
#include <algorithm>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include "bridge/api/crdt.h"
#include "bridge/api/identity.h"
#include "bridge/api/network.h"
#include "bridge/api/storage.h"
#include "free_udp_port.h"
#include "note_file.h"
#include "qstring_printer.h"
#include "running_shell.h"
#include "shell/sidebar/channel_sidebar.h"
#include "shell/servers/guest_browser.h"
#include "shell/dashboards/home_dashboard.h"
#include "shell/frame/main_pane.h"
#include "shell/strip/server_strip.h"
#include "shell/shell_binding.h"
#include "app/providers/chat/chat_notifier.h"
#include "on_screen.h"
#include "ui/chat/panes/history_list_model.h"
#include "ui/chat/panes/message_actions.h"
#include "ui/chat/text/tarvex_link.h"
#include "ui/components/tarvex_pressable.h"
#include "ui/components/tarvex_text_field.h"
#include "ui/components/tarvex_toast.h"

namespace tarvex {
namespace servers_two_installations_test {

using testing::awaitTask;
using testing::buttonNamed;
using testing::readNote;
using testing::RunningShell;
using testing::waitUntil;
using testing::writeNote;

constexpr char kRootVariable[] = "TARVEX_SERVERS_PAIR_ROOT";
constexpr char kRelayVariable[] = "TARVEX_SERVERS_RELAY_ROOT";
constexpr char kGuestLine[] = "welcome, guests";

// Each installation finds the other only through its bootstrap list or relay: LAN discovery would
// leave loopback and mix this pair into the nodes of every other test running on the machine.
QString prepare(const QString& folder, quint16 port, const QString& bootstrap) {
    testing::useDataDir(folder);
    const auto identity = awaitTask(api::loadOrCreateIdentity());
    awaitTask(api::saveSetting("node_port", std::to_string(port)));
    awaitTask(api::saveSetting("node_bind_address", "127.0.0.1"));
    awaitTask(api::saveSetting("node_lan_discovery", "false"));
    awaitTask(api::saveSetting("node_bootstrap", bootstrap.toStdString()));
    return QString::fromStdString(identity.peerId);
}

bool fileAppears(const QDir& root, const QString& name, QProcess& peer, int ms = 90000) {
    return waitUntil(
               [&] { return QFile::exists(root.filePath(name)) || peer.state() == QProcess::NotRunning; },
               ms) &&
           QFile::exists(root.filePath(name));
}

bool guestPaneShows(RunningShell& shell, const QString& text) {
    auto* pane = shell.window.findChild<GuestChatPane*>();
    if (!pane) return false;
    for (int row = 0; row < pane->model().rowCount(); ++row) {
        if (pane->model().messageAt(row).text == text) return true;
    }
    return false;
}

TEST(ServersTwoInstallations, AGuestReadsAPublicChannelOfAServerItHasNotJoined) {
    if (qEnvironmentVariableIsSet(kRootVariable)) GTEST_SKIP() << "the other installation runs the peer case";
    QTemporaryDir rootDir;
    const QDir root(rootDir.path());
    const quint16 port = testing::freeUdpPort();
    prepare(root.filePath("a"), port, QString());
    RunningShell shell(testing::loopbackHost());
    ASSERT_TRUE(waitUntil([&] { return shell.settled(); }, 30000));

    // A's server with a public channel and a line in it.
    awaitTask(shell.app->binding()->createServer("Lantern"));
    ASSERT_TRUE(waitUntil([&] { return shell.sidebar().server && !shell.sidebar().channels.isEmpty(); }));
    const QString serverId = shell.sidebar().server->serverId;
    const QString channelId = shell.sidebar().channels[0].channelId;
    awaitTask(api::setChannelPublic(serverId.toStdString(), channelId.toStdString(), true));
    awaitTask(shell.state.channelChatProvider().sendMessage(serverId, channelId, kGuestLine));
    // And a picture, which a guest's pane fetches by itself as it comes into view.
    const QString picture = root.filePath("lantern.png");
    {
        QImage image(64, 48, QImage::Format_RGB32);
        image.fill(QColor(200, 140, 30));
        ASSERT_TRUE(image.save(picture));
    }
    FileTransferNotifier::SendRequest send{picture, false, generateMessageId(), QString()};
    send.serverId = serverId;
    send.channelId = channelId;
    send.memberCount = 1;
    awaitTask(shell.state.fileTransferProvider().sendFile(send));

    // The invite dialog shows the server's web invite link.
    emit shell.app->shell()->channelSidebar()->inviteRequested();
    QLabel* linkLabel = nullptr;
    ASSERT_TRUE(
        waitUntil([&] { return (linkLabel = shell.window.findChild<QLabel*>("inviteLink")) != nullptr; }));
    const QString link = linkLabel->accessibleName();  // the text has break chances for a narrow window
    shell.closeDialogs();
    // A private server: B's join is refused.
    const QString cellarId = QString::fromStdString(awaitTask(api::createServer("Cellar")));
    awaitTask(
        api::updateServerSetting(cellarId.toStdString(), std::string("is_private"), std::string("true")));
    writeNote(root.filePath("a.txt"),
              {serverId, channelId, link, QString::number(port), webServerInviteLink(cellarId)});

    QProcess peer;
    testing::startOtherInstallation(peer, kRootVariable, root.path(), "ServersTwoInstallations.ThePeer");
    ASSERT_TRUE(peer.waitForStarted());
    ASSERT_TRUE(fileAppears(root, "b-guest.txt", peer));
    // B joins through the invite link; A counts it among the members.
    const QString peerId = readNote(root.filePath("b-guest.txt")).value(1);
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto members = awaitTask(api::getServerMembers(serverId.toStdString()));
            return std::any_of(members.begin(), members.end(),
                               [&](const auto& m) { return QString::fromStdString(m.peerId) == peerId; }) ||
                   peer.state() == QProcess::NotRunning;
        },
        90000));
    ASSERT_TRUE(fileAppears(root, "b-joined.txt", peer));

    writeNote(root.filePath("a-done.txt"), {"done"});
    ASSERT_TRUE(waitUntil([&] { return peer.state() == QProcess::NotRunning; }, 90000));
    EXPECT_EQ(peer.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(peer.exitCode(), 0) << "B failed a step";
    testing::stopNodeQuietly();
}

TEST(ServersTwoInstallations, ThePeer) {
    const QString rootPath = qEnvironmentVariable(kRootVariable);
    if (rootPath.isEmpty()) GTEST_SKIP() << "run by AGuestReadsAPublicChannelOfAServerItHasNotJoined";
    const QDir root(rootPath);
    const QStringList a = readNote(root.filePath("a.txt"));
    ASSERT_EQ(a.size(), 5);
    const QString serverId = a[0], channelId = a[1];
    const QString ownId = prepare(root.filePath("b"), testing::freeUdpPort(), "127.0.0.1:" + a[3]);
    RunningShell shell(testing::loopbackHost());
    ASSERT_TRUE(waitUntil([&] { return shell.settled(); }, 30000));

    // The guest tab: the server added by its id, its public channel opened, A's line shown.
    emit shell.app->shell()->serverStrip()->browseClicked();
    PublicChannelBrowser* browser = nullptr;
    ASSERT_TRUE(
        waitUntil([&] { return (browser = shell.window.findChild<PublicChannelBrowser*>()) != nullptr; }));
    // Nothing chosen yet: the pane says what to do.
    EXPECT_TRUE(waitUntil([&] { return RunningShell::shows(browser, "Select a channel to browse"); }));
    EXPECT_EQ(browser->findChild<QLabel*>("guestNotice")->text(), "Public Channel Browser");
    GuestServerSidebar* sidebar = browser->sidebar();
    sidebar->setAddOpen(true);
    sidebar->addField()->setText(serverId);
    QTest::keyClick(sidebar->addField()->editor(), Qt::Key_Return);
    QWidget* channel = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            // Members answer once they are found; ask again now and then as a user would.
            if (!(channel = sidebar->findChild<QWidget*>("guestChannel:" + channelId))) {
                static int polls = 0;
                if (++polls % 50 == 0) sidebar->refresh(serverId);
            }
            return channel != nullptr;
        },
        60000));
    QTest::mouseClick(channel, Qt::LeftButton);
    ASSERT_TRUE(waitUntil(
        [&] {
            if (guestPaneShows(shell, kGuestLine)) return true;
            static int polls = 0;
            if (auto* pane = shell.window.findChild<GuestChatPane*>(); pane && ++polls % 50 == 0)
                pane->retry();
            return false;
        },
        60000));
    EXPECT_TRUE(shell.window.findChild<QWidget*>("guestJoinNotice") != nullptr);
    EXPECT_FALSE(shell.state.serverListProvider().state().find(serverId)) << "a guest is not a member";
    // The notice bar names the server and its fetch mode.
    auto* notice = browser->findChild<QLabel*>("guestNotice");
    EXPECT_TRUE(waitUntil([&] { return notice->text() == "Viewing Lantern as guest"; }));
    EXPECT_TRUE(testing_support::shownOnScreen(notice));
    auto* pill = browser->findChild<QLabel*>("guestFetchModePill");
    EXPECT_EQ(pill->text(), "Real-time");
    EXPECT_TRUE(testing_support::shownOnScreen(pill));
    // The picture comes near the viewport and is fetched with no "Download" pressed.
    GuestChatPane* pane = shell.window.findChild<GuestChatPane*>();
    ASSERT_TRUE(waitUntil(
        [&] {
            for (int row = 0; row < pane->model().rowCount(); ++row) {
                const HistoryMessage& m = pane->model().messageAt(row);
                if (!m.attachment || !m.attachment->isImage) continue;
                const auto& transfers = shell.state.fileTransferProvider().state();
                const auto it = transfers.find(m.attachment->fileId);
                if (m.attachment->isComplete || (it != transfers.end() && it->second.isComplete)) return true;
            }
            return false;
        },
        60000));
    // A guest's line offers its proof, and no reply, reaction, edit or delete.
    int line = -1;
    for (int row = 0; row < pane->model().rowCount(); ++row)
        if (pane->model().messageAt(row).text == kGuestLine) line = row;
    ASSERT_GE(line, 0);
    const MessageActionSet actions = pane->actionsFor(line);
    EXPECT_TRUE(actions.proof && actions.copy);
    EXPECT_FALSE(actions.reply || actions.react || actions.edit || actions.remove || actions.pin);
    pane->runAction(line, MessageAction::proof);
    QWidget* proof = nullptr;
    ASSERT_TRUE(
        waitUntil([&] { return (proof = shell.window.findChild<QWidget*>("messageProof")) != nullptr; }));
    EXPECT_TRUE(waitUntil([&] { return testing_support::shownOnScreen(proof); }));
    EXPECT_TRUE(RunningShell::shows(proof, kGuestLine));
    EXPECT_TRUE(RunningShell::shows(proof, "Ed25519 Signature"));
    // The guest's core kept the message whose signature it checked: the proof holds.
    EXPECT_TRUE(waitUntil([&] { return RunningShell::shows(proof, "VERIFIED"); }));
    shell.closeDialogs();
    writeNote(root.filePath("b-guest.txt"), {"read", ownId});

    // The invite link A's dialog showed, pasted into the create-or-join dialog: B joins and the
    // server opens. The guest room watched the server's topic already; the join still goes out.
    const auto joinThroughDialog = [&](const QString& invite,
                                       const QString& toast = QStringLiteral("Joining server...")) {
        emit shell.app->shell()->serverStrip()->createServerClicked();
        TarvexTextField* field = nullptr;
        if (!waitUntil([&] {
                return (field = testing::fieldWithPlaceholder(&shell.window, "Invite link or server ID"));
            }))
            return false;
        field->setText(invite);
        QTest::keyClick(field->editor(), Qt::Key_Return);
        return waitUntil(
            [&] { return TarvexToast::current() && TarvexToast::current()->accessibleName() == toast; });
    };
    // A text that is no invite is refused at once, with the reason.
    ASSERT_TRUE(joinThroughDialog("hello there", "Failed to join server: that is not a server invite or id"));
    ASSERT_TRUE(joinThroughDialog(a[2]));
    ASSERT_TRUE(
        waitUntil([&] { return shell.state.serverListProvider().state().find(serverId) != nullptr; }, 60000));
    EXPECT_EQ(shell.state.selectedServerProvider().state(), std::optional<QString>(serverId));
    ASSERT_TRUE(
        waitUntil([&] { return shell.sidebar().server && shell.sidebar().server->serverId == serverId; }));

    // A private server refuses: its dialog says so.
    ASSERT_TRUE(joinThroughDialog(a[4]));
    QWidget* refused = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] { return (refused = shell.window.findChild<QWidget*>("joinRejectedDialog")) != nullptr; },
        60000));
    EXPECT_TRUE(RunningShell::shows(refused, "Server is private"));
    EXPECT_TRUE(
        RunningShell::shows(refused, "\u201CCellar\u201D is private and doesn't accept new members."));
    writeNote(root.filePath("b-joined.txt"), {"joined"});

    ASSERT_TRUE(waitUntil([&] { return QFile::exists(root.filePath("a-done.txt")); }, 90000));
}

// ---- a named relay ----

quint16 freeTcpPort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Names the relay in the network column of a first run, then starts again: the relay is still the
// one in use, and the node reaches the other installation through it alone (no LAN discovery, no
// bootstrap list), far enough for B to join A's server.
void runThroughRelay(const QDir& root, const QString& self, const QString& other, const QStringList& relay) {
    const QString id = prepare(root.filePath(self), testing::freeUdpPort(), QString());
    {
        RunningShell first;
        ASSERT_TRUE(waitUntil([&] { return first.settled(); }, 30000));
        awaitTask(first.state.layoutModeProvider().setMode(LayoutMode::dock));
        emit first.app->shell()->serverStrip()->homeClicked();
        NetworkColumn* column = nullptr;
        ASSERT_TRUE(
            waitUntil([&] { return (column = first.window.findChild<NetworkColumn*>()) != nullptr; }));
        column->relayField()->setText(relay[0]);
        QTest::mouseClick(buttonNamed(column, "useRelay"), Qt::LeftButton);
        column->statsField()->setText(relay[1]);
        QTest::mouseClick(buttonNamed(column, "saveStatsAddress"), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return first.state.relayNetworkProvider().state().restartNeeded(); }));
        awaitTask(api::stopNode());
    }
    RunningShell second;
    ASSERT_TRUE(waitUntil([&] { return second.settled(); }, 30000));
    EXPECT_EQ(second.state.relayNetworkProvider().state().relayInUse, relay[0]);
    // A owns a server; B joins it through its invite link in the create-or-join dialog, the two
    // finding each other through the relay alone.
    QString serverId;
    if (self == "a") serverId = QString::fromStdString(awaitTask(api::createServer("Relay Hall")));
    writeNote(root.filePath(self + ".txt"), {id, serverId});
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(root.filePath(other + ".txt")); }, 90000));
    const QStringList theirs = readNote(root.filePath(other + ".txt"));
    const QString otherId = theirs.value(0);
    if (self == "b") {
        serverId = theirs.value(1);
        emit second.app->shell()->serverStrip()->createServerClicked();
        TarvexTextField* field = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            return (field = testing::fieldWithPlaceholder(&second.window, "Invite link or server ID"));
        }));
        field->setText(webServerInviteLink(serverId));
        QTest::keyClick(field->editor(), Qt::Key_Return);
        ASSERT_TRUE(waitUntil(
            [&] { return second.state.serverListProvider().state().find(serverId) != nullptr; }, 120000));
    } else {
        ASSERT_TRUE(waitUntil(
            [&] {
                const auto members = awaitTask(api::getServerMembers(serverId.toStdString()));
                return std::any_of(members.begin(), members.end(), [&](const auto& m) {
                    return QString::fromStdString(m.peerId) == otherId;
                });
            },
            120000));
    }
    // The relay's figures show in the network column.
    awaitTask(second.state.layoutModeProvider().setMode(LayoutMode::dock));
    emit second.app->shell()->serverStrip()->homeClicked();
    QLabel* stats = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            stats = second.window.findChild<QLabel*>("relayStats");
            return stats && stats->text().contains("Known nodes:");
        },
        30000))
        << (stats ? stats->text().toStdString() : std::string("no column"));
    writeNote(root.filePath(self + "-done.txt"), {"done"});
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(root.filePath(other + "-done.txt")); }, 90000));
}

TEST(ServersRelay, TwoInstallationsFindEachOtherThroughANamedRelay) {
    if (qEnvironmentVariableIsSet(kRelayVariable))
        GTEST_SKIP() << "the other installation runs the peer case";
    const QString dhtnode = QStandardPaths::findExecutable("dhtnode");
    if (dhtnode.isEmpty()) GTEST_SKIP() << "dhtnode is not installed";
    QTemporaryDir rootDir;
    const QDir root(rootDir.path());
    const quint16 relayPort = testing::freeUdpPort();
    const quint16 proxyPort = freeTcpPort();
    QProcess relayNode;
    relayNode.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    relayNode.start(dhtnode, {"-n", "29815", "-p", QString::number(relayPort), "-s", "--proxyserver",
                              QString::number(proxyPort)});
    ASSERT_TRUE(relayNode.waitForStarted());
    const QStringList relay{"127.0.0.1:" + QString::number(relayPort),
                            "http://127.0.0.1:" + QString::number(proxyPort) + "/"};
    writeNote(root.filePath("relay.txt"), relay);
    QProcess peer;
    testing::startOtherInstallation(peer, kRelayVariable, root.path(), "ServersRelay.ThePeer");
    ASSERT_TRUE(peer.waitForStarted());
    runThroughRelay(root, "a", "b", relay);
    testing::stopNodeQuietly();
    ASSERT_TRUE(waitUntil([&] { return peer.state() == QProcess::NotRunning; }, 90000));
    EXPECT_EQ(peer.exitCode(), 0) << "B failed a step";
    relayNode.terminate();
    if (!relayNode.waitForFinished(5000)) relayNode.kill();
}

TEST(ServersRelay, ThePeer) {
    const QString rootPath = qEnvironmentVariable(kRelayVariable);
    if (rootPath.isEmpty()) GTEST_SKIP() << "run by TwoInstallationsFindEachOtherThroughANamedRelay";
    const QDir root(rootPath);
    runThroughRelay(root, "b", "a", readNote(root.filePath("relay.txt")));
}

}  // namespace servers_two_installations_test
}  // namespace tarvex
