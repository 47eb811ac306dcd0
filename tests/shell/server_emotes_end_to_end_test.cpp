// A server's emotes and stickers between two installations on loopback: this process runs the
// owner (the whole application offscreen) and starts the member as a child (the bridge is one
// per process). The owner adds an emote and an animated sticker in the server settings' Emotes
// tab; the member's pickers list both, its core fetches the pictures from the owner, and it sends
// the emote by its shortcode and the sticker from the sticker picker's Server tab into the
// channel. The owner's message bodies draw the sticker animated.

#include <gtest/gtest.h>

#include <QBuffer>
#include <cstdlib>
#include <QDir>
#include <QFile>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "bridge/api/crdt.h"
#include "bridge/api/emotes.h"
#include "bridge/api/stickers.h"
#include "free_udp_port.h"
#include "note_file.h"
#include "on_screen.h"
#include "picker_steps.h"
#include "qstring_printer.h"
#include "running_shell.h"
#include "shell/frame/main_pane.h"
#include "ui/chat/chat_media_frames.h"
#include "ui/chat/composer/chat_composer.h"
#include "ui/chat/panes/conversation_pane.h"
#include "ui/chat/pickers/emoji_grid_view.h"
#include "ui/chat/pickers/emoji_picker.h"
#include "ui/chat/pickers/emote_autocomplete.h"
#include "ui/chat/pickers/picker_chip.h"
#include "ui/chat/pickers/picker_popup.h"
#include "ui/chat/pickers/sticker_picker.h"
#include "ui/components/image_file_picker.h"
#include "ui/components/tarvex_pressable.h"
#include "ui/components/tarvex_dialog_route.h"
#include "ui/components/tarvex_text_field.h"
#include "ui/settings/server_settings_panel.h"

namespace tarvex {
namespace server_emotes_end_to_end_test {

using testing::animatedGif;
using testing::awaitTask;
using testing::openPicker;
using testing::pngPicture;
using testing::readNote;
using testing::RunningShell;
using testing::waitUntil;
using testing::writeNote;

constexpr char kRootVariable[] = "TARVEX_SERVER_EMOTES_E2E_ROOT";

std::optional<QString> channelMessage(AppState& app, const QString& key, const QString& part) {
    for (const ChannelChatMessage& m : app.channelChatProvider().state().messages(key))
        if (m.text.contains(part)) return m.text;
    return std::nullopt;
}

// A field that holds `count` pictures and no token: object characters, drawn with the emote's green.
::testing::AssertionResult showsEmotePicture(const char*, const char*, QPlainTextEdit* field, int count) {
    const QString shown = field->toPlainText();
    if (shown.contains("[e:"))
        return ::testing::AssertionFailure() << "the field shows the token: " << shown.toStdString();
    if (shown.count(QChar::ObjectReplacementCharacter) != count)
        return ::testing::AssertionFailure() << "the field holds no picture: " << shown.toStdString();
    if (!waitUntil([&] { return testing_support::pixelsOfColour(field, QColor(40, 160, 90)) > 100; }, 20000))
        return ::testing::AssertionFailure() << "the picture is not drawn";
    return ::testing::AssertionSuccess();
}

ChatComposer* openChannel(RunningShell& shell, const QString& serverId, const QString& channelId) {
    shell.state.selectedServerProvider().set(serverId);
    shell.state.selectedChannelProvider().set(channelId);
    MainPane* pane = shell.app->shell()->mainPane();
    ChatComposer* composer = nullptr;
    waitUntil([&] { return pane->content() && (composer = pane->content()->findChild<ChatComposer*>()); });
    return composer;
}

TEST(ServerEmotesEndToEnd, AnOwnersEmoteAndStickerReachAMemberWhoseMessageDrawsThemAnimated) {
    if (qEnvironmentVariableIsSet(kRootVariable))
        GTEST_SKIP() << "the other installation runs the member case";
    QTemporaryDir root;
    const quint16 port = testing::freeUdpPort();
    const QString ownerId = testing::prepareLoopbackInstallation(root.filePath("owner"), port, QString());
    RunningShell shell(testing::loopbackHost());
    ASSERT_TRUE(waitUntil([&] { return shell.settled(); }, 30000));
    const QString serverId = QString::fromStdString(awaitTask(api::createServer(std::string("Emote Club"))));
    ASSERT_TRUE(
        waitUntil([&] { return shell.state.serverListProvider().state().find(serverId) != nullptr; }, 30000));
    const QString channelId = testing::firstTextChannel(serverId);
    ASSERT_FALSE(channelId.isEmpty());
    writeNote(root.filePath("owner.txt"), {ownerId, QString::number(port), serverId, channelId});
    QProcess member;
    testing::startOtherInstallation(member, kRootVariable, root.path(), "ServerEmotesEndToEnd.TheMember");
    ASSERT_TRUE(member.waitForStarted());
    ASSERT_TRUE(testing::waitForMemberCount(serverId, 2));

    // The Emotes tab: an emote named in the upload dialog, then an animated sticker.
    shell.state.selectedServerProvider().set(serverId);
    shell.state.serverSettingsOpenProvider().set(true);
    ServerSettingsPanel* panel = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        panel = shell.window.findChild<ServerSettingsPanel*>();
        return panel && panel->findChild<QWidget*>("tab-emotes");
    }));
    QTest::mouseClick(panel->findChild<QWidget*>("tab-emotes"), Qt::LeftButton);
    TarvexButton* addEmote = nullptr;
    ASSERT_TRUE(
        waitUntil([&] { return (addEmote = panel->findChild<TarvexButton*>("emote-add")) != nullptr; }));
    setImageFilePicker([](QWidget*, const QString&) {
        return std::optional<QByteArray>(pngPicture(QColor(40, 160, 90), 48));
    });
    QTest::mouseClick(addEmote, Qt::LeftButton);
    ASSERT_TRUE(testing::nameEmote(&shell.window, "party"));
    ASSERT_TRUE(waitUntil([&] { return panel->findChild<QWidget*>("emote-party") != nullptr; }, 30000));

    setImageFilePicker([](QWidget*, const QString&) { return std::optional<QByteArray>(animatedGif()); });
    QTest::mouseClick(panel->findChild<TarvexButton*>("sticker-add"), Qt::LeftButton);
    std::optional<wire::ServerSticker> sticker;
    ASSERT_TRUE(waitUntil(
        [&] {
            const auto stickers = awaitTask(api::getServerStickers(serverId.toStdString()));
            if (!stickers.empty()) sticker = stickers.items()[0];
            return sticker.has_value();
        },
        30000));
    EXPECT_TRUE(sticker->animated);
    setImageFilePicker({});
    const auto emotes = awaitTask(api::getServerEmotes(serverId.toStdString()));
    ASSERT_EQ(emotes.size(), 1u);
    // The tab shows the emote's picture beside its name.
    const QString emoteHash = QString::fromStdString(emotes.items()[0].hash);
    EXPECT_TRUE(waitUntil([&] {
        auto* picture = panel->findChild<QWidget*>("asset-picture-" + emoteHash);
        if (!picture) return false;
        const QImage shown = picture->grab().toImage();
        const QColor c = shown.pixelColor(shown.rect().center());
        return std::abs(c.red() - 40) < 8 && std::abs(c.green() - 160) < 8 && std::abs(c.blue() - 90) < 8;
    }));
    writeNote(root.filePath("owner-added.txt"),
              {QString::fromStdString(emotes.items()[0].hash), QString::fromStdString(sticker->hash)});
    shell.state.serverSettingsOpenProvider().set(false);

    // The member's message in the channel: the emote's token and the sticker's, the sticker drawn
    // with frames that change over time.
    ASSERT_TRUE(openChannel(shell, serverId, channelId));
    const QString key = ChannelChatNotifier::key(serverId, channelId);
    ASSERT_TRUE(waitUntil([&] { return channelMessage(shell.state, key, "[e:party:").has_value(); }, 90000));
    ASSERT_TRUE(waitUntil([&] { return channelMessage(shell.state, key, "[a:s:").has_value(); }, 90000));
    const ChatMediaRequest request{QString::fromStdString(sticker->hash), "s", QSize(96, 96), EmoteScope{}};
    QImage first;
    ASSERT_TRUE(
        waitUntil([&] { return !(first = ChatMediaFrames::instance().frame(request)).isNull(); }, 30000));
    EXPECT_TRUE(waitUntil([&] { return ChatMediaFrames::instance().frame(request) != first; }, 5000))
        << "the sticker is drawn still";

    writeNote(root.filePath("owner-done.txt"), {});
    ASSERT_TRUE(waitUntil([&] { return member.state() == QProcess::NotRunning; }, 120000));
    EXPECT_EQ(member.exitCode(), 0) << "the member failed a step";
}

// The member, run by the case above in a child process.
TEST(ServerEmotesEndToEnd, TheMember) {
    const QString rootPath = qEnvironmentVariable(kRootVariable);
    if (rootPath.isEmpty())
        GTEST_SKIP() << "run by AnOwnersEmoteAndStickerReachAMemberWhoseMessageDrawsThemAnimated";
    const QDir root(rootPath);
    const QStringList owner = readNote(root.filePath("owner.txt"));
    ASSERT_EQ(owner.size(), 4);
    const QString serverId = owner[2], channelId = owner[3];
    testing::prepareLoopbackInstallation(root.filePath("member"), testing::freeUdpPort(),
                                         "127.0.0.1:" + owner[1]);
    RunningShell shell(testing::loopbackHost());
    ASSERT_TRUE(waitUntil([&] { return shell.settled(); }, 30000));
    awaitTask(api::joinServer(serverId.toStdString(), std::nullopt, false));
    ASSERT_TRUE(testing::waitForMemberCount(serverId, 2));

    ASSERT_TRUE(waitUntil([&] { return QFile::exists(root.filePath("owner-added.txt")); }, 120000));
    const QStringList added = readNote(root.filePath("owner-added.txt"));
    ASSERT_EQ(added.size(), 2);
    // The owner's change reaches this copy's holders without a restart.
    ASSERT_TRUE(waitUntil(
        [&] {
            return shell.state.emoteLibrary()
                           .serverEmotesProvider.watch(serverId)
                           ->state()
                           .valueOr({})
                           .size() == 1 &&
                   shell.state.stickerLibrary()
                           .serverStickersProvider.watch(serverId)
                           ->state()
                           .valueOr({})
                           .size() == 1;
        },
        60000));

    ChatComposer* composer = openChannel(shell, serverId, channelId);
    ASSERT_TRUE(composer);
    // The emoji picker's Server tab lists the emote, and its picture comes from the owner.
    auto* emoji = openPicker<EmojiPickerBody>(composer->emojiButton());
    ASSERT_TRUE(emoji);
    QTest::mouseClick(emoji->chip(EmojiPickerBody::Tab::server), Qt::LeftButton);
    EmojiGridView* server = emoji->grid(EmojiPickerBody::Tab::server);
    ASSERT_TRUE(waitUntil([&] { return !server->items().isEmpty(); }, 20000));
    const auto stored = [](const QString& hash) {
        const auto bytes = awaitTask(api::getEmoteBytes(hash.toStdString()));
        return bytes && !bytes->empty();
    };
    ASSERT_TRUE(waitUntil([&] { return stored(added[0]); }, 60000));
    // Picked, the emote shows in the field as its picture; its token is what would be sent.
    ASSERT_TRUE(testing::tapCell(server, 0, 0));
    if (PickerPopup::current()) PickerPopup::current()->close();
    const QString token = "[e:party:" + added[0] + "]";
    EXPECT_EQ(composer->text(), token);
    EXPECT_PRED_FORMAT2(showsEmotePicture, composer->editor(), 1);
    composer->controller().clear();

    // By shortcode: ":pa" offers the server's emote; Tab takes it as its token.
    composer->editor()->setFocus();
    QTest::keyClicks(composer->editor(), ":pa");
    EmoteAutocomplete* completion = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        completion = shell.window.findChild<EmoteAutocomplete*>();
        return completion && completion->isShown();
    }));
    // Its row leads with the emote's picture, not an empty slot.
    EXPECT_TRUE(testing_support::shownOnScreen(completion));
    EXPECT_TRUE(waitUntil(
        [&] { return testing_support::pixelsOfColour(completion, QColor(40, 160, 90)) > 100; }, 20000))
        << "the suggestion draws no picture of the emote";
    QTest::keyClick(composer->editor(), Qt::Key_Tab);
    ASSERT_EQ(composer->text(), token + " ");
    EXPECT_PRED_FORMAT2(showsEmotePicture, composer->editor(), 1);
    QTest::keyClicks(composer->editor(), "ok");
    EXPECT_EQ(composer->text(), token + " ok");
    QTest::keyClick(composer->editor(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return composer->text().isEmpty(); }, 20000));

    // Editing the sent message in place shows the picture again, and saves the token unchanged.
    auto* pane = composer->parentWidget()->findChild<ConversationPane*>();
    for (QWidget* up = composer->parentWidget(); up && !pane; up = up->parentWidget())
        pane = qobject_cast<ConversationPane*>(up);
    ASSERT_TRUE(pane);
    const QString key = ChannelChatNotifier::key(serverId, channelId);
    ASSERT_TRUE(
        waitUntil([&] { return channelMessage(shell.state, key, token + " ok").has_value(); }, 20000));
    const auto rowOf = [&] {
        for (int row = 0; row < pane->model().rowCount(); ++row)
            if (pane->model().messageAt(row).text == token + " ok") return row;
        return -1;
    };
    ASSERT_TRUE(waitUntil([&] { return rowOf() >= 0; }, 20000));
    pane->startEdit(rowOf());
    ASSERT_TRUE(pane->editField());
    EXPECT_PRED_FORMAT2(showsEmotePicture, pane->editField(), 1);
    pane->editField()->textCursor().insertText("!");
    QTest::keyClick(pane->editField(), Qt::Key_Return);
    EXPECT_TRUE(
        waitUntil([&] { return channelMessage(shell.state, key, token + " ok!").has_value(); }, 20000));

    // The sticker picker's Server tab: a tap sends the animated sticker.
    auto* stickers = openPicker<StickerPickerBody>(composer->stickerButton());
    ASSERT_TRUE(stickers);
    stickers->selectTab(StickerPickerBody::Tab::server);
    EmojiGridView* grid = stickers->grid(StickerPickerBody::Tab::server);
    ASSERT_TRUE(testing::tapCell(grid, 0, 0));
    ASSERT_TRUE(waitUntil([&] { return channelMessage(shell.state, key, "[a:s:").has_value(); }, 20000));
    EXPECT_TRUE(waitUntil([&] { return stored(added[1]); }, 60000));
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(root.filePath("owner-done.txt")); }, 180000));
}

}  // namespace server_emotes_end_to_end_test
}  // namespace tarvex
