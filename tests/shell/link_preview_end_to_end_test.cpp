// Link cards between two installations on loopback, each a whole application: B, a member of A's
// server, types a web link in the channel's composer, sees its preview card staged above the
// input and sends; then sends an invite to the server. On A the message shows the preview card
// the sender attached (a click opens the page) and the invite shows as the joined server's card.
// A third message, sent before its link was looked at, gets its preview attached afterwards.
// The core refuses loopback addresses, so B's composer is handed the preview instead of fetching.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "bridge/api/crdt.h"
#include "free_udp_port.h"
#include "note_file.h"
#include "qstring_printer.h"
#include "running_shell.h"
#include "shell/shell_binding.h"
#include "ui/chat/composer/chat_composer.h"
#include "ui/chat/composer/link_staging.h"
#include "ui/chat/composer/staged_link_area.h"
#include "ui/chat/panes/channel_chat_pane.h"
#include "ui/chat/panes/history_list_model.h"
#include "ui/chat/panes/history_list_view.h"

namespace tarvex {
namespace link_preview_end_to_end_test {

using testing::awaitTask;
using testing::readNote;
using testing::RunningShell;
using testing::waitUntil;
using testing::writeNote;

// Names the environment variable that carries the shared root folder to the child process. It also
// picks which case of this binary does its work: the receiving case skips when the variable is
// set, TheSender skips when it is empty.
constexpr char kRootVariable[] = "TARVEX_LINK_PAIR_ROOT";
constexpr char kPage[] = "https://news.example/story";
constexpr char kTitle[] = "The story of the day";
// Neither page address contains the other, which rowWith needs because it matches by substring.
constexpr char kLatePage[] = "https://news.example/later";

// Stands in for the browser. QDesktopServices finds open() by its name through the meta-object
// system, so Q_OBJECT, Q_INVOKABLE and the moc include at the end of the file are all needed.
class Opened : public QObject {
    Q_OBJECT
  public:
    QStringList urls;
    Q_INVOKABLE void open(const QUrl& url) { urls.append(url.toString()); }
};

// Gives the first row whose text contains the part, or -1 when there is none. Row 0 is a valid
// hit, so callers compare with >= 0.
int rowWith(ChannelChatPane& pane, const QString& part) {
    for (int row = 0; row < pane.model().rowCount(); ++row)
        if (pane.model().messageAt(row).text.contains(part)) return row;
    return -1;
}

TEST(LinkPreviewEndToEnd, TheSendersPreviewAndAnInviteShowAsCardsOnTheOtherSide) {
    if (qEnvironmentVariableIsSet(kRootVariable)) GTEST_SKIP() << "the other installation runs the sender";
    QTemporaryDir rootDir;
    const QDir root(rootDir.path());
    const quint16 port = testing::freeUdpPort();
    testing::prepareLoopbackInstallation(root.filePath("a"), port, QString());
    RunningShell shell(testing::loopbackHost());
    ASSERT_TRUE(waitUntil([&] { return shell.settled(); }, 30000));
    awaitTask(shell.app->binding()->createServer("Lantern"));
    ASSERT_TRUE(waitUntil([&] { return shell.sidebar().server && !shell.sidebar().channels.isEmpty(); }));
    const QString serverId = shell.sidebar().server->serverId;
    const QString channelId = shell.sidebar().channels[0].channelId;
    ChannelChatPane* pane = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        pane = shell.window.findChild<ChannelChatPane*>();
        return pane && pane->channelId() == channelId;
    }));
    // Written before the child starts, because the sender reads this note once without waiting for
    // it. The order is fixed: server id, channel id, port.
    writeNote(root.filePath("a.txt"), {serverId, channelId, QString::number(port)});

    // Declared after the root folder and the shell, so it is destroyed before them. QProcess kills
    // a child that is still running when it is destroyed, so a failed assertion that leaves this
    // case early does not leave the sender behind.
    QProcess member;
    testing::startOtherInstallation(member, kRootVariable, root.path(), "LinkPreviewEndToEnd.TheSender");
    ASSERT_TRUE(member.waitForStarted());
    int previewRow = -1, inviteRow = -1, lateRow = -1;
    ASSERT_TRUE(waitUntil(
        [&] {
            // The rows are looked up afresh on each poll, since messages still arriving can change
            // them. A row alone is not enough for the two pages: their previews must be there too,
            // and the late one comes after its message. The wait also ends when the sender quits,
            // so its failure shows at once rather than after two minutes.
            previewRow = rowWith(*pane, kPage);
            inviteRow = rowWith(*pane, "tarvex://join");
            lateRow = rowWith(*pane, kLatePage);
            return (previewRow >= 0 && inviteRow >= 0 && lateRow >= 0 &&
                    pane->model().messageAt(previewRow).linkPreview &&
                    pane->model().messageAt(lateRow).linkPreview) ||
                   member.state() == QProcess::NotRunning;
        },
        120000));
    ASSERT_GE(lateRow, 0) << "the sender failed a step";
    ASSERT_TRUE(pane->rowContent(lateRow).linkPreview.has_value()) << "the late preview did not arrive";
    EXPECT_EQ(pane->rowContent(lateRow).linkPreview->url, kLatePage);
    const BubbleContent card = pane->rowContent(previewRow);
    ASSERT_TRUE(card.linkPreview.has_value());
    EXPECT_EQ(card.linkPreview->title, kTitle);
    EXPECT_TRUE(card.linkPreview->thumbnailBase64.has_value());
    const BubbleContent invite = pane->rowContent(inviteRow);
    ASSERT_EQ(invite.appLinks.size(), 1);
    EXPECT_EQ(invite.appLinks[0].text.title, "Lantern");
    EXPECT_EQ(invite.appLinks[0].text.badge, "Joined");

    // A click on the card (the bottom of its row) opens the page in the browser.
    Opened opened;
    // Until it is unset, https links opened through QDesktopServices call open() on this object
    // and no browser starts.
    QDesktopServices::setUrlHandler("https", &opened, "open");
    HistoryListView* view = pane->listView();
    view->scrollTo(pane->model().index(previewRow));
    QTest::qWait(100);
    const QRect rect = view->visualRect(pane->model().index(previewRow));
    // The click lands 120 to the right of the row's left edge and 20 above its bottom. For a row
    // with top 100 and height 200, the bottom is 299 and the click is at y 279. A row of text
    // alone would be lower than this limit, and the click could miss the card.
    ASSERT_GT(rect.height(), 120) << "the row has no room for its card";
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, QPoint(rect.left() + 120, rect.bottom() - 20));
    QDesktopServices::unsetUrlHandler("https");
    EXPECT_EQ(opened.urls, QStringList({kPage}));

    // Releases the sender, which stays running until this note exists.
    writeNote(root.filePath("a-done.txt"), {});
    ASSERT_TRUE(waitUntil([&] { return member.state() == QProcess::NotRunning; }, 60000));
    EXPECT_EQ(member.exitCode(), 0) << "the sender failed a step";
}

// A plain 64 by 64 PNG made in memory, as bare base64 without a data prefix. QBuffer writes
// straight into the byte array, so it is complete once save returns.
std::string thumbnail() {
    QImage image(64, 64, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes.toBase64().toStdString();
}

TEST(LinkPreviewEndToEnd, TheSender) {
    const QString rootPath = qEnvironmentVariable(kRootVariable);
    if (rootPath.isEmpty()) GTEST_SKIP() << "run by TheSendersPreviewAndAnInviteShowAsCardsOnTheOtherSide";
    const QDir root(rootPath);
    const QStringList a = readNote(root.filePath("a.txt"));
    ASSERT_EQ(a.size(), 3);
    const QString serverId = a[0], channelId = a[1];
    testing::prepareLoopbackInstallation(root.filePath("b"), testing::freeUdpPort(), "127.0.0.1:" + a[2]);
    RunningShell shell(testing::loopbackHost());
    ASSERT_TRUE(waitUntil([&] { return shell.settled(); }, 30000));
    awaitTask(api::joinServer(serverId.toStdString(), std::nullopt, false));
    ASSERT_TRUE(
        waitUntil([&] { return shell.state.serverListProvider().state().find(serverId) != nullptr; }, 90000));
    // Typing waits until the receiver's channel is the selected one, since the receiver looks for
    // the messages in that channel's pane only.
    ASSERT_TRUE(waitUntil([&] { return shell.state.selectedChannelProvider().state() == channelId; }, 30000));
    ChatComposer* composer = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (composer = shell.window.findChild<ChatComposer*>()) != nullptr; }));
    // Set before the first link is typed. It answers every address with the same title, so the
    // receiver tells the late preview by its url instead.
    composer->linkStager().setFetcher([](QString url) -> QCoro::Task<wire::LinkPreviewRef> {
        wire::LinkPreviewRef p{};
        p.url = url.toStdString();
        p.title = kTitle;
        p.description = "Everything that happened";
        p.domain = "news.example";
        p.thumbnailBase64 = thumbnail();
        co_return p;
    });

    composer->editor()->setFocus();
    QTest::keyClicks(composer->editor(), QString("read ") + kPage);
    // Return is held back until the preview is staged, so that this message goes out with its
    // card.
    ASSERT_TRUE(waitUntil([&] { return composer->linkStager().stagedPreview().has_value(); }, 5000));
    EXPECT_TRUE(composer->linkArea()->isVisible());
    EXPECT_EQ(composer->linkArea()->card()->content().title, kTitle);
    QTest::keyClick(composer->editor(), Qt::Key_Return);
    // An empty composer marks the end of the send. Typing earlier could add the next message to
    // text that is still there.
    ASSERT_TRUE(waitUntil([&] { return composer->text().isEmpty(); }, 20000));
    EXPECT_FALSE(composer->linkArea()->isVisible());

    QTest::keyClicks(composer->editor(), "come back tarvex://join?server=" + serverId);
    QTest::keyClick(composer->editor(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return composer->text().isEmpty(); }, 20000));

    // Sent at once, before the pause: the preview follows the message.
    QTest::keyClicks(composer->editor(), QString("and then ") + kLatePage);
    QTest::keyClick(composer->editor(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return composer->text().isEmpty(); }, 20000));
    EXPECT_FALSE(composer->linkArea()->isVisible());

    // Keeps this installation running after its last send, because the late preview is attached
    // only afterwards and still has to reach the receiver.
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(root.filePath("a-done.txt")); }, 120000));
}

}  // namespace link_preview_end_to_end_test
}  // namespace tarvex

#include "link_preview_end_to_end_test.moc"
