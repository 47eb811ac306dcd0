// The archive screens as a user meets them in the running application, over the test build of the
// real core: a stored direct conversation read in "My Data" (rows drawn as the chat draws them,
// the bar over the row under the pointer, saving a picture, the proof of a message), a signed
// archive of it loaded in "Imported Archives", and the shard bundle dialogs saying why a bundle cannot be
// made or read.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QImageWriter>
#include <QListView>
#include <QListWidget>
#include <QMouseEvent>
#include <QTemporaryDir>
#include <QTest>

#include "../shell/running_shell.h"
#include "main_pane_widget.h"
#include "bridge/api/archive.h"
#include "bridge/api/network.h"
#include "app/providers/media/download_manager_notifier.h"
#include "on_screen.h"
#include "qstring_printer.h"
#include "testing_core.h"
#include "shell/frame/main_pane.h"
#include "theme/tarvex_theme.h"
#include "ui/archive/archive_file_dialogs.h"
#include "ui/archive/archive_message_list.h"
#include "ui/archive/archive_rows.h"
#include "ui/archive/message_proof_dialog.h"
#include "ui/archive/shard_bundle_dialogs.h"
#include "ui/chat/message_bubble_layout.h"
#include "ui/chat/panes/message_actions.h"
#include "shell/shell_binding.h"
#include "ui/components/tarvex_dialog.h"
#include "ui/components/tarvex_toast.h"
#include "ui/components/tarvex_menu_entry.h"

namespace tarvex {
namespace archive_in_app_test {

using testing::awaitTask;
using testing::RunningShell;
using testing::shown;
using testing::waitUntil;
using testing_support::shownOnScreen;

// The same id is used as the sender of delivered messages, the recipient of sent ones and the key
// of the conversation selected in the archive, so everything the fixture stores lands in one
// conversation.
constexpr char kPeer[] = "peer-b";

// The core's test build takes a peer's payload as the node would.
const auto* const kTestingCore = ::testing::AddGlobalTestEnvironment(new testing::TestingCoreLibrary);

// Returns whether the testing core took the payload. Callers assert on it, since later waits on
// row counts would otherwise just run out without saying why.
bool deliver(const std::string& kind, const std::string& json) {
    return testing::deliverToTestingCore(kPeer, kind, json);
}

// Matches the stored source text, markup included, so a caller passes "hello **there**" and not
// "hello there". The first match wins. The result is -1 when no row matches, so tests check it
// before using it as a row number.
int rowOf(ArchiveMessageList* list, const QString& text) {
    for (int i = 0; i < list->rowCount(); ++i)
        if (list->contentFor(i).text == text) return i;
    return -1;
}

// The text a row's bubble shows, markup drawn (not its source).
QString shownText(ArchiveMessageList* list, int row) {
    // Lays the row's content out again at a width of 600 instead of reading the painted widget, so
    // the result does not depend on scrolling. A row without text, such as a bare picture, gives
    // an empty string.
    const MessageBubbleLayout layout(list->contentFor(row), TarvexTheme::applicationTheme(), 600);
    return layout.text() ? layout.text()->textIn(layout.text()->all()) : QString();
}

// The row's bubble as it lies in the list's viewport.
QRect bubbleOf(ArchiveMessageList* list, int row) {
    return list->rows()->bubbleRect(list->view()->model()->index(row, 0));
}

// Writes one flat colour, so that a single sampled pixel is enough to recognise the picture later.
// The size of 40 by 30 must agree with the width and height that sendPicture declares. A failed
// write is recorded by the EXPECT, yet the path is still returned.
QString writeImage(const QString& path, const char* format, QColor color) {
    QImage image(40, 30, QImage::Format_RGB32);
    image.fill(color);
    EXPECT_TRUE(QImageWriter(path, format).write(image)) << path.toStdString();
    return path;
}

// Starts each test with a running shell that has the archive tab open on one conversation of four
// rows: a received message, a reply to it and two pictures. Tests start from the list pointer,
// which is set once those rows have shown.
class ArchiveInTheApp : public ::testing::Test {
  protected:
    void SetUp() override {
        // The data directory has to be chosen before the identity is created, so that the identity
        // and the messages are stored in this test's temporary folder.
        testing::useDataDir(home.filePath("a"));
        ownId = QString::fromStdString(awaitTask(api::loadOrCreateIdentity()).peerId);
        shell = std::make_unique<RunningShell>(testing::loopbackHost());
        // A failed ASSERT here ends SetUp, and the test body is then skipped, while TearDown still
        // runs.
        ASSERT_TRUE(shell->settledPastThePhrase());
        // The other person wrote first, then the user answered within the minute, replying to
        // their message and sending two pictures.
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        // The timestamp lies 60000 ms, one minute, before now, which places this message ahead of
        // the answer sent next. Its id "p1" is what that answer names as the message it replies
        // to.
        ASSERT_TRUE(deliver(
            "dm", R"({"id":"p1","text":"hello **there**","ts":)" + std::to_string(now - 60000) + "}"));
        // The message id is 32 times 'a'. The pictures use 'c' and 'd' in the same way, so the
        // three sent messages have distinct ids.
        awaitTask(
            api::sendMessage(kPeer, "my *answer*", std::string(32, 'a'), std::string("p1"), std::nullopt));
        sendPicture(writeImage(home.filePath("red.png"), "png", Qt::red), 'c');
        sendPicture(writeImage(home.filePath("green.webp"), "webp", Qt::green), 'd');
        shell->state.setShellTab(ShellTab::archive);
        QListWidget* dms = nullptr;
        // The predicate assigns the pointer on each poll, so it holds the widget found last. One
        // entry is expected because only one peer has exchanged messages.
        ASSERT_TRUE(waitUntil(
            [&] { return (dms = shown<QListWidget>(*shell, "archiveDmList")) && dms->count() == 1; }, 30000));
        shell->state.archiveArea().selectDm(kPeer);
        // Four rows are one delivered message, one reply and two pictures. Waiting for the full
        // count keeps tests from looking up a row that has not loaded yet.
        ASSERT_TRUE(waitUntil(
            [&] { return (list = shown<ArchiveMessageList>(*shell)) && list->rowCount() == 4; }, 30000));
        // Bubble rectangles and simulated pointer positions are taken from the viewport, so it
        // needs a real width before a test asks for them.
        ASSERT_TRUE(waitUntil([&] { return list->view()->viewport()->width() > 0; }));
    }
    void TearDown() override {
        // The shell goes first, so that no part of the interface is still running on the node when
        // it is stopped. After this the list pointer must not be used.
        shell.reset();
        testing::stopNodeQuietly();
    }
    void sendPicture(const QString& path, char id) {
        // A send that throws does not fail the fixture here. If the message had not been stored,
        // SetUp would fail at its wait for four rows.
        try {
            awaitTask(api::sendFile(std::string(kPeer), std::nullopt, std::nullopt, path.toStdString(),
                                    std::string(32, id), std::string(), std::nullopt, 40u, 30u, std::nullopt,
                                    std::nullopt, std::nullopt, std::nullopt));
        } catch (const std::exception&) {
            // The peer is not there; the message is stored all the same.
        }
    }
    // Finds a picture by its file name, since these rows were sent without a text to search for.
    // Rows without an attachment are passed over, and -1 means no match.
    int pictureRow(const QString& name) {
        for (int i = 0; i < list->rowCount(); ++i)
            if (list->contentFor(i).attachment && list->contentFor(i).attachment->fileName == name) return i;
        return -1;
    }

    // Declared ahead of the shell and therefore destroyed after it, so the folder outlives
    // whatever still has files open in it.
    QTemporaryDir home;
    QString ownId;
    std::unique_ptr<RunningShell> shell;
    // Points to a widget inside the shell's window and owns nothing; it is valid only while the
    // shell lives.
    ArchiveMessageList* list = nullptr;
};

TEST_F(ArchiveInTheApp, StoredRowsAreDrawnAsTheChatDrawsThem) {
    const QString ownName = shell->state.peerDirectory().displayNameFor(ownId);
    const int theirs = rowOf(list, "hello **there**");
    const int mine = rowOf(list, "my *answer*");
    // These must be ASSERTs: a row of -1 would otherwise be handed to contentFor below.
    ASSERT_GE(theirs, 0);
    ASSERT_GE(mine, 0);
    // The user's answer heads a group of its own, under the user's name, though it came within
    // the minute after the other person's message.
    EXPECT_TRUE(list->contentFor(mine).showHeader);
    EXPECT_EQ(list->contentFor(mine).senderId, ownId);
    EXPECT_EQ(list->contentFor(mine).senderName, ownName);
    EXPECT_EQ(list->contentFor(theirs).senderName, shell->state.peerDirectory().displayNameFor(kPeer));
    // Markup is drawn, and the reply quotes what it answers.
    EXPECT_EQ(shownText(list, theirs), "hello there");
    EXPECT_EQ(shownText(list, mine), "my answer");
    // The quoted snippet keeps the markup source, unlike the bubble's own text, which is checked
    // above with the markup drawn.
    EXPECT_EQ(list->contentFor(mine).replySnippet, std::optional<QString>("hello **there**"));
    EXPECT_EQ(list->contentFor(mine).replySenderName, shell->state.peerDirectory().displayNameFor(kPeer));

    // The picture shows in its row, with the avatar heading the other person's group.
    const int red = pictureRow("red.png");
    ASSERT_GE(red, 0);
    // The row must be scrolled into view and the pending events handled before the grab, because
    // the grab holds just what the viewport shows.
    list->view()->scrollTo(list->view()->model()->index(red, 0));
    QCoreApplication::processEvents();
    const QImage shot = list->view()->viewport()->grab().toImage();
    const QRect bubble = bubbleOf(list, red);
    // Built at the bubble's actual width, so that the attachment rectangle computed here agrees
    // with the one painted.
    const MessageBubbleLayout layout(list->contentFor(red), TarvexTheme::applicationTheme(), bubble.width());
    ASSERT_FALSE(layout.attachmentRect().isEmpty());
    // The attachment rectangle is relative to the bubble, the bubble to the viewport, and the
    // grabbed image is in device pixels. With an attachment centre of (100, 50), a bubble at (20,
    // 200) and a pixel ratio of 2, the sampled point is (120, 250) times 2, or (240, 500).
    const QPoint centre =
        (layout.attachmentRect().center() + bubble.topLeft()).toPoint() * shot.devicePixelRatio();
    ASSERT_TRUE(shot.rect().contains(centre));
    const QColor at = shot.pixelColor(centre);
    // The source is pure red, 255 and 0 in these channels. The bounds leave room for scaling and
    // blending but still rule out a grey placeholder or the bubble's background.
    EXPECT_GT(at.red(), 200) << at.name().toStdString();
    EXPECT_LT(at.green(), 60) << at.name().toStdString();

    // The row under the pointer offers its actions on a bar the user sees.
    list->view()->scrollTo(list->view()->model()->index(red, 0));
    // The rectangle is read again after scrolling, since its position is relative to the viewport.
    const QPoint over = bubbleOf(list, red).center();
    QMouseEvent move(QEvent::MouseMove, QPointF(over), list->view()->viewport()->mapToGlobal(QPointF(over)),
                     Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    // The move is sent straight to the viewport, so the test does not depend on where the real
    // pointer is.
    QCoreApplication::sendEvent(list->view()->viewport(), &move);
    ASSERT_TRUE(list->actionBar());
    EXPECT_TRUE(waitUntil([&] { return list->actionBar() && list->actionBar()->isVisible(); }));
    EXPECT_TRUE(shownOnScreen(list->actionBar()));
    // The comparison covers the order of the actions as well as their names.
    EXPECT_EQ(list->actionBar()->labels(),
              QStringList({"Download", "Copy image", "View message proof", "More message actions"}));
}

TEST_F(ArchiveInTheApp, SavingAPictureConvertsWebpAndListsTheDownload) {
    const int green = pictureRow("green.webp");
    ASSERT_GE(green, 0);
    QString suggested;
    // Stands in for the system's file dialog, which a test could not answer. It records the
    // suggested name and accepts it, placed in the temporary folder.
    ArchiveFileDialogs::save() = [&](QWidget*, const QString&, const QString& name, const QString&) {
        suggested = name;
        return home.filePath(name);
    };
    // Runs the action itself, without the bar. If no entry had this label nothing would run, and
    // the wait below would fail.
    for (const auto& item : list->actionsFor(green))
        if (item.label == "Download") item.action();
    const QString saved = home.filePath("green.png");
    // The saving is waited for through the download list, so the file is opened only after an
    // entry has appeared there.
    ASSERT_TRUE(waitUntil([&] {
        return !downloadManagerEntries(shell->state.downloadManagerStateProvider().state()).empty();
    }));
    EXPECT_EQ(suggested, "green.png");
    QFile file(saved);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    // A PNG file begins with the byte 0x89 and the letters PNG. Checking the content matters
    // because a plain copy of the WebP file could carry the .png name too.
    EXPECT_TRUE(file.read(8).startsWith("\x89PNG")) << "the WebP picture was copied, not converted";
    const auto entries = downloadManagerEntries(shell->state.downloadManagerStateProvider().state());
    // An ASSERT, because the first entry is read next.
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].title, "green.png");
    EXPECT_TRUE(entries[0].isImage);
}

TEST_F(ArchiveInTheApp, TheProofDialogShowsItsPictureAndAllOfItsContent) {
    const int red = pictureRow("red.png");
    ASSERT_GE(red, 0);
    // The label in this list is "Message proof", while the bar shows the same row's action as
    // "View message proof".
    for (const auto& item : list->actionsFor(red))
        if (item.label == "Message proof") item.action();
    MessageProofContent* proof = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            // The dialog is looked up anew on each poll and counts as ready once its badge has
            // text, so the checks below do not run on a half-filled dialog.
            proof = shell->window.findChild<MessageProofContent*>();
            return proof && !proof->badgeText().isEmpty() && proof->isVisible();
        },
        30000));
    ASSERT_TRUE(waitUntil([&] { return proof->findChild<QWidget*>("closeProof") != nullptr; }));
    QCoreApplication::processEvents();
    EXPECT_EQ(proof->badgeText(), "VERIFIED");
    EXPECT_TRUE(shownOnScreen(proof->findChild<QLabel*>("proofBadge")));
    EXPECT_TRUE(shownOnScreen(proof->findChild<QWidget*>("closeProof")));
    EXPECT_TRUE(shownOnScreen(proof->findChild<QWidget*>("copyProof")));
    EXPECT_TRUE(shownOnScreen(proof->findChild<QWidget*>("exportProof")));
    // Hidden labels are skipped, since they cannot be on screen; each visible one must be.
    for (QLabel* label : proof->findChildren<QLabel*>())
        if (label->isVisible()) {
            EXPECT_TRUE(shownOnScreen(label));
        }
    // The copy buttons are recognised by the start of their accessible name, so one added later is
    // checked too if it follows that naming.
    for (QWidget* copy : proof->findChildren<QWidget*>())
        if (copy->accessibleName().startsWith("Copy ")) {
            EXPECT_TRUE(shownOnScreen(copy));
        }
    // The picture the message carries, small and square.
    auto* thumbnail = proof->findChild<QLabel*>("proofThumbnail");
    ASSERT_TRUE(thumbnail);
    EXPECT_TRUE(shownOnScreen(thumbnail));
    const QImage picture = thumbnail->grab().toImage();
    const QColor centre = picture.pixelColor(picture.rect().center());
    EXPECT_GT(centre.red(), 200);
    EXPECT_LT(centre.green(), 60);
    shell->closeDialogs();
}

TEST_F(ArchiveInTheApp, AnImportedArchiveIsListedWithWhatItHolds) {
    const QString path = home.filePath("b.tarvex-archive");
    // The export is awaited, so the archive file is finished before the interface is asked to load
    // it.
    awaitTask(api::exportDmArchive(kPeer, path.toStdString(), "full"));
    QTest::mouseClick(shown<QWidget>(*shell, "pillImported"), Qt::LeftButton);
    TarvexButton* load = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (load = shown<TarvexButton>(*shell, "loadArchive")) != nullptr; }));
    // Set before the load button is clicked, because the click is what asks for a file.
    ArchiveFileDialogs::open() = [&](QWidget*, const QString&, const QString&, const QString&) {
        return path;
    };
    QTest::mouseClick(load, Qt::LeftButton);
    QWidget* card = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            // The card is searched for again on each poll, so the pointer kept is the one whose
            // status reads "Verified".
            card = shown<QWidget>(*shell, "archiveEntry");
            auto* status = card ? card->findChild<QWidget*>("archiveEntryStatus") : nullptr;
            return status && status->accessibleName() == "Verified" && status->isVisible();
        },
        30000));
    QCoreApplication::processEvents();
    const auto label = [&](const char* name) { return card->findChild<QLabel*>(name); };
    EXPECT_EQ(label("archiveEntryTitle")->text(), shell->state.peerDirectory().displayNameFor(kPeer));
    // The count matches the four messages the fixture stored, so the archive holds the pictures as
    // well as the texts.
    EXPECT_EQ(label("archiveEntryCount")->text(), "4 msgs");
    EXPECT_EQ(label("archiveEntryDate")->text(), QDate::currentDate().toString("yyyy-MM-dd"));
    for (const char* name : {"archiveEntryTitle", "archiveEntryCount", "archiveEntryDate"})
        EXPECT_TRUE(shownOnScreen(label(name))) << name;
    EXPECT_TRUE(shownOnScreen(card->findChild<QWidget*>("archiveEntryStatus")));
    EXPECT_TRUE(shownOnScreen(card->findChild<QWidget*>("removeArchive")));
}

// What a bundle cannot do is said, and the dialog stays for another try: an export with no shard
// held here, and an import of a bundle of the earlier kind (shares of a key, no vault shards).
TEST_F(ArchiveInTheApp, AShardBundleThatCannotBeMadeOrReadSaysWhy) {
    awaitTask(shell->app->binding()->createServer("Vaulted"));
    // The dialogs need the server's id, which is read from the sidebar once the new server is
    // shown there.
    ASSERT_TRUE(waitUntil([&] { return shell->sidebar().server.has_value(); }));
    const QString bundle = home.filePath("vaulted.tarvex-shards");
    // Waits for a toast whose whole text equals the expected one, so a different failure reason
    // does not pass.
    const auto toastSays = [](const QString& text) {
        return waitUntil(
            [&] { return TarvexToast::current() && TarvexToast::current()->accessibleName() == text; });
    };

    showExportShardsDialog(&shell->window, shell->sidebar().server->serverId, "Vaulted", 0);
    ArchiveFileDialogs::save() = [&](QWidget*, const QString&, const QString&, const QString&) {
        return bundle;
    };
    TarvexButton* save = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] { return (save = shell->window.findChild<TarvexButton*>("exportShards")) != nullptr; }));
    QTest::mouseClick(save, Qt::LeftButton);
    EXPECT_TRUE(toastSays("Export failed: this device holds no shards of the server's vault files"));
    // A failed export must leave no file behind. The second half of the test then writes its own
    // bundle to this same path.
    EXPECT_FALSE(QFile::exists(bundle));
    // The export button still being on screen shows that the dialog stayed open after the failure.
    EXPECT_TRUE(shownOnScreen(shell->window.findChild<TarvexButton*>("exportShards")));
    shell->closeDialogs();

    QFile earlier(bundle);
    ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
    // This is well-formed JSON with the right format name, so the refusal comes from the kind of
    // bundle and not from unreadable text.
    earlier.write(
        R"({"format": "tarvex-shards", "version": 1, "server": "s", "manifests": [], "shards": []})");
    // Closing writes out what is still buffered, so the import reads the complete file.
    earlier.close();
    int imported = 0;
    // The callback counts successful imports; it must still be 0 after the refusal.
    showImportShardsDialog(&shell->window, [&] { ++imported; });
    ArchiveFileDialogs::open() = [&](QWidget*, const QString&, const QString&, const QString&) {
        return bundle;
    };
    TarvexButton* pick = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        pick = shell->window.findChild<TarvexButton*>("importShards");
        return pick && pick->isVisible();
    }));
    QTest::mouseClick(pick, Qt::LeftButton);
    EXPECT_TRUE(
        toastSays("Import failed: this shard bundle is of an earlier kind, which holds no vault shards"));
    EXPECT_EQ(imported, 0);
    EXPECT_TRUE(shownOnScreen(shell->window.findChild<TarvexButton*>("importShards")));
    // Looks through every dialog under the window, so a success message opened beside the import
    // dialog would be caught as well.
    for (auto* dialog : shell->window.findChildren<TarvexDialog*>())
        EXPECT_NE(dialog->title(), "Import Complete");
}

}  // namespace archive_in_app_test
}  // namespace tarvex
