// How a message's file is presented and saved: its card kind, box, detail line and download
// offer follow the attachment and its live transfer; the save dialog suggests a clean name with
// the extension of what the bytes are.

#include <gtest/gtest.h>

#include <QFile>
#include <QFontMetricsF>
#include <QImage>
#include <QTemporaryDir>

#include "app/models/file_attachment.h"
#include "app/providers/media/file_transfer_notifier.h"
#include "qstring_printer.h"
#include "ui/chat/attachment_saving.h"
#include "ui/chat/attachment_view.h"
#include "theme/tarvex_typography.h"

namespace tarvex {
namespace attachment_view_test {

// The extension is derived from the name, but the image flag is passed separately, so a test can
// make the two disagree. The id is fixed at "f1", the same one the transfer states below use.
FileAttachment file(const QString& name, quint64 size, bool image = false) {
    FileAttachment f;
    f.fileId = "f1";
    f.fileName = name;
    f.extension = FileAttachment::extensionOf(name);
    f.size = size;
    f.isImage = image;
    return f;
}

TEST(AttachmentView, ImageBoxesKeepTheirShape) {
    struct Case {
        std::optional<int> w, h;
        double boxW, boxH;
    };
    // Pictures are fitted into 300 by 250 with their ratio kept. 1000 x 200 is limited by width:
    // the scale is 0.3, giving 300 x 60. 600 x 900 is limited by height, giving about 166.67 x
    // 250. Unknown sizes or a zero height cannot give a ratio, so they take the full box.
    const Case kCases[] = {
        {1000, 200, 300, 60}, {600, 900, 250.0 * 600 / 900, 250}, {{}, {}, 300, 250}, {400, 0, 300, 250}};
    for (const Case& c : kCases) {
        const QSizeF box = attachmentImageBox(c.w, c.h);
        EXPECT_NEAR(box.width(), c.boxW, 0.01);
        EXPECT_NEAR(box.height(), c.boxH, 0.01);
    }
}

TEST(AttachmentView, VideoBoxesKeepTheirShape) {
    struct Case {
        std::optional<int> w, h;
        double boxW, boxH;
    };
    // The limits for video are 320 wide and 260 high. 1080 x 1920 is held by its height: 260 *
    // 1080 / 1920 = 146.25. A missing or zero dimension falls back to the 16:9 box of 320 x 180.
    const Case kCases[] = {{1920, 1080, 320, 180},
                           {1080, 1920, 146.25, 260},
                           {500, 500, 260, 260},
                           {{}, {}, 320, 180},
                           {640, 0, 320, 180}};
    for (const Case& c : kCases) {
        const QSizeF box = attachmentVideoBox(c.w, c.h);
        EXPECT_NEAR(box.width(), c.boxW, 0.01);
        EXPECT_NEAR(box.height(), c.boxH, 0.01);
    }
}

// The table pins the order in which the rules win. Expiry beats a transfer that still has seeders,
// a shared file without seeders is unavailable, and the image flag beats a video extension. After
// that the extension decides regardless of case, and an unknown or absent one gives a plain file.
TEST(AttachmentView, TheKindFollowsTheFileAndItsTransfer) {
    // The cases keep pointers to these two states, so both must outlive the table.
    FileTransferState unseeded{.fileId = "f1", .seeders = 0, .shareRootHash = QString("r")};
    FileTransferState seeded = unseeded;
    seeded.seeders = 2;
    FileAttachment expired = file("a.txt", 10);
    expired.expiredAt = 5;
    FileAttachment movImage = file("clip.mov", 10, true);
    struct Case {
        FileAttachment attachment;
        const FileTransferState* transfer;
        AttachmentKind kind;
    };
    const Case kCases[] = {
        {expired, &seeded, AttachmentKind::expired},
        {file("big.iso", 10), &unseeded, AttachmentKind::unavailable},
        {file("big.iso", 10), &seeded, AttachmentKind::file},
        {file("clip.mov", 10), nullptr, AttachmentKind::video},
        {movImage, nullptr, AttachmentKind::image},
        {file("song.OGG", 10), nullptr, AttachmentKind::audio},
        {file("Pack.TARVEX-PACK", 10), nullptr, AttachmentKind::stickerPack},
        {file("notes", 10), nullptr, AttachmentKind::file},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(attachmentViewOf(c.attachment, c.transfer).kind, c.kind)
            << c.attachment.fileName.toStdString();
}

TEST(AttachmentView, TheDetailLineAndDownloadOfferFollowTheTransfer) {
    QTemporaryDir dir;
    const QString onDisk = dir.filePath("report.pdf");
    QFile out(onDisk);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("%PDF-1.4");
    // Closing flushes the bytes, so the file is really there when the view looks at the path. The
    // temporary directory removes it when the test ends.
    out.close();

    const FileAttachment pdf = file("report.pdf", 2 * 1048576);
    AttachmentView idle = attachmentViewOf(pdf, nullptr);
    // Sizes count in units of 1024, so 2 * 1048576 bytes read as 2.0 MB. The name "notes" below
    // has no extension, and its line therefore ends after the size.
    EXPECT_EQ(idle.detailText(), "2.0 MB · .pdf");
    EXPECT_TRUE(idle.offersDownload());
    EXPECT_EQ(attachmentViewOf(file("notes", 512), nullptr).detailText(), "512 B");

    // With neither chunks nor bytes reported yet, there is nothing to count, so the line shows the
    // total alone and the download offer is withdrawn.
    FileTransferState running{.fileId = "f1", .size = 2 * 1048576, .isDownloading = true};
    AttachmentView waiting = attachmentViewOf(pdf, &running);
    EXPECT_EQ(waiting.detailText(), "Downloading... 2.0 MB");
    EXPECT_FALSE(waiting.offersDownload());
    running.totalChunks = 4;
    running.chunksReceived = 1;
    // One chunk of four is taken as a quarter of the size: 2 MB / 4 = 512 KB.
    EXPECT_EQ(attachmentViewOf(pdf, &running).detailText(), "512.0 KB / 2.0 MB");
    // Over a data channel the card counts the bytes themselves.
    running.receivedBytes = 1572864;
    // The byte count now wins over the chunk estimate, though one chunk of four is still recorded.
    // 1572864 is 1.5 * 1048576, and divided by 2097152 it gives the progress of 0.75.
    EXPECT_EQ(attachmentViewOf(pdf, &running).detailText(), "1.5 MB / 2.0 MB");
    EXPECT_DOUBLE_EQ(attachmentViewOf(pdf, &running).progress, 0.75);

    // Complete and on disk: nothing to fetch. Recorded complete but gone: the download comes back.
    FileTransferState done{.fileId = "f1", .isComplete = true, .diskPath = onDisk};
    EXPECT_FALSE(attachmentViewOf(pdf, &done).offersDownload());
    EXPECT_TRUE(attachmentViewOf(pdf, &done).opensMedia());
    // The completed flag stays set and just the path changes, so the renewed offer shows that the
    // file's presence on disk is looked up as well.
    done.diskPath = dir.filePath("gone.pdf");
    EXPECT_TRUE(attachmentViewOf(pdf, &done).offersDownload());
}

// A file that arrived looks finished: "Downloaded" and the Open and Show in folder buttons, inside
// the card, with room for their words; the card of a file still to fetch has neither.
TEST(AttachmentView, AFinishedFileShowsDoneWithOpenAndShowInFolder) {
    QTemporaryDir dir;
    const QString onDisk = dir.filePath("report.pdf");
    QFile out(onDisk);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    out.write("%PDF-1.4");
    out.close();
    const FileAttachment pdf = file("report.pdf", 2 * 1048576);
    const FileTransferState done{.fileId = "f1", .isComplete = true, .diskPath = onDisk};

    AttachmentView arrived = attachmentViewOf(pdf, &done);
    // The test sets this by hand, because attachmentViewOf leaves it off. It is what turns the
    // detail line into "Downloaded", as the unmodified view further down shows.
    arrived.received = true;
    EXPECT_TRUE(arrived.offersFileActions());
    EXPECT_EQ(arrived.detailText(), "Downloaded · 2.0 MB");
    // The button row adds its own height below the normal card, so a list that assumes
    // kFileCardHeight for finished files would cut the buttons off.
    EXPECT_EQ(arrived.box.height(), kFileCardHeight + kFileActionsHeight);
    const QRectF card(QPointF(0, 0), arrived.box);
    const FileCardActions actions = fileCardActions(card);
    // The button words are measured in caption type at size 11 and weight 600, so a longer text or
    // a larger font needs wider rectangles.
    const QFontMetricsF metrics(TarvexTypography::caption().withSize(11).withWeight(600).font());
    for (const auto& [rect, text] :
         {std::pair{actions.open, kOpenFileText}, std::pair{actions.showInFolder, kShowInFolderText}}) {
        EXPECT_TRUE(card.contains(rect)) << text.toStdString();
        EXPECT_GE(rect.width(), metrics.horizontalAdvance(text)) << text.toStdString();
        // The row may begin up to 8 pixels above the bottom of the normal card, but no higher.
        EXPECT_GE(rect.top(), kFileCardHeight - 8) << "under the detail line";
    }
    EXPECT_FALSE(actions.open.intersects(actions.showInFolder));
    // The sender's own copy offers the same buttons and keeps its plain detail line.
    EXPECT_EQ(attachmentViewOf(pdf, &done).detailText(), "2.0 MB · .pdf");

    const AttachmentView idle = attachmentViewOf(pdf, nullptr);
    EXPECT_FALSE(idle.offersFileActions());
    EXPECT_EQ(idle.box.height(), kFileCardHeight);
    // Pictures and other media open by their own tap.
    EXPECT_FALSE(attachmentViewOf(file("photo.png", 100, true), &done).offersFileActions());
}

TEST(AttachmentSaving, TheSuggestedNameIsCleanAndNamesTheRealType) {
    struct Case {
        const char* name;
        const char* real;
        const char* suggested;
    };
    // Separators, reserved characters, line breaks and leading dots are dropped, so a name cannot
    // lead to another folder or give a hidden file. If nothing is left, "file" stands in. A wrong
    // extension is replaced by the real one and a missing one is added, but "JPEG" already means
    // jpg and stays as typed.
    const Case kCases[] = {
        {"../../.bashrc", "", "bashrc"},
        {"a/b\\c:d*e?.txt", "", "abcde.txt"},
        {"photo.png", "jpg", "photo.jpg"},
        {"photo.JPEG", "jpg", "photo.JPEG"},
        {"invoice", "pdf", "invoice.pdf"},
        {"...", "", "file"},
        {"line\nbreak.png", "png", "linebreak.png"},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(saveDialogFileName(QString::fromUtf8(c.name), QString::fromUtf8(c.real)),
                  QString::fromUtf8(c.suggested))
            << c.name;
    // For pictures the real type comes first and is not listed twice. Other files offer their own
    // extension alone, in lower case.
    EXPECT_EQ(saveDialogExtensions(true, "png"), (QStringList{"png", "jpg", "jpeg", "webp", "gif"}));
    EXPECT_EQ(saveDialogExtensions(false, "PDF"), QStringList{"pdf"});
}

TEST(AttachmentSaving, TheRealTypeComesFromTheBytes) {
    QTemporaryDir dir;
    const QString path = dir.filePath("looks_like.png");
    // The explicit format overrides the suffix, which gives a JPEG file with a .png name. Its
    // detected type must follow the content.
    QImage(4, 4, QImage::Format_RGB32).save(path, "JPG");
    EXPECT_EQ(realExtensionOf(path), "jpg");
    const QString blob = dir.filePath("data.bin");
    QFile out(blob);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // These bytes match no recognised type, and the answer is then an empty string, not the "bin"
    // of the name.
    out.write(QByteArray(64, '\x07'));
    out.close();
    EXPECT_EQ(realExtensionOf(blob), "");
}

}  // namespace attachment_view_test
}  // namespace tarvex
