// Two installations on one machine, each a process of its own (the bridge is one per process)
// with its own data folder and core, talking over loopback: a direct message sent from A's pane
// appears in B's pane, and a message sent in a channel of a server both belong to appears in the
// channel panes of both. A types both into its panes' composers. This process is A; it starts B as a child
// running the second case.

#include <gtest/gtest.h>

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTest>
#include <QTemporaryDir>
#include <QTextStream>
#include <cstdlib>
#include <unistd.h>

#include "await_task.h"
#include "bridge/api/crdt.h"
#include "bridge/api/identity.h"
#include "bridge/api/network.h"
#include "bridge/api/storage.h"
#include "bridge/core_bridge.h"
#include "app/providers/app_state.h"
#include "free_udp_port.h"
#include "note_file.h"
#include "theme/tarvex_theme.h"
#include "ui/chat/panes/channel_chat_pane.h"
#include "ui/chat/panes/chat_pane.h"
#include "ui/chat/composer/chat_composer.h"
#include "ui/chat/panes/history_list_view.h"
#include "ui/chat/panes/pane_with_composer.h"
#include "wait_for.h"

namespace tarvex {
namespace panes_end_to_end_test {

using testing::awaitTask;
using testing::freeUdpPort;
using testing::readNote;
using testing::waitUntil;
using testing::writeNote;

constexpr char kRootVariable[] = "TARVEX_PANES_E2E_ROOT";
constexpr char kDirectText[] = "hello from the other installation";
constexpr char kChannelText[] = "good evening, general";
constexpr char kDoomedText[] = "this one is taken back";
constexpr char kReplyText[] = "a reply to that";
constexpr char kThumbsUp[] = "👍";

QString longEdit() {
    QString text;
    for (int i = 0; i < 30; ++i) text += QStringLiteral("the edited text is much longer now ");
    return text.trimmed();
}

int rowWithText(const ConversationPane& pane, const QString& text) {
    const HistoryListModel& model = pane.model();
    for (int row = 0; row < model.rowCount(); ++row) {
        if (model.messageAt(row).text == text) return row;
    }
    return -1;
}

int rowHeight(const ConversationPane& pane, int row) {
    return pane.listView()->visualRect(pane.model().index(row)).height();
}

// The core of this process on `folder`, its identity loaded and its node on loopback, started
// through the holders so that the event hub routes what arrives.
QString startInstallation(AppState& app, const QString& folder, quint16 port, const QString& bootstrap) {
    setenv("TARVEX_DATA_DIR", folder.toUtf8().constData(), 1);
    setenv("TARVEX_PASSWORD_HASH_COST", "interactive", 1);
    awaitTask(CoreBridge::instance().init());
    awaitTask(api::loadOrCreateIdentity());
    awaitTask(api::openMessageStore());
    awaitTask(api::saveSetting("node_port", std::to_string(port)));
    awaitTask(api::saveSetting("node_bind_address", "127.0.0.1"));
    awaitTask(api::saveSetting("node_lan_discovery", "false"));
    awaitTask(api::saveSetting("node_bootstrap", bootstrap.toStdString()));
    awaitTask(api::setRelayUrl(std::nullopt));
    awaitTask(app.identityProvider().load());
    awaitTask(app.nodeProvider().start());
    return app.identityProvider().state().ownId();
}

bool paneShows(const ConversationPane& pane, const QString& text) {
    const HistoryListModel& model = pane.model();
    for (int row = 0; row < model.rowCount(); ++row) {
        if (model.messageAt(row).text == text) return true;
    }
    return false;
}

// Polls the core from the event loop every 200 ms until `done` holds.
bool pollCore(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs) return false;
        waitUntil([] { return false; }, 200);
    }
    return true;
}

// The two panes side by side, each with its composer, as the main pane shows them.
struct ShownPanes {
    QWidget window;
    ComposedPane direct;
    ComposedPane channel;
    ShownPanes(AppState& app, const QString& peerId, const QString& serverId, const QString& channelId)
        : direct(withComposer(app, new ChatPane(app, peerId, 0), ComposerTarget::direct(peerId))),
          channel(withComposer(app,
                               new ChannelChatPane(app, serverId, channelId, QStringLiteral("general"), 0),
                               ComposerTarget::channel(serverId, channelId))) {
        TarvexTheme::setApplicationTheme(TarvexTheme::dark());
        window.resize(900, 600);
        direct.root->setParent(&window);
        direct.root->setGeometry(0, 0, 450, 600);
        channel.root->setParent(&window);
        channel.root->setGeometry(450, 0, 450, 600);
        window.show();
    }
};

// Types `text` into the pane's composer and presses Enter, as the user sends.
void typeAndSend(const ComposedPane& pane, const QString& text) {
    QTest::keyClicks(pane.composer->editor(), text);
    QTest::keyClick(pane.composer->editor(), Qt::Key_Return);
}

TEST(PanesEndToEnd, MessagesFromOnesPanesReachTheOtherInstallationsPanes) {
    if (qEnvironmentVariableIsSet(kRootVariable)) GTEST_SKIP() << "the other installation runs the peer case";
    QTemporaryDir root;
    AppState app;
    const quint16 port = freeUdpPort();
    const QString aId = startInstallation(app, root.filePath("a"), port, QString());
    ASSERT_FALSE(aId.isEmpty());
    const QString serverId = QString::fromStdString(awaitTask(api::createServer("Lantern Club")));
    const auto channels = awaitTask(api::getServerChannels(serverId.toStdString()));
    ASSERT_FALSE(channels.items().empty());
    const QString channelId = QString::fromStdString(channels.items()[0].channelId);
    writeNote(root.filePath("a.txt"), {aId, QString::number(port), serverId, channelId});

    QProcess peer;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kRootVariable, root.path());
    peer.setProcessEnvironment(env);
    peer.setProcessChannelMode(QProcess::ForwardedChannels);
    peer.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=PanesEndToEnd.ThePeerInstallation"});
    ASSERT_TRUE(peer.waitForStarted());

    // B has joined the server when it writes its note; A then counts it among the members.
    ASSERT_TRUE(waitUntil(
        [&] { return QFile::exists(root.filePath("b.txt")) || peer.state() == QProcess::NotRunning; },
        90000));
    ASSERT_EQ(peer.state(), QProcess::Running)
        << "the other installation gave up: " << peer.exitCode() << " " << int(peer.exitStatus());
    const QString bId = readNote(root.filePath("b.txt")).value(0);
    ASSERT_TRUE(pollCore(
        [&] {
            const auto members = awaitTask(api::getServerMembers(serverId.toStdString()));
            for (const auto& m : members.items()) {
                if (QString::fromStdString(m.peerId) == bId) return true;
            }
            return false;
        },
        60000));

    ShownPanes panes(app, bId, serverId, channelId);
    typeAndSend(panes.direct, kDirectText);
    EXPECT_TRUE(waitUntil([&] { return paneShows(*panes.direct.pane, kDirectText); }));
    // The composer empties once the holder took the message.
    EXPECT_TRUE(waitUntil([&] { return panes.direct.composer->text().isEmpty(); }));
    typeAndSend(panes.direct, kDoomedText);
    EXPECT_TRUE(waitUntil([&] { return paneShows(*panes.direct.pane, kDoomedText); }));
    typeAndSend(panes.channel, kChannelText);
    EXPECT_TRUE(waitUntil([&] { return paneShows(*panes.channel.pane, kChannelText); }));

    // B reacts to the first message and replies to it.
    ConversationPane& direct = *panes.direct.pane;
    ASSERT_TRUE(waitUntil(
        [&] { return QFile::exists(root.filePath("b2.txt")) || peer.state() == QProcess::NotRunning; },
        90000));
    ASSERT_TRUE(waitUntil(
        [&] {
            const int row = rowWithText(direct, kDirectText);
            return row >= 0 && direct.model().messageAt(row).reactions.contains(kThumbsUp);
        },
        60000));
    ASSERT_TRUE(waitUntil([&] { return rowWithText(direct, kReplyText) >= 0; }, 60000));
    const int first = rowWithText(direct, kDirectText);
    EXPECT_EQ(direct.model().messageAt(rowWithText(direct, kReplyText)).replyToId,
              direct.model().messageAt(first).id);
    // The reply's text is selected in the list and copied, as the user does it.
    {
        HistoryListView* list = direct.listView();
        direct.jumpToBottom();
        const QRect row = list->visualRect(direct.model().index(rowWithText(direct, kReplyText)));
        ASSERT_TRUE(list->viewport()->rect().intersects(row));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, QPoint(row.left() + 60, row.bottom() - 2));
        QTest::keyClick(list, Qt::Key_A, Qt::ControlModifier);
        QGuiApplication::clipboard()->clear();
        QTest::keyClick(list, Qt::Key_C, Qt::ControlModifier);
        EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromUtf8(kReplyText));
    }

    // A edits the first message into a long one (its row grows), takes the second back and pins
    // the channel message.
    const int before = rowHeight(direct, first);
    direct.startEdit(first);
    ASSERT_NE(direct.editField(), nullptr);
    direct.submitEdit(longEdit());
    ASSERT_TRUE(waitUntil([&] { return rowWithText(direct, longEdit()) >= 0; }, 30000));
    EXPECT_TRUE(waitUntil([&] { return rowHeight(direct, rowWithText(direct, longEdit())) > before + 30; }));
    direct.runAction(rowWithText(direct, kDoomedText), MessageAction::remove);
    EXPECT_TRUE(waitUntil([&] { return !paneShows(direct, kDoomedText); }, 30000));
    ConversationPane& channel = *panes.channel.pane;
    ASSERT_TRUE(waitUntil([&] { return channel.actionsFor(rowWithText(channel, kChannelText)).pin; }, 30000))
        << "the owner may pin";
    const QString pinnedId = channel.model().messageAt(rowWithText(channel, kChannelText)).id;
    channel.runAction(rowWithText(channel, kChannelText), MessageAction::pin);
    EXPECT_TRUE(
        waitUntil([&] { return channel.actionsFor(rowWithText(channel, kChannelText)).pinned; }, 30000));
    writeNote(root.filePath("a2.txt"), {pinnedId});

    ASSERT_TRUE(waitUntil([&] { return peer.state() == QProcess::NotRunning; }, 90000));
    EXPECT_EQ(peer.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(peer.exitCode(), 0) << "B's panes did not show both messages";
}

// Installation B, run by the case above in a child process.
TEST(PanesEndToEnd, ThePeerInstallation) {
    const QString rootPath = qEnvironmentVariable(kRootVariable);
    if (rootPath.isEmpty()) GTEST_SKIP() << "run by MessagesFromOnesPanesReachTheOtherInstallationsPanes";
    const QDir root(rootPath);
    const QStringList a = readNote(root.filePath("a.txt"));
    ASSERT_EQ(a.size(), 4);
    const QString aId = a[0], serverId = a[2], channelId = a[3];
    AppState app;
    const QString bId = startInstallation(app, root.filePath("b"), freeUdpPort(), "127.0.0.1:" + a[1]);
    ASSERT_FALSE(bId.isEmpty());

    awaitTask(api::joinServer(serverId.toStdString(), std::nullopt, false));
    ASSERT_TRUE(pollCore(
        [&] {
            const auto joined = awaitTask(api::getJoinedServers());
            for (const auto& s : joined.items()) {
                if (QString::fromStdString(s.serverId) == serverId) return true;
            }
            return false;
        },
        60000));

    ShownPanes panes(app, aId, serverId, channelId);
    writeNote(root.filePath("b.txt"), {bId});
    ConversationPane& direct = *panes.direct.pane;
    EXPECT_TRUE(waitUntil([&] { return paneShows(direct, kDirectText); }, 60000));
    EXPECT_TRUE(waitUntil([&] { return paneShows(direct, kDoomedText); }, 60000));
    EXPECT_TRUE(waitUntil([&] { return paneShows(*panes.channel.pane, kChannelText); }, 60000));
    // The arriving message is shown at the bottom of the list, which follows it.
    EXPECT_TRUE(direct.listView()->isNearBottom());

    // B reacts to A's first message and replies to it through the composer.
    const int first = rowWithText(direct, kDirectText);
    ASSERT_GE(first, 0);
    const int before = rowHeight(direct, first);
    direct.toggleReaction(first, kThumbsUp);
    EXPECT_TRUE(waitUntil([&] {
        return direct.model().messageAt(rowWithText(direct, kDirectText)).reactions.contains(kThumbsUp);
    }));
    direct.runAction(first, MessageAction::reply);
    ASSERT_TRUE(panes.direct.composer->reply().has_value());
    typeAndSend(panes.direct, kReplyText);
    EXPECT_TRUE(waitUntil([&] { return paneShows(direct, kReplyText); }));
    writeNote(root.filePath("b2.txt"), {bId});

    // A's edit, deletion and pin arrive.
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(root.filePath("a2.txt")); }, 90000));
    const QString pinnedId = readNote(root.filePath("a2.txt")).value(0);
    EXPECT_TRUE(waitUntil([&] { return rowWithText(direct, longEdit()) >= 0; }, 60000));
    const int edited = rowWithText(direct, longEdit());
    ASSERT_GE(edited, 0);
    EXPECT_TRUE(direct.model().messageAt(edited).edited);
    EXPECT_TRUE(waitUntil([&] { return rowHeight(direct, rowWithText(direct, longEdit())) > before + 30; }));
    EXPECT_TRUE(waitUntil([&] { return !paneShows(direct, kDoomedText); }, 60000));
    const QString key = serverId + ":" + channelId;
    EXPECT_TRUE(waitUntil(
        [&] {
            const auto& pins = app.pinnedProvider().state();
            const auto it = pins.find(key);
            return it != pins.end() && it->second.contains(pinnedId);
        },
        60000));
}

}  // namespace panes_end_to_end_test
}  // namespace tarvex
