// A sticker pack file in a direct pane over the real holders and a core served from memory: the
// card offers the download, follows the transfer, reads the pack once the file is here and adds
// it to the user's stickers from its button; a pack the core cannot read says why and offers
// nothing, and an import that fails or adds nothing leaves the card ready for another try.

#include <gtest/gtest.h>

#include <qcoro/qcorotimer.h>

#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <map>

#include "app/providers/app_state.h"
#include "messaging_core_fake.h"
#include "qstring_printer.h"
#include "theme/tarvex_theme.h"
#include "ui/chat/message_bubble_delegate.h"
#include "ui/chat/panes/chat_pane.h"
#include "ui/chat/panes/history_list_view.h"
#include "ui/chat/panes/history_row_delegate.h"
#include "ui/chat/panes/sticker_pack_cards.h"
#include "ui/components/tarvex_toast.h"
#include "wait_for.h"

namespace tarvex {
namespace sticker_pack_card_test {

using testing::waitUntil;

// Takes a sticker pack card from download to import by changing what a fake core holds and then
// checking what the pane shows. The fixture writes a pack file, stores a message that names it,
// and opens a pane on that conversation. Messages go in before show(), which waits for a row to
// appear, and a pack's reading goes in before its file counts as complete. The core answers
// through coroutines, so the tests poll with waitUntil instead of checking straight after a call.
constexpr char kPeer[] = "peer-p";

// Files, pack readings and imports by path; every call recorded.
class PackCore : public testing::MessagingCoreFake {
  public:
    // Keyed by file id, while packs is keyed by the exact path on disk.
    std::map<std::string, wire::StoredFileInfo> files;
    std::map<std::string, wire::StickerPackPreview> packs;  // a path missing here is refused
    // read holds bare paths, imported holds "path|secondText" and requested holds "fileId peerId",
    // so one string comparison checks every argument recorded.
    std::vector<std::string> read, imported, requested;
    // Copied together with the error and the delay when an import is called, so a change made
    // afterwards affects only the next import.
    std::optional<wire::StickerPackImportResult> importResult;  // none: the import fails
    std::string importError;
    int importDelayMs = 0;
    int personalReads = 0;

    ApiResult<wire::ops::GetFileMetadata> coreApiStorageGetFileMetadata(
        wire::ops::GetFileMetadata::Args a) override {
        const auto it = files.find(a.fileId);
        return
            [](std::optional<wire::StoredFileInfo> info) -> QCoro::Task<std::optional<wire::StoredFileInfo>> {
                co_return info;
            }(it == files.end() ? std::nullopt : std::optional(it->second));
    }
    ApiResult<wire::ops::RequestFileFromPeer> coreApiNetworkRequestFileFromPeer(
        wire::ops::RequestFileFromPeer::Args a) override {
        // Only the request is recorded and no transfer starts; the test reports progress and
        // completion itself.
        requested.push_back(a.fileId + " " + a.peerId);
        return []() -> QCoro::Task<wire::Unit> { co_return wire::Unit{}; }();
    }
    ApiResult<wire::ops::PreviewStickerPack> coreApiStickersPreviewStickerPack(
        wire::ops::PreviewStickerPack::Args a) override {
        read.push_back(a.path);
        const auto it = packs.find(a.path);
        return [](std::optional<wire::StickerPackPreview> pack) -> QCoro::Task<wire::StickerPackPreview> {
            // Thrown inside the coroutine, so the refusal reaches whoever awaits the task and not
            // the code that makes the call.
            if (!pack) throw CoreError("Exception: not a valid sticker pack file");
            co_return *pack;
        }(it == packs.end() ? std::nullopt : std::optional(it->second));
    }
    ApiResult<wire::ops::ImportStickerPack> coreApiStickersImportStickerPack(
        wire::ops::ImportStickerPack::Args a) override {
        imported.push_back(a.path + "|" + a.secondText);
        // The values are passed as parameters because a coroutine keeps its parameters in its own
        // frame. Captures would live in this temporary lambda, which is gone by the time the sleep
        // ends.
        return [](std::optional<wire::StickerPackImportResult> result, std::string error,
                  int delayMs) -> QCoro::Task<wire::StickerPackImportResult> {
            if (delayMs > 0) co_await QCoro::sleepFor(std::chrono::milliseconds(delayMs));
            if (!result) throw CoreError(error);
            co_return *result;
        }(importResult, importError, importDelayMs);
    }
    ApiResult<wire::ops::ListPersonalStickers> coreApiStickersListPersonalStickers(
        wire::ops::ListPersonalStickers::Args) override {
        // Counted so a test can tell that the user's stickers were loaded again; the list itself
        // stays empty.
        ++personalReads;
        return []() -> QCoro::Task<wire::List<wire::PersonalSticker>> { co_return {}; }();
    }
};

class PackCardTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TarvexTheme::setApplicationTheme(TarvexTheme::dark());
        core = &testing::FakeCoreApi::install<PackCore>();
        window.resize(600, 500);
    }
    // The current toast is reached through a static call, so one left behind could be read by the
    // next test. Deleting null does nothing.
    void TearDown() override { delete TarvexToast::current(); }

    // A pack file on disk and its stored message; complete files carry their path.
    QString addPackMessage(const std::string& fileId, const QString& name, bool complete) {
        const QString path = dir.filePath(name);
        QFile out(path);
        EXPECT_TRUE(out.open(QIODevice::WriteOnly));
        // The fake core answers by path and never opens the file, so these eight bytes need not
        // form a readable pack.
        out.write("TVXPACK\x01");
        out.close();
        wire::StoredFileInfo info{};
        info.fileId = fileId;
        info.fileName = name.toStdString();
        info.extension = "tarvex-pack";
        info.sizeBytes = 2048;
        info.totalChunks = 4;
        info.contextType = "dm";
        info.contextId = kPeer;
        // An incomplete file keeps zero chunks and no path in its record, although the file is
        // already on disk. That lets a test hand over the returned path later, as if the transfer
        // had just ended.
        if (complete) {
            info.chunksReceived = 4;
            info.completedAt = 1'700'000'000'000LL;
            info.diskPath = path.toStdString();
        }
        core->files[fileId] = info;
        wire::StoredMessage m = testing::storedMessage(kPeer, "m-" + fileId, 1'700'000'000'000LL, false);
        // The size is read before the message is appended, so ids run 1, 2, 3 within the
        // conversation.
        m.id = std::int64_t(core->stored[kPeer].size() + 1);
        m.text = "[file:" + fileId + "]";
        m.fileId = fileId;
        core->stored[kPeer].push_back(m);
        return path;
    }
    void show() {
        pane = new ChatPane(app, kPeer, 0, &window);
        pane->resize(window.size());
        window.show();
        // An ASSERT in a helper returns from the helper alone, which is why callers wrap show() in
        // ASSERT_NO_FATAL_FAILURE.
        ASSERT_TRUE(waitUntil([&] { return pane->historyLoaded() && pane->model().rowCount() > 0; }));
    }
    int rowOf(const std::string& fileId) const {
        for (int row = 0; row < pane->model().rowCount(); ++row) {
            const auto& file = pane->model().messageAt(row).attachment;
            if (file && file->fileId == QString::fromStdString(fileId)) return row;
        }
        return -1;
    }
    // Built anew from the row on each call, so a polling lambda sees the latest state. It returns
    // a value, which rules out ASSERT; a missing view is recorded as a failure and gives a default
    // card. Call it only once the row exists.
    StickerPackCard card(const std::string& fileId) const {
        const std::optional<AttachmentView> view = pane->rowContent(rowOf(fileId)).attachment;
        EXPECT_TRUE(view && view->kind == AttachmentKind::stickerPack);
        return view ? StickerPackCard::of(*view) : StickerPackCard{};
    }
    // Clicks the card's button where the list paints it.
    void clickButton(const std::string& fileId) {
        const int row = rowOf(fileId);
        HistoryListView* list = pane->listView();
        // The row is brought into view first, because the box and the click are both in viewport
        // coordinates.
        list->scrollTo(pane->model().index(row));
        auto* rows = static_cast<HistoryRowDelegate*>(list->itemDelegate());
        const QRectF box = rows->bubbles()->attachmentBoxAt(pane->model().index(row));
        ASSERT_FALSE(box.isEmpty());
        const QRectF button = stickerPackCardGeometry(box, true).button;
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, button.center().toPoint());
    }
    QString toastText() const {
        QWidget* toast = TarvexToast::current();
        return toast ? toast->accessibleName() : QString();
    }

    QTemporaryDir dir;
    PackCore* core = nullptr;
    AppState app;
    // Declared after app and so destroyed before it, taking the child pane along while the
    // AppState passed to that pane still exists.
    QWidget window;
    ChatPane* pane = nullptr;
};

// Not here yet: "Download pack" asks the sender for it; the card follows the transfer, reads the
// pack once the file is complete and adds it from its button, once.
TEST_F(PackCardTest, APackIsFetchedReadAndAddedFromItsCard) {
    const QString path = addPackMessage("f1", "Office cats.TARVEX-PACK", false);
    ASSERT_NO_FATAL_FAILURE(show());
    // Before the pack has been read the title comes from the file name, with the extension removed
    // even in capitals.
    EXPECT_EQ(card("f1").title(), "Office cats");
    EXPECT_EQ(card("f1").subtitle(), "Sticker pack");
    ASSERT_EQ(card("f1").button(), StickerPackCard::Button::download);
    clickButton("f1");
    ASSERT_TRUE(waitUntil([&] { return core->requested.size() == 1; }));
    EXPECT_EQ(core->requested[0], "f1 peer-p");

    // Two of four chunks give the 50% expected below. Until the file is complete the card has no
    // button and the core is not asked to read anything.
    app.fileTransferProvider().onFileProgress("f1", 2, 4);
    ASSERT_TRUE(waitUntil([&] { return card("f1").subtitle() == "Downloading… 50%"; }));
    EXPECT_EQ(card("f1").button(), StickerPackCard::Button::none);
    EXPECT_TRUE(core->read.empty());

    const std::string author = "12D3KooWAbCdEfGhIjKlMnOpQrStUvWxYz0123456789abcdefXY7fQ2";
    // Must be in place before onFileCompleted, since completion sets off the reading and a path
    // without an entry is refused.
    core->packs[path.toStdString()] = wire::StickerPackPreview{"Office cats", author, true, 3};
    app.fileTransferProvider().onFileCompleted("f1", path);
    ASSERT_TRUE(waitUntil([&] { return card("f1").state.preview.has_value(); }));
    EXPECT_EQ(core->read, std::vector<std::string>{path.toStdString()});
    // Only the last six characters of the author's id are shown.
    EXPECT_EQ(card("f1").subtitle(), "3 stickers · by …XY7fQ2");
    ASSERT_EQ(card("f1").button(), StickerPackCard::Button::add);

    // Two added and one already present account for the three stickers in the preview, and the
    // toast names both numbers.
    core->importResult = wire::StickerPackImportResult{"Office cats", 2, 1, 0};
    // Taken before the click, because the stickers may have been loaded earlier; only a rise above
    // this count proves a reload.
    const int readsBefore = core->personalReads;
    clickButton("f1");
    ASSERT_TRUE(waitUntil([&] { return card("f1").button() == StickerPackCard::Button::added; }));
    EXPECT_EQ(core->imported, std::vector<std::string>{path.toStdString() + "|"});
    EXPECT_EQ(toastText(), "Added 2 to “Office cats” · 1 already there");
    EXPECT_TRUE(waitUntil([&] { return core->personalReads > readsBefore; }));
    // Added stays added: a second press imports nothing.
    clickButton("f1");
    // Something that must not happen cannot be polled for, so a short fixed wait gives an unwanted
    // import time to show up.
    QTest::qWait(50);
    EXPECT_EQ(core->imported.size(), 1u);
}

// The core's reason replaces the count (without its "Exception: ") and no button is offered.
TEST_F(PackCardTest, APackTheCoreCannotReadSaysWhyAndOffersNothing) {
    addPackMessage("f2", "broken.tarvex-pack", true);
    ASSERT_NO_FATAL_FAILURE(show());
    ASSERT_TRUE(waitUntil([&] { return card("f2").state.errorText.has_value(); }));
    EXPECT_EQ(card("f2").subtitle(), "not a valid sticker pack file");
    EXPECT_TRUE(card("f2").subtitleIsError());
    EXPECT_EQ(card("f2").title(), "broken");
    EXPECT_EQ(card("f2").button(), StickerPackCard::Button::none);
    const AttachmentView view = *pane->rowContent(rowOf("f2")).attachment;
    // Without a button the box takes the smaller layout's size, so the row keeps no space for one.
    EXPECT_EQ(view.box, stickerPackCardSize(false));
    // Calls the click handler directly, as there is no button to aim at; the handler itself must
    // refuse.
    pane->onAttachmentClicked(rowOf("f2"));
    QTest::qWait(50);
    EXPECT_TRUE(core->imported.empty());
}

// A failed import and one that adds nothing leave "Add to my stickers"; stickers all present
// already end in "Added".
TEST_F(PackCardTest, AnImportThatFailsOrAddsNothingCanBeTriedAgain) {
    const QString path = addPackMessage("f3", "party.tarvex-pack", true);
    core->packs[path.toStdString()] = wire::StickerPackPreview{"Party", "", false, 1};
    ASSERT_NO_FATAL_FAILURE(show());
    ASSERT_TRUE(waitUntil([&] { return card("f3").state.preview.has_value(); }));
    // One sticker takes the singular, and an empty author drops the "by" part.
    EXPECT_EQ(card("f3").subtitle(), "1 sticker");
    struct Case {
        std::optional<wire::StickerPackImportResult> result;
        std::string error;
        QString toast;
        StickerPackCard::Button after;
    };
    // The cases run in turn on the same card. The one ending in "added" comes last, because after
    // it the card no longer imports.
    const Case kCases[] = {
        {std::nullopt, "Exception: the sticker store is full", "the sticker store is full",
         StickerPackCard::Button::add},
        {wire::StickerPackImportResult{"Party", 0, 0, 2},
         {},
         "Nothing could be added from that pack",
         StickerPackCard::Button::add},
        {wire::StickerPackImportResult{"Party", 0, 1, 0},
         {},
         "Already in “Party”",
         StickerPackCard::Button::added},
    };
    std::size_t imports = 0;
    for (const Case& c : kCases) {
        // Removes the previous case's toast so the wait below can only be met by a new one.
        delete TarvexToast::current();
        core->importResult = c.result;
        core->importError = c.error;
        pane->onAttachmentClicked(rowOf("f3"));
        ASSERT_TRUE(waitUntil([&] { return toastText() == c.toast; })) << c.toast.toStdString();
        EXPECT_EQ(core->imported.size(), ++imports);
        EXPECT_EQ(card("f3").button(), c.after) << c.toast.toStdString();
    }
}

// The pane closes while the import runs: the stickers still reload, and no toast is shown.
TEST_F(PackCardTest, AnImportOutlivingItsPaneStillReloadsTheStickers) {
    const QString path = addPackMessage("f4", "late.tarvex-pack", true);
    core->packs[path.toStdString()] = wire::StickerPackPreview{"Late", "", false, 2};
    ASSERT_NO_FATAL_FAILURE(show());
    ASSERT_TRUE(waitUntil([&] { return card("f4").button() == StickerPackCard::Button::add; }));
    core->importResult = wire::StickerPackImportResult{"Late", 2, 0, 0};
    // Keeps the import suspended long enough for the pane to be deleted in the middle of it.
    core->importDelayMs = 50;
    const int readsBefore = core->personalReads;
    pane->onAttachmentClicked(rowOf("f4"));
    // The core must have received the import before the pane goes, or there would be nothing left
    // running to outlive it.
    ASSERT_TRUE(waitUntil([&] { return core->imported.size() == 1; }));
    delete pane;
    pane = nullptr;
    // Waiting for the reload also shows that the import has finished, which gives the toast check
    // after it a meaning.
    EXPECT_TRUE(waitUntil([&] { return core->personalReads > readsBefore; }));
    EXPECT_EQ(TarvexToast::current(), nullptr);
}

}  // namespace sticker_pack_card_test
}  // namespace tarvex
