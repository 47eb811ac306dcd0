// The sticker pack card's texts, its one button and where a tap takes it, from the file's
// transfer and what the card learnt of the pack.

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "app/models/file_attachment.h"
#include "app/providers/media/file_transfer_notifier.h"
#include "qstring_printer.h"
#include "ui/chat/attachment_view.h"
#include "ui/chat/sticker_pack_card.h"

namespace tarvex {
namespace sticker_pack_card_test {

using Button = StickerPackCard::Button;

// The parameters are ordered for short calls and differ from the struct's order, where the count
// comes last. The author and its flag are separate, so a test can supply an author that must not
// be shown.
wire::StickerPackPreview pack(const std::string& name, std::uint32_t count, const std::string& author = {},
                              bool hasAuthor = false) {
    return wire::StickerPackPreview{name, author, hasAuthor, count};
}

TEST(StickerPackCard, TheTitleIsThePacksNameElseTheFileNameWithoutItsEnding) {
    struct Case {
        const char* fileName;
        std::optional<wire::StickerPackPreview> preview;
        const char* title;
    };
    // The ending is matched in any letter case and removed once, so a doubled ending leaves one
    // behind. A pack name is trimmed first, and one made of spaces alone falls back to the file
    // name.
    const Case kCases[] = {
        {"Cats.TARVEX-PACK", std::nullopt, "Cats"},
        {"cats.tarvex-pack.tarvex-pack", std::nullopt, "cats.tarvex-pack"},
        {"Cats.tarvex-pack", pack("  Office cats  ", 3), "Office cats"},
        {"Cats.tarvex-pack", pack("   ", 3), "Cats"},
    };
    for (const Case& c : kCases) {
        const StickerPackCard card{.fileName = c.fileName, .state = {.preview = c.preview}};
        EXPECT_EQ(card.title(), c.title) << c.fileName;
    }
    EXPECT_TRUE(isStickerPackFile("Cats.Tarvex-Pack"));
    // The ending has to be the last one in the name, so an archive around a pack is not a pack.
    EXPECT_FALSE(isStickerPackFile("cats.tarvex-pack.zip"));
}

TEST(StickerPackCard, TheSubtitleFollowsTheDownloadTheReadingAndThePack) {
    // 58 letters and the six of "xyz789" make an id of 64 characters, of which the subtitle shows
    // only the last six. The five letters of "alice" are shown whole.
    const std::string longId(58, 'a');
    struct Case {
        std::optional<QString> path;
        bool downloading;
        double progress;
        StickerPackCardState state;
        QString subtitle;
    };
    // A progress of 0.004 would round to 0 %, and then no number is shown, while 1.7 is capped at
    // 100 %. A path without a preview means the pack is still being read. An author appears only
    // when the flag is set, and an error text wins over a preview that is also present.
    const Case kCases[] = {
        {std::nullopt, false, 0, {}, "Sticker pack"},
        {std::nullopt, true, 0.004, {}, "Downloading…"},
        {std::nullopt, true, 0.5, {}, "Downloading… 50%"},
        {std::nullopt, true, 1.7, {}, "Downloading… 100%"},
        {"/tmp/p", false, 1, {}, "Reading pack…"},
        {"/tmp/p", false, 1, {.preview = pack("P", 1)}, "1 sticker"},
        {"/tmp/p", false, 1, {.preview = pack("P", 0)}, "0 stickers"},
        {"/tmp/p", false, 1, {.preview = pack("P", 4, "alice", false)}, "4 stickers"},
        {"/tmp/p", false, 1, {.preview = pack("P", 4, "alice", true)}, "4 stickers · by …alice"},
        {"/tmp/p", false, 1, {.preview = pack("P", 2, longId + "xyz789", true)}, "2 stickers · by …xyz789"},
        {"/tmp/p",
         false,
         1,
         {.preview = pack("P", 2), .errorText = "not a valid sticker pack file"},
         "not a valid sticker pack file"},
    };
    for (const Case& c : kCases) {
        const StickerPackCard card{.localPath = c.path,
                                   .fileName = "P.tarvex-pack",
                                   .downloading = c.downloading,
                                   .progress = c.progress,
                                   .state = c.state};
        EXPECT_EQ(card.subtitle(), c.subtitle);
        // The error styling depends on the error text alone, whatever else the state holds.
        EXPECT_EQ(card.subtitleIsError(), c.state.errorText.has_value()) << c.subtitle.toStdString();
    }
}

TEST(StickerPackCard, OneButtonFetchesTheFileOrAddsThePack) {
    struct Case {
        std::optional<QString> path;
        bool downloading;
        StickerPackCardState state;
        Button button;
        const char* label;
        const char* tip;
    };
    // One tip serves the add, adding and added buttons, so only their labels differ.
    const char* kAddTip = "Add this sticker pack to your stickers";
    // Without a path the button offers the download and disappears while that runs. With a path it
    // goes from add through adding to added, and an error removes it because there is no pack to
    // add.
    const Case kCases[] = {
        {std::nullopt, false, {}, Button::download, "Download pack", "Download this sticker pack"},
        {std::nullopt, true, {}, Button::none, "", ""},
        {"/tmp/p", false, {}, Button::add, "Add to my stickers", kAddTip},
        {"/tmp/p", false, {.adding = true}, Button::adding, "Adding…", kAddTip},
        {"/tmp/p", false, {.adding = false, .added = true}, Button::added, "Added", kAddTip},
        {"/tmp/p", false, {.errorText = "bad"}, Button::none, "", ""},
    };
    for (const Case& c : kCases) {
        const StickerPackCard card{.localPath = c.path, .downloading = c.downloading, .state = c.state};
        EXPECT_EQ(card.button(), c.button) << c.label;
        // The button none maps to an empty label and an empty tip, which the table compares as
        // well.
        EXPECT_EQ(stickerPackButtonLabel(card.button()), c.label);
        EXPECT_EQ(stickerPackButtonToolTip(card.button()), c.tip);
    }
}

// The card from a real attachment: the path counts only once the file is complete and on disk,
// the card is shorter without its button, and only the button takes a tap.
TEST(StickerPackCard, TheAttachmentGivesTheCardItsPathAndTheButtonItsTaps) {
    // Removes the directory and the file in it when the test ends.
    QTemporaryDir dir;
    const QString path = dir.filePath("Cats.tarvex-pack");
    QFile out(path);
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // The length counts seven letters and one control byte.
    out.write("TVXPACK\x01", 8);
    // Closing flushes the buffered bytes, so the file has its content on disk before an attachment
    // points to it.
    out.close();
    FileAttachment file;
    file.fileId = "f1";
    file.fileName = "Cats.tarvex-pack";
    file.extension = "tarvex-pack";
    file.size = 2048;

    // The transfer already names its disk path although only 2 of 4 chunks have arrived. The card
    // must ignore that path and report 2 / 4 as 50 %.
    FileTransferState running{.fileId = "f1",
                              .size = 2048,
                              .totalChunks = 4,
                              .chunksReceived = 2,
                              .isDownloading = true,
                              .diskPath = path};
    const AttachmentView downloading = attachmentViewOf(file, &running);
    EXPECT_EQ(downloading.kind, AttachmentKind::stickerPack);
    EXPECT_FALSE(StickerPackCard::of(downloading).localPath);
    EXPECT_EQ(StickerPackCard::of(downloading).subtitle(), "Downloading… 50%");

    file.isComplete = true;
    file.diskPath = path;
    // No transfer is passed now, so the path has to come from the finished attachment itself.
    AttachmentView done = attachmentViewOf(file, nullptr);
    EXPECT_EQ(StickerPackCard::of(done).localPath, path);
    EXPECT_GT(done.box.height(), downloading.box.height());
    EXPECT_EQ(done.box.width(), kFileCardWidth);

    // The box is placed at the origin, so the centres taken from this geometry are positions
    // within the card, as the tap check expects them.
    const StickerPackCardGeometry g = stickerPackCardGeometry(QRectF(QPointF(0, 0), done.box), true);
    EXPECT_TRUE(stickerPackButtonAt(done, g.button.center()));
    EXPECT_FALSE(stickerPackButtonAt(done, g.title.center()));
    // The same point that hits the button of the finished card does nothing while downloading,
    // since that card has no button.
    EXPECT_FALSE(stickerPackButtonAt(downloading, g.button.center()));
    EXPECT_LE(g.button.bottom(), done.box.height());
}

}  // namespace sticker_pack_card_test
}  // namespace tarvex
