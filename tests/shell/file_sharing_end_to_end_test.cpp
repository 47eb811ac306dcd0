// Files between installations on loopback, through the application's own screens. A (this
// process), its image quality set to "Lossless", drops a picture, a 5 MiB file, a 200 MiB file
// (which goes as a share) and a short video on its conversation with B and sends each; then, at
// "Balanced", a PNG drawing. B (a child process) sees the five cards, downloads each with a tap,
// gets the same bytes for the first four and the drawing as a smaller WebP of the same size,
// finds the 5 MiB file's card done with Open and Show in folder, shows the picture full screen,
// makes the video's still with the media tool, and saves the picture under the name of its real
// type. C (a third
// installation) opens A's share link in the paste-link dialog with a download folder that cannot
// be made, follows the download in the downloads popup until it fails there, finds the failure on
// the share's card in the Share tab, picks a folder that works, retries from the card and gets
// the same bytes.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QMimeData>
#include <QPointer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include "bridge/api/identity.h"
#include "app/services/video_thumbnail_service.h"
#include "free_udp_port.h"
#include "grained_picture.h"
#include "note_file.h"
#include "qstring_printer.h"
#include "running_shell.h"
#include "shell/dashboards/download_manager_popup.h"
#include "shell/people/friends_bar.h"
#include "shell/frame/main_pane.h"
#include "shell/servers/paste_link_dialog.h"
#include "shell/strip/server_strip.h"
#include "shell/dashboards/share_card.h"
#include "ui/common/frame/shell_glyph.h"
#include "ui/chat/attachment_view.h"
#include "ui/chat/composer/chat_composer.h"
#include "ui/chat/composer/chat_drop_zone.h"
#include "ui/chat/panes/attachment_actions.h"
#include "ui/chat/panes/conversation_pane.h"
#include "ui/chat/panes/history_list_model.h"
#include "ui/chat/panes/history_list_view.h"
#include "ui/chat/panes/media_viewer.h"
#include "ui/components/tarvex_pressable.h"
#include "ui/components/tarvex_toast.h"
#include "test_clip.h"
#include "url_sink.h"

namespace tarvex {
namespace file_sharing_end_to_end_test {

using testing::awaitTask;
using testing::readNote;
using testing::RunningShell;
using testing::waitUntil;
using testing::writeNote;

constexpr char kRootVariable[] = "TARVEX_FILES_E2E_ROOT";
constexpr char kRoleVariable[] = "TARVEX_FILES_E2E_ROLE";
const QStringList kNames = {"photo.png", "report.bin", "big.bin", "clip.mp4"};
// Sent at "Balanced": it arrives re-encoded under this name.
constexpr char kDrawing[] = "drawing.png";
constexpr char kDrawingArrives[] = "drawing.webp";
const QSize kDrawingSize(1024, 768);

void writeRandomFile(const QString& path, qint64 size) {
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QByteArray block(1 << 20, Qt::Uninitialized);
    for (qint64 written = 0; written < size; written += block.size()) {
        QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(block.data()), block.size() / 4);
        file.write(block.constData(), std::min<qint64>(block.size(), size - written));
    }
}

void writeDrawing(const QString& path) {
    ASSERT_TRUE(testing::grainedPicture(kDrawingSize, 5).save(path, "PNG"));
}

ConversationPane* conversationIn(RunningShell& shell) {
    MainPane* pane = shell.app->shell()->mainPane();
    return pane->content() ? pane->content()->findChild<ConversationPane*>() : nullptr;
}

void openConversationWith(RunningShell& shell, const QString& peerId) {
    emit shell.app->shell()->friendsBar()->friendClicked(peerId);
    ASSERT_TRUE(waitUntil([&] {
        auto* pane = conversationIn(shell);
        return pane && pane->window()->findChild<ChatComposer*>() &&
               shell.app->shell()->mainPane()->key() == peerId;
    }));
}

// Drops `path` on the conversation as a file manager would.
void dropFile(QWidget* zone, const QString& path) {
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(path)});
    const QPointF at(zone->width() / 2.0, zone->height() / 2.0);
    QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(zone, &enter);
    QDropEvent drop(at, Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(zone, &drop);
}

int rowOfFile(const HistoryListModel& model, const QString& name) {
    for (int row = 0; row < model.rowCount(); ++row) {
        const auto& m = model.messageAt(row);
        if (m.attachment && m.attachment->fileName == name) return row;
    }
    return -1;
}

void startRole(QProcess& process, const QString& root, const char* role, const char* testCase,
               const QProcessEnvironment& extra = {}) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kRootVariable, root);
    env.insert(kRoleVariable, role);
    for (const QString& key : extra.keys()) env.insert(key, extra.value(key));
    process.setProcessEnvironment(env);
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--gtest_filter=") + testCase});
}

TEST(FileSharingEndToEnd, FilesImagesVideosAndSharesReachTheOtherInstallations) {
    if (qEnvironmentVariableIsSet(kRootVariable))
        GTEST_SKIP() << "the other installations run their own cases";
    if (!VideoThumbnailService::findFfmpegBinary()) GTEST_SKIP() << "ffmpeg is not installed";
    QTemporaryDir root;
    const quint16 port = testing::freeUdpPort();
    const QString aId = testing::prepareLoopbackInstallation(root.filePath("a"), port, QString());
    RunningShell shell(testing::loopbackHost());
    ASSERT_TRUE(waitUntil([&] { return shell.settled(); }, 30000));

    // The files: a picture whose bytes are a JPEG though its name says PNG, 5 MiB and 200 MiB of
    // random bytes, and a two-second video made by the media tool.
    QDir files(root.filePath("outbox"));
    ASSERT_TRUE(files.mkpath("."));
    QImage picture(800, 600, QImage::Format_RGB32);
    picture.fill(QColor(40, 120, 200));
    ASSERT_TRUE(picture.save(files.filePath(kNames[0]), "JPG"));
    writeRandomFile(files.filePath(kNames[1]), 5 << 20);
    writeRandomFile(files.filePath(kNames[2]), 200 << 20);
    ASSERT_TRUE(testing::makeTestClip(*VideoThumbnailService::findFfmpegBinary(), files.filePath(kNames[3]),
                                      "320x240", 2));
    writeDrawing(files.filePath(kDrawing));
    QStringList note = {aId, QString::number(port)};
    for (const QString& name : kNames) note << testing::sha256OfFile(files.filePath(name));
    note << QString::number(QFileInfo(files.filePath(kDrawing)).size());
    writeNote(root.filePath("a.txt"), note);

    QProcess b;
    startRole(b, root.path(), "b", "FileSharingEndToEnd.TheReceivingInstallation");
    ASSERT_TRUE(b.waitForStarted());
    ASSERT_TRUE(waitUntil(
        [&] { return QFile::exists(root.filePath("b.txt")) || b.state() == QProcess::NotRunning; }, 90000));
    ASSERT_EQ(b.state(), QProcess::Running);
    const QString bId = readNote(root.filePath("b.txt")).value(0);

    openConversationWith(shell, bId);
    auto* composer = shell.app->shell()->mainPane()->content()->findChild<ChatComposer*>();
    auto* zone = shell.app->shell()->mainPane()->content()->findChild<ChatDropZone*>();
    if (!zone) zone = qobject_cast<ChatDropZone*>(shell.app->shell()->mainPane()->content());
    ASSERT_TRUE(composer && zone);
    composer->setLargeFileConfirm([](QString, qint64) -> QCoro::Task<bool> { co_return true; });
    const auto send = [&](const QString& name) {
        dropFile(zone, files.filePath(name));
        ASSERT_TRUE(
            waitUntil([&] { return composer->stagedFile() && composer->stagedFile()->name == name; }));
        QTest::mouseClick(composer->sendButton(), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return !composer->stagedFile() && !composer->isSending(); }));
    };
    awaitTask(shell.state.imageQualityProvider().setQuality(ImageQuality::lossless));
    for (const QString& name : kNames) send(name);
    awaitTask(shell.state.imageQualityProvider().setQuality(ImageQuality::balanced));
    send(kDrawing);
    // Each send leaves an entry without an error; the large file's waits for its share, then goes.
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto& items = shell.state.shareTabProvider().state().items;
            return std::any_of(items.begin(), items.end(), [](const ShareItemState& s) {
                return s.fileName == "big.bin" && !s.link.isEmpty();
            });
        },
        120000));
    for (const auto& [id, entry] : shell.state.fileTransferProvider().state())
        EXPECT_FALSE(entry.error) << entry.fileName.toStdString() << ": " << entry.error->toStdString();
    EXPECT_EQ(shell.state.fileTransferProvider().pendingShareSends(), 0u);
    for (const auto& s : shell.state.shareTabProvider().state().items) {
        if (s.fileName == "big.bin") writeNote(root.filePath("link.txt"), {s.link, s.rootHash});
    }

    // C opens the link while A seeds; B downloads everything meanwhile.
    QProcess c;
    QProcessEnvironment slow;
    slow.insert("TARVEX_SHARE_CHUNK_PAUSE_MS", "25");
    startRole(c, root.path(), "c", "FileSharingEndToEnd.TheLinkInstallation", slow);
    ASSERT_TRUE(c.waitForStarted());

    ASSERT_TRUE(waitUntil([&] { return b.state() == QProcess::NotRunning; }, 400000));
    EXPECT_EQ(b.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(b.exitCode(), 0) << "the receiving installation failed";
    ASSERT_TRUE(waitUntil([&] { return c.state() == QProcess::NotRunning; }, 300000));
    EXPECT_EQ(c.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(c.exitCode(), 0) << "the link installation failed";
}

TEST(FileSharingEndToEnd, TheReceivingInstallation) {
    if (qEnvironmentVariable(kRoleVariable) != "b") GTEST_SKIP() << "run by the sending case";
    const QDir root(qEnvironmentVariable(kRootVariable));
    const QStringList a = readNote(root.filePath("a.txt"));
    ASSERT_EQ(a.size(), 3 + kNames.size());
    const QString aId = a[0];
    const QString bId =
        testing::prepareLoopbackInstallation(root.filePath("b"), testing::freeUdpPort(), "127.0.0.1:" + a[1]);
    RunningShell shell(testing::loopbackHost());
    ASSERT_TRUE(waitUntil([&] { return shell.settled(); }, 30000));
    writeNote(root.filePath("b.txt"), {bId});

    // The five messages arrive with their files announced.
    ASSERT_TRUE(waitUntil(
        [&] {
            int withFile = 0;
            for (const auto& m : shell.state.chatProvider().state().messages(aId))
                withFile += m.fileAttachment ? 1 : 0;
            return withFile == kNames.size() + 1;
        },
        180000));
    openConversationWith(shell, aId);
    ConversationPane* pane = conversationIn(shell);
    const HistoryListModel& model = pane->model();
    const QStringList arriving = QStringList(kNames) << kDrawingArrives;
    ASSERT_TRUE(waitUntil([&] {
        for (const QString& name : arriving) {
            if (rowOfFile(model, name) < 0) return false;
        }
        return true;
    }));

    // Each card offers its download; a tap starts it and the same bytes arrive.
    const auto& transfers = shell.state.fileTransferProvider().state();
    const auto doneAt = [&](const QString& name) -> QString {
        const int row = rowOfFile(model, name);
        if (row < 0) return {};
        const auto& file = *model.messageAt(row).attachment;
        const auto t = transfers.find(file.fileId);
        const FileTransferState* state = t == transfers.end() ? nullptr : &t->second;
        const AttachmentView view = attachmentViewOf(file, state);
        return view.complete ? view.path : QString();
    };
    for (const QString& name : arriving) {
        const int row = rowOfFile(model, name);
        const auto& file = *model.messageAt(row).attachment;
        if (!doneAt(name).isEmpty()) continue;  // fetched by itself
        const auto t = transfers.find(file.fileId);
        EXPECT_TRUE(attachmentViewOf(file, t == transfers.end() ? nullptr : &t->second).offersDownload())
            << name.toStdString();
        pane->onAttachmentClicked(row);
    }
    for (int i = 0; i < kNames.size(); ++i) {
        ASSERT_TRUE(waitUntil([&] { return !doneAt(kNames[i]).isEmpty(); }, 300000))
            << kNames[i].toStdString();
        EXPECT_EQ(testing::sha256OfFile(doneAt(kNames[i])), a[2 + i]) << kNames[i].toStdString();
    }
    // A finished file looks finished: "Downloaded", with Open and Show in folder, and no toast
    // still says it is being requested.
    {
        const int row = rowOfFile(model, "report.bin");
        const BubbleContent content = pane->rowContent(row);
        ASSERT_TRUE(content.attachment.has_value());
        const AttachmentView& card = *content.attachment;
        EXPECT_TRUE(card.offersFileActions());
        EXPECT_EQ(card.detailText(), "Downloaded · 5.0 MB");
        const QWidget* toast = TarvexToast::current();
        EXPECT_FALSE(toast && toast->accessibleName() == "Requesting file...");
        testing_support::UrlSink desktop(QStringLiteral("file"));
        const FileCardActions actions = fileCardActions(QRectF(QPointF(0, 0), card.box));
        pane->onAttachmentClicked(row, actions.open.center());
        pane->onAttachmentClicked(row, actions.showInFolder.center());
        ASSERT_EQ(desktop.opened.size(), 2);
        EXPECT_EQ(desktop.opened[0], QUrl::fromLocalFile(doneAt("report.bin")));
        EXPECT_EQ(desktop.opened[1], QUrl::fromLocalFile(QFileInfo(doneAt("report.bin")).absolutePath()));
    }
    // The drawing sent at "Balanced" came as a WebP of the same size, smaller than the PNG, and
    // shows as a picture.
    ASSERT_TRUE(waitUntil([&] { return !doneAt(kDrawingArrives).isEmpty(); }, 60000));
    QImageReader drawing(doneAt(kDrawingArrives));
    EXPECT_EQ(drawing.format(), "webp");
    EXPECT_EQ(drawing.read().size(), kDrawingSize);
    EXPECT_LT(QFileInfo(doneAt(kDrawingArrives)).size(), a[2 + kNames.size()].toLongLong());
    const auto& drawingFile = *model.messageAt(rowOfFile(model, kDrawingArrives)).attachment;
    EXPECT_EQ(attachmentViewOf(drawingFile, &transfers.at(drawingFile.fileId)).kind, AttachmentKind::image);
    // The big file came as a share, with its progress on the file's card along the way.
    const auto& bigFile = *model.messageAt(rowOfFile(model, "big.bin")).attachment;
    EXPECT_TRUE(bigFile.shareRootHash.has_value());
    EXPECT_EQ(transfers.at(bigFile.fileId).totalChunks, 200u);

    // The picture shows as a picture, opens full screen and closes with a tap.
    const auto& photo = *model.messageAt(rowOfFile(model, "photo.png")).attachment;
    EXPECT_EQ(attachmentViewOf(photo, &transfers.at(photo.fileId)).kind, AttachmentKind::image);
    pane->onAttachmentClicked(rowOfFile(model, "photo.png"));
    QPointer<FullscreenImageView> full = shell.window.findChild<FullscreenImageView*>();
    ASSERT_TRUE(full);
    EXPECT_EQ(full->path(), doneAt("photo.png"));
    QTest::mouseClick(full, Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return !full || !full->isVisible(); }));

    // The video's card gets a still made by the media tool.
    const QString video = doneAt("clip.mp4");
    pane->listView()->scrollToBottom();
    ASSERT_TRUE(waitUntil([&] { return VideoThumbnailService::cachedThumbFor(video).has_value(); }, 60000));
    const QImage still(*VideoThumbnailService::cachedThumbFor(video));
    EXPECT_EQ(still.height(), 480);

    // Saving the picture suggests the name of what its bytes are and lands in the downloads list.
    QString suggested;
    const QString target = root.filePath("b-saved.jpg");
    pane->attachmentActions()->setSaveDialog([&](const QString& name, const QStringList&) {
        suggested = name;
        return target;
    });
    pane->runAction(rowOfFile(model, "photo.png"), MessageAction::download);
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(target); }));
    EXPECT_EQ(suggested, "photo.jpg");
    EXPECT_EQ(testing::sha256OfFile(target), a[2]);
    ASSERT_TRUE(waitUntil(
        [&] { return shell.state.downloadManagerStateProvider().state().savedFiles.contains(target); }));
}

TEST(FileSharingEndToEnd, TheLinkInstallation) {
    if (qEnvironmentVariable(kRoleVariable) != "c") GTEST_SKIP() << "run by the sending case";
    const QDir root(qEnvironmentVariable(kRootVariable));
    const QStringList a = readNote(root.filePath("a.txt"));
    const QStringList link = readNote(root.filePath("link.txt"));
    ASSERT_EQ(link.size(), 2);
    testing::prepareLoopbackInstallation(root.filePath("c"), testing::freeUdpPort(), "127.0.0.1:" + a[1]);
    RunningShell shell(testing::loopbackHost());
    ASSERT_TRUE(waitUntil([&] { return shell.settled(); }, 30000));
    // The chosen folder lies under a plain file, so the finished download cannot be moved there.
    QFile blocker(root.filePath("c-blocker"));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    awaitTask(shell.state.shareDownloadPathProvider().setPath(root.filePath("c-blocker/downloads")));

    // The pasted link finds A seeding, shows the file and downloads it.
    showPasteLinkDialog(shell.app->shell(), shell.state, link[0]);
    PasteLinkDialog* dialog = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (dialog = shell.window.findChild<PasteLinkDialog*>()) != nullptr; }));
    ASSERT_TRUE(waitUntil(
        [&] { return dialog->phase() == PasteLinkDialog::Phase::confirm || dialog->error(); }, 60000));
    ASSERT_EQ(dialog->phase(), PasteLinkDialog::Phase::confirm) << dialog->error().value_or("").toStdString();
    EXPECT_EQ(dialog->manifestName(), "big.bin");
    QTest::mouseClick(shell.window.findChild<TarvexButton*>("shareLinkGo"), Qt::LeftButton);

    // The downloads button opens the popup, which follows the share's progress.
    GlyphButton* downloads = nullptr;
    for (auto* button : shell.window.findChildren<GlyphButton*>()) {
        if (button->tooltip() == "Downloads" && button->isVisibleTo(&shell.window)) downloads = button;
    }
    ASSERT_TRUE(downloads);
    QTest::mouseClick(downloads, Qt::LeftButton);
    DownloadManagerPopup* popup = nullptr;
    ASSERT_TRUE(
        waitUntil([&] { return (popup = shell.window.findChild<DownloadManagerPopup*>()) != nullptr; }));
    const QString tileName = "shareTile:" + link[1];
    ASSERT_TRUE(waitUntil(
        [&] {
            auto* tile = popup->findChild<QWidget*>(tileName);
            auto* detail = tile ? tile->findChild<QLabel*>("detail") : nullptr;
            return detail && detail->text().contains("/200 chunks") && !detail->text().startsWith("0/");
        },
        60000));
    const auto share = [&]() -> const ShareItemState* {
        for (const auto& s : shell.state.shareTabProvider().state().items) {
            if (s.rootHash == link[1]) return &s;
        }
        return nullptr;
    };
    // All chunks arrive, but the file cannot go to its folder: the popup shows the failure.
    ASSERT_TRUE(waitUntil([&] { return share() && share()->status == "failed"; }, 240000));
    const QString failure = share()->error.value_or(QString());
    EXPECT_TRUE(failure.startsWith("cannot move the download to ")) << failure.toStdString();
    ASSERT_TRUE(waitUntil([&] {
        auto* tile = popup->findChild<QWidget*>(tileName);
        auto* detail = tile ? tile->findChild<QLabel*>("detail") : nullptr;
        return detail && detail->text() == failure;
    }));

    // The Share tab (under the popup) shows the failure on the share's card with Retry; a retry
    // into a folder that works finishes the download, and the card moves to the seeded files.
    emit shell.app->shell()->serverStrip()->shareClicked();
    const QString cardName = "shareCard:" + link[1];
    const auto card = [&]() -> ShareCard* {
        QWidget* tab = shell.app->shell()->mainPane()->content();
        return tab && tab->objectName() == "shareDashboard" ? tab->findChild<ShareCard*>(cardName) : nullptr;
    };
    ASSERT_TRUE(waitUntil([&] {
        auto* error = card() ? card()->findChild<QLabel*>("shareError") : nullptr;
        return error && error->text() == failure && card()->isVisible();
    }));
    awaitTask(shell.state.shareDownloadPathProvider().setPath(root.filePath("c-downloads")));
    auto* retry = card()->findChild<TarvexButton*>("shareRetry");
    ASSERT_TRUE(retry);
    QTest::mouseClick(retry, Qt::LeftButton);
    ASSERT_TRUE(
        waitUntil([&] { return share() && share()->status == "completed" && share()->diskPath; }, 240000));
    EXPECT_TRUE(share()->diskPath->startsWith(root.filePath("c-downloads")));
    EXPECT_EQ(testing::sha256OfFile(*share()->diskPath), a[2 + 2]);
    EXPECT_TRUE(waitUntil([&] { return card() && card()->findChild<TarvexButton*>("shareCopyLink"); }));
    // Done, it leaves the popup's list.
    EXPECT_TRUE(waitUntil([&] { return popup->findChild<QWidget*>(tileName) == nullptr; }));
}

}  // namespace file_sharing_end_to_end_test
}  // namespace tarvex
