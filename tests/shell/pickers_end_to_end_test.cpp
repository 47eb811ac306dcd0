// Emoji and stickers between two installations on loopback: this process runs A (the whole
// application offscreen) and starts B as a child (the bridge is one per process). A picks an
// emoji in the composer's emoji picker and sends it; in the sticker picker A makes a pack,
// uploads a sticker into it, sends it, saves the pack to a file and shares it to the chat. B
// receives the messages, fetches the sticker's picture from A and decodes it, and adds A's pack
// from the pack card in its conversation; a hostile pack file chosen in A's picker is refused
// with the core's reason and adds nothing.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "bridge/api/emotes.h"
#include "bridge/api/identity.h"
#include "bridge/api/network.h"
#include "bridge/api/stickers.h"
#include "free_udp_port.h"
#include "note_file.h"
#include "picker_steps.h"
#include "qstring_printer.h"
#include "running_shell.h"
#include "shell/frame/main_pane.h"
#include "shell/tarvex_shell.h"
#include "ui/chat/composer/chat_composer.h"
#include "ui/chat/panes/chat_pane.h"
#include "ui/chat/pickers/emoji_grid_view.h"
#include "ui/chat/text/message_tokens.h"
#include "ui/chat/pickers/emoji_picker.h"
#include "ui/chat/pickers/emote_upload.h"
#include "ui/chat/pickers/picker_popup.h"
#include "ui/chat/pickers/sticker_picker.h"
#include "ui/components/animated_frame_cache.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_pressable.h"
#include "ui/components/tarvex_toast.h"

namespace tarvex {
namespace pickers_end_to_end_test {

using testing::awaitTask;
using testing::openPicker;
using testing::pngPicture;
using testing::readNote;
using testing::RunningShell;
using testing::waitUntil;
using testing::writeNote;

constexpr char kRootVariable[] = "TARVEX_PICKERS_E2E_ROOT";

QString prepareInstallation(const QString& folder, quint16 port, const QString& bootstrap) {
    testing::useDataDir(folder);
    const auto identity = awaitTask(api::loadOrCreateIdentity());
    awaitTask(api::saveSetting("node_port", std::to_string(port)));
    awaitTask(api::saveSetting("node_bind_address", "127.0.0.1"));
    awaitTask(api::saveSetting("node_lan_discovery", "false"));
    awaitTask(api::saveSetting("node_bootstrap", bootstrap.toStdString()));
    return QString::fromStdString(identity.peerId);
}

std::optional<QString> messageFrom(AppState& app, const QString& peerId, const QString& prefix) {
    for (const ChatMessage& m : app.chatProvider().state().messages(peerId))
        if (m.text.startsWith(prefix)) return m.text;
    return std::nullopt;
}

TEST(PickersEndToEnd, AnEmojiAndAStickerReachTheOtherSideAndAPackTravels) {
    if (qEnvironmentVariableIsSet(kRootVariable)) GTEST_SKIP() << "the other installation runs the peer case";
    QTemporaryDir root;
    const quint16 port = testing::freeUdpPort();
    const QString aId = prepareInstallation(root.filePath("a"), port, QString());
    RunningShell shell;
    ASSERT_TRUE(waitUntil([&] { return shell.settled(); }, 30000));
    writeNote(root.filePath("a.txt"), {aId, QString::number(port)});
    QProcess peer;
    testing::startOtherInstallation(peer, kRootVariable, root.path(), "PickersEndToEnd.ThePeerInstallation");
    ASSERT_TRUE(peer.waitForStarted());
    ASSERT_TRUE(waitUntil(
        [&] { return QFile::exists(root.filePath("b.txt")) || peer.state() == QProcess::NotRunning; },
        90000));
    ASSERT_EQ(peer.state(), QProcess::Running);
    const QString bId = readNote(root.filePath("b.txt")).value(0);

    shell.state.selectedPeerProvider().set(bId);
    MainPane* pane = shell.app->shell()->mainPane();
    ASSERT_TRUE(waitUntil([&] { return pane->content() && pane->content()->findChild<ChatComposer*>(); }));
    auto* composer = pane->content()->findChild<ChatComposer*>();

    // The emoji button's picker: the first emoji of the catalogue goes into the field and out.
    auto* emoji = openPicker<EmojiPickerBody>(composer->emojiButton());
    ASSERT_TRUE(emoji);
    ASSERT_TRUE(testing::tapCell(emoji->grid(EmojiPickerBody::Tab::emoji), 1, 0));
    ASSERT_FALSE(composer->text().isEmpty());
    const QString picked = composer->text();
    QTest::keyClick(composer->editor(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return composer->text().isEmpty(); }, 20000));

    // The sticker button's picker: a new pack, a sticker uploaded into it, sent at once.
    setImageFilePicker(
        [](QWidget*, const QString&) { return std::optional<QByteArray>(pngPicture(QColor(220, 40, 90))); });
    auto* stickers = openPicker<StickerPickerBody>(composer->stickerButton());
    ASSERT_TRUE(stickers);
    // No GIF service comes with the program: the catalogue's tab says how to name one and offers
    // no retry.
    stickers->selectTab(StickerPickerBody::Tab::klipy);
    EXPECT_TRUE(waitUntil([&] {
        return stickers->grid(StickerPickerBody::Tab::klipy)->emptyText() ==
               "Sticker search is off: add your own KLIPY API key or a GIF proxy in Settings > Network";
    }));
    if (auto* retry = stickers->findChild<TarvexButton*>("retryStickers")) {
        EXPECT_FALSE(retry->isVisible());
    }
    stickers->selectTab(StickerPickerBody::Tab::mine);
    awaitTask(stickers->submitPackName(std::nullopt, "Party"));
    ASSERT_EQ(stickers->selectedPack(), QString("Party"));
    QTest::mouseClick(stickers->findChild<TarvexButton*>("uploadSticker"), Qt::LeftButton);
    EmojiGridView* mine = stickers->grid(StickerPickerBody::Tab::mine);
    ASSERT_TRUE(waitUntil([&] { return mine->items().size() == 1; }, 20000));
    ASSERT_TRUE(testing::tapCell(mine, 0, 0));
    ASSERT_TRUE(waitUntil([&] { return messageFrom(shell.state, bId, "[a:s:").has_value(); }, 20000));

    // Saved to a file for B; a hostile file chosen in "Add pack" is refused with the reason.
    const QString packPath = root.filePath("party.tarvex-pack");
    QFile hostile(root.filePath("hostile.tarvex-pack"));
    ASSERT_TRUE(hostile.open(QIODevice::WriteOnly));
    // A manifest that claims a sticker of 4 GB and names a path outside any folder.
    const QByteArray manifest =
        R"({"name":"../../evil","stickers":[{"pack":"../../evil","hash":")" + QByteArray(64, 'a') +
        R"(","label":"x","animated":false,"width":1,"height":1,"source":"upload","size":4294967295}]})";
    QByteArray header("TVXPACK\x01", 8);
    const quint32 length = quint32(manifest.size());
    header.append(reinterpret_cast<const char*>(&length), 4);
    hostile.write(header + manifest);
    hostile.close();
    QString nextPath = packPath;
    setFilePathPicker(
        [&](QWidget*, const QString&, const QString&, bool, const QString&) { return nextPath; });
    awaitTask(stickers->exportPack("Party"));
    ASSERT_TRUE(QFile::exists(packPath));

    nextPath = hostile.fileName();
    QTest::mouseClick(stickers->findChild<TarvexButton*>("importPack"), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] {
        QWidget* toast = TarvexToast::current();
        return toast && toast->accessibleName().contains("not a valid sticker pack file");
    }));
    EXPECT_EQ(stickers->visiblePacks(), QStringList{"Party"});

    // "Share to this chat" sends the pack to B as a file message; B adds it from its card.
    awaitTask(stickers->sharePackToChat("Party"));
    writeNote(root.filePath("a-sent.txt"), {picked, packPath});

    ASSERT_TRUE(waitUntil([&] { return peer.state() == QProcess::NotRunning; }, 120000));
    EXPECT_EQ(peer.exitCode(), 0) << "B failed a step";
    setImageFilePicker({});
    setFilePathPicker({});
}

// Installation B, run by the case above in a child process.
TEST(PickersEndToEnd, ThePeerInstallation) {
    const QString rootPath = qEnvironmentVariable(kRootVariable);
    if (rootPath.isEmpty()) GTEST_SKIP() << "run by AnEmojiAndAStickerReachTheOtherSideAndAPackTravels";
    const QDir root(rootPath);
    const QStringList a = readNote(root.filePath("a.txt"));
    ASSERT_EQ(a.size(), 2);
    const QString aId = a[0];
    const QString bId = prepareInstallation(root.filePath("b"), testing::freeUdpPort(), "127.0.0.1:" + a[1]);
    RunningShell shell;
    ASSERT_TRUE(waitUntil([&] { return shell.settled(); }, 30000));
    writeNote(root.filePath("b.txt"), {bId});

    ASSERT_TRUE(waitUntil([&] { return QFile::exists(root.filePath("a-sent.txt")); }, 90000));
    const QStringList sent = readNote(root.filePath("a-sent.txt"));
    ASSERT_EQ(sent.size(), 2);
    ASSERT_TRUE(waitUntil([&] { return messageFrom(shell.state, aId, sent[0]).has_value(); }, 60000));
    ASSERT_TRUE(waitUntil([&] { return messageFrom(shell.state, aId, "[a:s:").has_value(); }, 60000));
    const auto token = parseAssetToken(*messageFrom(shell.state, aId, "[a:s:"));
    ASSERT_TRUE(token);

    // The picture comes from A the way a message body asks for it, and decodes.
    requestAssetOnce(token->hash, "sticker", aId);
    std::optional<wire::Bytes> bytes;
    ASSERT_TRUE(waitUntil(
        [&] {
            bytes = awaitTask(api::getEmoteBytes(token->hash.toStdString()));
            return bytes && !bytes->empty();
        },
        60000));
    const QByteArray picture(reinterpret_cast<const char*>(bytes->data()), qsizetype(bytes->size()));
    const SharedFrames frames = AnimatedFrameCache::decodeNow(picture, QSize(160, 160), false);
    ASSERT_TRUE(frames && !frames->frames.isEmpty());

    // The shared pack arrives as a file; its card in the conversation reads it and adds it.
    shell.state.selectedPeerProvider().set(aId);
    MainPane* main = shell.app->shell()->mainPane();
    ChatPane* pane = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        pane = main->content() ? main->content()->findChild<ChatPane*>() : nullptr;
        return pane != nullptr;
    }));
    const auto packRow = [&] {
        for (int row = 0; row < pane->model().rowCount(); ++row) {
            const auto& view = pane->rowContent(row).attachment;
            if (view && view->kind == AttachmentKind::stickerPack) return row;
        }
        return -1;
    };
    const auto card = [&] { return StickerPackCard::of(*pane->rowContent(packRow()).attachment); };
    ASSERT_TRUE(waitUntil([&] { return packRow() >= 0; }, 60000));
    // A file the core did not fetch by itself is fetched from the card.
    if (card().button() == StickerPackCard::Button::download) pane->onAttachmentClicked(packRow());
    ASSERT_TRUE(waitUntil([&] { return packRow() >= 0 && card().state.preview.has_value(); }, 60000));
    EXPECT_EQ(card().title(), "Party");
    EXPECT_EQ(card().subtitle(), "1 sticker · by …" + aId.right(6));
    ASSERT_EQ(card().button(), StickerPackCard::Button::add);
    pane->onAttachmentClicked(packRow());
    ASSERT_TRUE(waitUntil([&] { return card().button() == StickerPackCard::Button::added; }, 20000));
    QWidget* toast = TarvexToast::current();
    ASSERT_TRUE(toast);
    EXPECT_EQ(toast->accessibleName(), "Added 1 to “Party”");
    const auto mine = awaitTask(api::listPersonalStickers()).items();
    ASSERT_EQ(mine.size(), 1u);
    EXPECT_EQ(mine[0].pack, "Party");
}

}  // namespace pickers_end_to_end_test
}  // namespace tarvex
