// The phone's conversation page between two installations (this one at 420 x 800, the other a
// child process on loopback in the desktop layout):
// - twenty direct messages each way, typed in the phone's composer and sent by the other core,
//   arrive in order on both sides;
// - a held press on a message opens the actions sheet with the lines that message offers; its
//   quick reaction, reply, edit (in the phone's editor with its Cancel and Save, where Return
//   adds a line) and delete (after the sheet's own question, which "Cancel" leaves unanswered)
//   reach the other installation;
// - in a channel of the user's own server the sheet pins a message for the other member too, and
//   the header's search jumps to a match;
// - in the other's server the composer's gates say their texts: slow mode, media-only, and one
//   sticker or GIF per message.

#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QTimer>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTest>

#include "bridge/api/crdt.h"
#include "bridge/api/network.h"
#include "bridge/api/storage.h"
#include "note_file.h"
#include "on_screen.h"
#include "phone_pair.h"
#include "qstring_printer.h"
#include "running_shell.h"
#include "shell/shell_binding.h"
#include "shell/tarvex_shell.h"
#include "ui/chat/composer/chat_composer.h"
#include "ui/chat/panes/conversation_pane.h"
#include "ui/chat/pickers/emoji_picker.h"
#include "ui/chat/pickers/emote_autocomplete.h"
#include "ui/chat/pickers/gif_picker.h"
#include "ui/chat/panes/history_list_view.h"
#include "ui/chat/panes/mention_autocomplete.h"
#include "ui/chat/panes/pane_headers.h"
#include "ui/chat/panes/header_button.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_dialog_route.h"
#include "ui/components/tarvex_pressable.h"
#include "ui/components/tarvex_toast.h"
#include "ui/phone/mobile_chat_page.h"
#include "ui/phone/mobile_chats_tab.h"
#include "ui/phone/mobile_route.h"
#include "ui/phone/mobile_message_actions.h"
#include "ui/phone/mobile_shell.h"
#include "ui/phone/phone_sheet.h"

namespace tarvex {
namespace phone_conversation_test {

using testing::awaitTask;
using testing::phoneOf;
using testing::readNote;
using testing::RunningShell;
using testing::waitUntil;
using testing::writeNote;
using testing_support::shownOnScreen;

// The variable does two jobs: its value is the folder the two processes share, and its being set
// tells a case which side it runs on. The phone's cases skip when it is set, TheOtherInstallation
// skips when it is empty, so one test program can hold both sides without either starting the
// other's part.
constexpr char kRootVariable[] = "TARVEX_PHONE_CONVERSATION_ROOT";
// Both processes count from 1 up to this number. The last messages, 20, 19 and 18, have roles of
// their own further down, so a much smaller value would leave the later steps without a message to
// act on.
constexpr int kEachWay = 20;
// The two tokens differ in their kind letter and filler digit, and are put into one message to
// meet the limit of one per message. Each is 76 characters long, so the pair with a space between
// comes to 153.
const QString kSticker = "[a:s:" + QString(64, u'1') + ":64:64]";
const QString kGif = "[a:g:" + QString(64, u'2') + ":64:64]";

// The text is also the key by which both processes find a message, in the pane and in the store,
// so it must be the same on both sides and unique for each number. The words before the number
// also serve as the filter that picks out one sender's messages.
QString phoneText(int i) {
    return QStringLiteral("from the phone %1").arg(i);
}
QString desktopText(int i) {
    return QStringLiteral("from the desktop %1").arg(i);
}

// The file's existence is the whole signal; its contents are not looked at here. The limit is two
// minutes because the other side may have a whole stretch of sending and checking to finish before
// it writes the note.
bool waitForNote(testing::PhonePair& pair, const char* name) {
    return waitUntil([&] { return QFile::exists(pair.root.filePath(name)); }, 120000);
}

// A toast that exists but is hidden counts as no toast. The callers poll this against the text
// they expect, so an empty string just means another round.
QString toastText() {
    QWidget* toast = TarvexToast::current();
    return toast && toast->isVisible() ? toast->accessibleName() : QString();
}

// The page's conversation and composer once it stands in place.
struct OpenPage {
    MobileChatPage* page = nullptr;
    ConversationPane* pane = nullptr;
    ChatComposer* composer = nullptr;
};

OpenPage waitForPage(MobileShell* phone, const ConversationKey& key) {
    OpenPage open;
    // The key and the geometry both have to match: the key rules out the page of the conversation
    // opened before, the geometry a page that does not yet fill the phone's area. The history must
    // be loaded because the helpers below look messages up in the model, and the editor must be on
    // screen because keys are typed into it next.
    waitUntil(
        [&] {
            // The page is asked for again at each poll, so one that is replaced while the wait
            // runs is not held on to.
            open.page = qobject_cast<MobileChatPage*>(phone->conversationPage());
            if (!open.page || phone->conversationKey() != key || open.page->geometry() != phone->rect())
                return false;
            open.pane = open.page->findChild<ConversationPane*>();
            open.composer = open.page->findChild<ChatComposer*>();
            return open.pane && open.composer && open.pane->historyLoaded() &&
                   shownOnScreen(open.composer->editor());
        },
        30000);
    return open;
}

// Types a line into the composer and sends it with Return; true once the composer is empty.
bool type(ChatComposer* composer, const QString& text) {
    composer->editor()->setFocus();
    QTest::keyClicks(composer->editor(), text);
    QTest::keyClick(composer->editor(), Qt::Key_Return);
    // An emptied field shows that the composer took the message, not that it has arrived anywhere.
    // A message the composer refuses stays in the field, so this would wait the full 20 seconds
    // and return false; the steps that expect a refusal press Return themselves instead.
    return waitUntil([&] { return composer->text().isEmpty(); }, 20000);
}

// The match is on the whole text, and the lowest row wins if a text occurs twice. The callers read
// a result of 0 or more as "the message is shown" and -1 as "gone", which is also how they see an
// edit or a deletion take effect.
int rowOfText(ConversationPane* pane, const QString& text) {
    for (int row = 0; row < pane->model().rowCount(); ++row)
        if (pane->model().messageAt(row).text == text) return row;
    return -1;
}

// A secondary click on the message's row, as the phone takes a long press, and the sheet it opens.
PhoneSheet* openActions(RunningShell& shell, ConversationPane* pane, const QString& text) {
    const int row = rowOfText(pane, text);
    // A missing message gives null instead of a failure here. The callers either assert on the
    // sheet or hand it straight to tapLine, which asserts on it first.
    if (row < 0) return nullptr;
    pane->scrollToMessage(row);
    QCoreApplication::processEvents();
    // The rectangle is in the viewport's coordinates, which is why the click goes to the viewport
    // and not to the list. It is read only after the scroll and the event round, since a row's
    // place changes with the scroll. For a row at y 700, 420 wide and 60 high, the click lands at
    // x 209, y 753.
    const QRect rect = pane->listView()->visualRect(pane->model().index(row));
    // Right of the avatar and the name, on the bubble.
    QTest::mouseClick(pane->listView()->viewport(), Qt::RightButton, {},
                      QPoint(rect.center().x(), rect.bottom() - 6));
    PhoneSheet* sheet = nullptr;
    waitUntil([&] {
        // The sheet is found by its object name, so a sheet still closing from an earlier press
        // could be taken for the new one. That is why the tests wait for the old sheet to be gone
        // before they press on another message.
        sheet = shell.window.findChild<PhoneSheet*>("messageActionsSheet");
        return sheet && sheet->isVisible();
    });
    return sheet;
}

// Clicks `widget` once its sheet's layout has shown it (a widget not laid out yet takes no tap).
void clickShown(QWidget* widget) {
    // A failed ASSERT in a helper returns from the helper only, and the calling test goes on with
    // its next line. GoogleTest also demands that a function using it returns void, so these click
    // helpers can't hand back a result.
    ASSERT_TRUE(widget);
    // The outcome of the wait is dropped on purpose: the assertion after it asks again, so that a
    // failure carries the reason why the widget is not on screen.
    waitUntil([&] { return bool(shownOnScreen(widget)); }, 5000);
    ASSERT_TRUE(shownOnScreen(widget)) << shownOnScreen(widget).message();
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

void tapLine(PhoneSheet* sheet, const QString& label) {
    ASSERT_TRUE(sheet);
    // The line is looked up by its visible label. When the label is not offered, the failure lists
    // the labels that are, which tells a renamed line from one the message doesn't have.
    QWidget* line = sheet->action(label);
    ASSERT_TRUE(line) << label.toStdString() << " of " << sheet->actionLabels().join(", ").toStdString();
    // The sheet lays its lines out as it shows.
    waitUntil([&] { return bool(shownOnScreen(line)); }, 5000);
    ASSERT_TRUE(shownOnScreen(line)) << label.toStdString() << ": " << shownOnScreen(line).message();
    QTest::mouseClick(line, Qt::LeftButton, {}, line->rect().center());
}

// This reads the store, not the pane, so the checks built on it cover what was saved and in which
// order, whatever the list on screen shows.
std::vector<wire::StoredMessage> directMessages(const QString& peerId) {
    return awaitTask(api::loadAllDmMessages(peerId.toStdString())).items();
}

// The texts of the conversation, a deleted message's left out (the store keeps it hidden).
QStringList directTexts(const QString& peerId) {
    // The store's order is kept and both senders' messages are mixed. A caller that checks the
    // order of one side filters by the start of the text first, then compares whole lists, so a
    // lost, doubled or misplaced message fails alike.
    QStringList texts;
    for (const auto& m : directMessages(peerId))
        if (!m.hiddenAt) texts << QString::fromStdString(m.text.str());
    return texts;
}

// Unlike directTexts this does not leave out hidden messages, and it passes over a message that
// has no id yet. An empty string means nothing matched.
QString directIdOf(const QString& peerId, const QString& text) {
    for (const auto& m : directMessages(peerId))
        if (m.text.view() == text.toStdString() && m.messageId)
            return QString::fromStdString(m.messageId->str());
    return {};
}

TEST(PhoneConversation, MessagesActionsGatesPinsAndSearchOnThePhonesPage) {
    // The child process has the variable set; without this skip the case would set up a pair of
    // its own there and start yet another child.
    if (qEnvironmentVariableIsSet(kRootVariable)) GTEST_SKIP() << "the other installation runs the peer case";
    testing::PhonePair pair;
    RunningShell shell(testing::loopbackHost());
    ASSERT_TRUE(waitUntil([&] { return shell.settled(); }, 30000));
    // Locals are destroyed in reverse order, so this guard goes first, while the shell it refers
    // to still exists, then the shell, and the pair with its folder last. Declaring them in
    // another order would break that.
    testing::LinksClosedAtEnd links{shell};
    // The user's own server, for pins and search.
    const QString harbour = QString::fromStdString(awaitTask(api::createServer("Harbour")));
    // The note has to be written before the other installation starts, because that side reads it
    // once at its beginning and does not wait for it.
    writeNote(pair.root.filePath("harbour.txt"), {harbour});
    // The five lines come back in the order the other side wrote them: its own id, its server, the
    // slow channel, the media-only channel and the server's first text channel. The indexes below
    // depend on that order.
    const QStringList b = pair.startOther(kRootVariable, "PhoneConversation.TheOtherInstallation");
    ASSERT_EQ(b.size(), 5);
    const QString otherId = b[0], quay = b[1], slow = b[2], pictures = b[3], quayGeneral = b[4];
    // The other side sits waiting for its request to be accepted and joins Harbour only
    // afterwards, so nothing of the exchange moves on until this succeeds.
    ASSERT_TRUE(testing::acceptRequestFrom(shell, otherId));
    awaitTask(api::joinServer(quay.toStdString(), std::nullopt, false));
    // Having joined is not enough: the later steps open this server's channels by id, so the
    // server must first have reached the shell's own state.
    ASSERT_TRUE(
        waitUntil([&] { return shell.state.serverListProvider().state().find(quay) != nullptr; }, 90000));

    testing::resizeTo(shell, 420);
    MobileShell* phone = phoneOf(shell);
    ASSERT_TRUE(waitUntil([&] { return shell.app->shell()->showsPhoneShell(); }));
    shell.app->binding()->openDmConversation(otherId);
    OpenPage dm = waitForPage(phone, ConversationKey::direct(otherId));
    ASSERT_TRUE(dm.composer);

    // The phone's composer: a plus, the field with the emoji button at its end, the voice button
    // and send; stickers and GIFs through the attach sheet.
    ChatComposer* c = dm.composer;
    EXPECT_EQ(c->attachButton()->accessibleName(), "Attach photo or file");
    for (QWidget* shown : {static_cast<QWidget*>(c->attachButton()), static_cast<QWidget*>(c->emojiButton()),
                           static_cast<QWidget*>(c->recordButton()), static_cast<QWidget*>(c->sendButton())})
        EXPECT_TRUE(shownOnScreen(shown)) << shown->accessibleName().toStdString();
    EXPECT_FALSE(c->gifButton()->isVisible());
    EXPECT_FALSE(c->stickerButton()->isVisible());
    // The buttons may sit in different nested layouts, where their own x values can't be compared.
    // Mapping each one to the composer gives them a common origin.
    const auto xOf = [&](QWidget* w) { return w->mapTo(c, QPoint(0, 0)).x(); };
    EXPECT_LT(xOf(c->attachButton()), xOf(c->editor()));
    EXPECT_LT(xOf(c->editor()), xOf(c->emojiButton()));
    EXPECT_LT(xOf(c->emojiButton()), xOf(c->recordButton()));
    EXPECT_LT(xOf(c->recordButton()), xOf(c->sendButton()));
    auto sheetShown = [&](const char* name) {
        PhoneSheet* found = nullptr;
        waitUntil([&] { return (found = shell.window.findChild<PhoneSheet*>(name)) && found->isVisible(); });
        return found;
    };
    QTest::mouseClick(c->attachButton(), Qt::LeftButton);
    PhoneSheet* attach = sheetShown("attachSheet");
    ASSERT_TRUE(attach);
    EXPECT_EQ(attach->actionLabels(), QStringList({"Photo", "GIF", "Sticker", "File"}));
    tapLine(attach, "GIF");
    PhoneSheet* gifs = sheetShown("gifSheet");
    ASSERT_TRUE(gifs);
    EXPECT_TRUE(waitUntil([&] { return bool(shownOnScreen(gifs->findChild<GifPickerBody*>())); }));
    gifs->dismiss();
    QTest::mouseClick(c->emojiButton(), Qt::LeftButton);
    PhoneSheet* emoji = sheetShown("emojiSheet");
    ASSERT_TRUE(emoji);
    auto* emojiBody = emoji->findChild<EmojiPickerBody*>();
    ASSERT_TRUE(emojiBody);
    EXPECT_TRUE(waitUntil([&] { return bool(shownOnScreen(emojiBody)); }));
    // The emoji is chosen on the picker's body directly, not by a click on a cell. What is checked
    // is the way back: the sheet closes by itself and the emoji stands in the composer.
    emojiBody->select("😀");
    EXPECT_TRUE(waitUntil([&] { return !shell.window.findChild<PhoneSheet*>("emojiSheet"); }));
    EXPECT_EQ(c->text(), "😀");
    // The emoji has to go before the twenty messages are typed. Left in the field, it would become
    // part of the first one, whose text would then no longer be found by exact match on either
    // side.
    c->editor()->clear();

    // Twenty each way.
    for (int i = 1; i <= kEachWay; ++i) ASSERT_TRUE(type(dm.composer, phoneText(i))) << i;
    // The other installation starts its own twenty only after it has read this note and has all of
    // these, so the two runs follow one another and do not mix.
    writeNote(pair.root.filePath("a-sent"), {});
    // Only the last message is waited for in the pane. The comparison of the stored list that
    // follows then shows whether the nineteen before it came too, and in order.
    ASSERT_TRUE(waitUntil([&] { return rowOfText(dm.pane, desktopText(kEachWay)) >= 0; }, 90000));
    QStringList theirs;
    for (const QString& text : directTexts(otherId))
        if (text.startsWith("from the desktop")) theirs << text;
    QStringList expected;
    for (int i = 1; i <= kEachWay; ++i) expected << desktopText(i);
    EXPECT_EQ(theirs, expected);
    ASSERT_TRUE(waitForNote(pair, "b-received"));

    // Their message: reply, copy, info and the reactions, nothing of the owner's.
    PhoneSheet* sheet = openActions(shell, dm.pane, desktopText(kEachWay));
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->actionLabels(), QStringList({"Reply", "Copy Text", "Message Info"}));
    QWidget* preview = sheet->findChild<QWidget*>("messagePreview");
    ASSERT_TRUE(preview);
    EXPECT_TRUE(shownOnScreen(preview)) << shownOnScreen(preview).message();
    QWidget* thumbs = sheet->findChild<QWidget*>("sheetReact:👍");
    ASSERT_TRUE(thumbs);
    EXPECT_TRUE(shownOnScreen(thumbs)) << shownOnScreen(thumbs).message();
    // The picture is taken only when the variable names a folder, and the 400 ms pause belongs to
    // it alone; an ordinary run skips both.
    if (const QString folder = qEnvironmentVariable("TARVEX_PHONE_SCREENSHOTS"); !folder.isEmpty()) {
        QTest::qWait(400);
        shell.window.grab().save(QDir(folder).filePath("phone-message-actions.png"));
    }
    // "More reactions" turns the sheet to every emoji, and "Back" to the lines again.
    QWidget* more = sheet->findChild<QWidget*>("sheetReactMore");
    ASSERT_TRUE(more);
    EXPECT_TRUE(shownOnScreen(more));
    clickShown(more);
    QWidget* picker = nullptr;
    ASSERT_TRUE(
        waitUntil([&] { return (picker = sheet->findChild<QWidget*>("reactionsPicker")) != nullptr; }));
    EXPECT_TRUE(waitUntil([&] { return bool(shownOnScreen(picker)); })) << shownOnScreen(picker).message();
    // It is the same sheet with its contents changed: no lines while the picker stands, and three
    // again after "Back". The counts are what tell the two states apart.
    EXPECT_TRUE(sheet->actionLabels().isEmpty());
    clickShown(sheet->findChild<QWidget*>("reactionsBack"));
    ASSERT_TRUE(waitUntil([&] { return sheet->actionLabels().size() == 3; }));
    // The button is looked up afresh, as the sheet has been turned to the picker and back since
    // the first lookup and the earlier pointer may no longer be good.
    thumbs = sheet->findChild<QWidget*>("sheetReact:👍");
    ASSERT_TRUE(thumbs);
    clickShown(thumbs);
    EXPECT_TRUE(waitUntil([&] { return !shell.window.findChild<PhoneSheet*>("messageActionsSheet"); }));
    writeNote(pair.root.filePath("a-reacted"), {});

    tapLine(openActions(shell, dm.pane, desktopText(kEachWay - 1)), "Reply");
    // The reply has to be set in the composer before the answer is typed, or the message could go
    // out as a plain one. The other side checks that it refers to "desk-19", the id it gave to
    // desktop message 19.
    ASSERT_TRUE(waitUntil([&] { return dm.composer->reply().has_value(); }));
    EXPECT_EQ(dm.composer->reply()->previewText, desktopText(kEachWay - 1));
    ASSERT_TRUE(type(dm.composer, "the phone's answer"));

    // The user's own message: edit and delete are offered; "Cancel" deletes nothing.
    sheet = openActions(shell, dm.pane, phoneText(kEachWay));
    ASSERT_TRUE(sheet);
    EXPECT_EQ(sheet->actionLabels(),
              QStringList({"Reply", "Edit Message", "Copy Text", "Message Info", "Delete Message"}));
    // The phone's editor: "Cancel" and "Save" on screen, no keyboard hint; Return adds a line.
    tapLine(sheet, "Edit Message");
    ASSERT_TRUE(waitUntil([&] { return dm.pane->editField() != nullptr; }));
    // The buttons are reached through the edit field's parent and looked up at each call, because
    // the field goes away on "Cancel" and a new editor opens for the second edit. It may be called
    // only while a field exists, hence the waits for one before it is used.
    const auto editorButton = [&](const char* name) {
        return dm.pane->editField()->parentWidget()->findChild<TarvexButton*>(name);
    };
    ASSERT_TRUE(editorButton("messageEditCancel") && editorButton("messageEditSave"));
    for (const char* name : {"messageEditCancel", "messageEditSave"})
        EXPECT_TRUE(waitUntil([&] { return bool(shownOnScreen(editorButton(name))); }))
            << name << ": " << shownOnScreen(editorButton(name)).message();
    for (auto* label : dm.pane->editField()->parentWidget()->findChildren<QLabel*>())
        EXPECT_FALSE(label->text().contains("escape")) << label->text().toStdString();
    // With everything selected, the typed words replace the old text. After "Cancel" the message
    // must still be found under its original text, which shows that the draft was dropped.
    dm.pane->editField()->selectAll();
    QTest::keyClicks(dm.pane->editField(), "not kept");
    clickShown(editorButton("messageEditCancel"));
    ASSERT_TRUE(waitUntil([&] { return dm.pane->editField() == nullptr; }));
    EXPECT_GE(rowOfText(dm.pane, phoneText(kEachWay)), 0);
    sheet = openActions(shell, dm.pane, phoneText(kEachWay));
    tapLine(sheet, "Edit Message");
    ASSERT_TRUE(waitUntil([&] { return dm.pane->editField() != nullptr; }));
    dm.pane->editField()->selectAll();
    QTest::keyClicks(dm.pane->editField(), "edited on the phone");
    QTest::keyClick(dm.pane->editField(), Qt::Key_Return);
    QTest::keyClicks(dm.pane->editField(), "on two lines");
    ASSERT_TRUE(dm.pane->editField()) << "Return saved the edit";
    EXPECT_EQ(dm.pane->editField()->toPlainText(), "edited on the phone\non two lines");
    // The field grew by its line; the buttons stay under it, on screen.
    EXPECT_TRUE(waitUntil([&] {
        return editorButton("messageEditSave")->geometry().top() >
                   dm.pane->editField()->geometry().bottom() &&
               shownOnScreen(editorButton("messageEditSave"));
    })) << shownOnScreen(editorButton("messageEditSave")).message();
    clickShown(editorButton("messageEditSave"));
    // Success is seen by the row turning up under its new text. The line break is part of that
    // text, so a save that lost the second line would not match.
    ASSERT_TRUE(waitUntil([&] { return rowOfText(dm.pane, "edited on the phone\non two lines") >= 0; }));
    sheet = openActions(shell, dm.pane, phoneText(kEachWay - 1));
    tapLine(sheet, "Delete Message");
    QWidget* question = nullptr;
    ASSERT_TRUE(
        waitUntil([&] { return (question = sheet->findChild<QWidget*>("deleteConfirm")) != nullptr; }));
    EXPECT_TRUE(waitUntil([&] { return bool(shownOnScreen(question)); }));
    clickShown(sheet->findChild<TarvexButton*>("deleteCancel"));
    // "Cancel" closes the whole sheet, not just the question. The sheet must be gone before the
    // next press, which looks for one of the same name.
    EXPECT_TRUE(waitUntil([&] { return !shell.window.findChild<PhoneSheet*>("messageActionsSheet"); }));
    EXPECT_GE(rowOfText(dm.pane, phoneText(kEachWay - 1)), 0);
    sheet = openActions(shell, dm.pane, phoneText(kEachWay - 1));
    tapLine(sheet, "Delete Message");
    ASSERT_TRUE(waitUntil([&] { return sheet->findChild<TarvexButton*>("deleteConfirmButton") != nullptr; }));
    clickShown(sheet->findChild<TarvexButton*>("deleteConfirmButton"));
    EXPECT_TRUE(waitUntil([&] { return rowOfText(dm.pane, phoneText(kEachWay - 1)) < 0; }));
    // The note comes after the reaction, the reply, the edit and the deletion, so the other side
    // has a single point from which to check all four. This side then waits for its answer before
    // it leaves the direct conversation.
    writeNote(pair.root.filePath("a-changed"), {});
    ASSERT_TRUE(waitForNote(pair, "b-saw-changes"));

    // The user's own server: the owner pins from the sheet; the header's search finds a message.
    const QString harbourGeneral = testing::firstTextChannel(harbour);
    ASSERT_FALSE(harbourGeneral.isEmpty());
    awaitTask(shell.app->binding()->openChannel(harbour, harbourGeneral));
    OpenPage channel = waitForPage(phone, ConversationKey::channel(harbour, harbourGeneral));
    ASSERT_TRUE(channel.composer);
    ASSERT_TRUE(type(channel.composer, "the tide turns at noon"));
    ASSERT_TRUE(type(channel.composer, "pin this one"));
    ASSERT_TRUE(waitUntil([&] { return rowOfText(channel.pane, "pin this one") >= 0; }));
    // The row can be there before its pin action is, so the two are waited for one after the
    // other. A sheet opened too early might not have the line to tap.
    ASSERT_TRUE(
        waitUntil([&] { return channel.pane->actionsFor(rowOfText(channel.pane, "pin this one")).pin; }));
    tapLine(openActions(shell, channel.pane, "pin this one"), "Pin Message");
    const std::string pinId =
        channel.pane->model().messageAt(rowOfText(channel.pane, "pin this one")).id.toStdString();
    EXPECT_TRUE(waitUntil([&] {
        for (const auto& id :
             awaitTask(api::getPinnedMessages(harbour.toStdString(), harbourGeneral.toStdString())))
            if (id == pinId) return true;
        return false;
    }));
    // Two lines, read by index on the other side: the message's id, then the channel's. That side
    // knows the server from the first note but not its channel.
    writeNote(pair.root.filePath("a-pinned"), {QString::fromStdString(pinId), harbourGeneral});
    auto* header = qobject_cast<ChannelPaneHeader*>(channel.pane->header());
    ASSERT_TRUE(header);
    ASSERT_TRUE(waitUntil([&] { return bool(shownOnScreen(header->searchButton())); }));
    QTest::mouseClick(header->searchButton(), Qt::LeftButton, {}, header->searchButton()->rect().center());
    ConversationSearchBar* bar = channel.pane->searchBar();
    ASSERT_TRUE(waitUntil([&] { return shownOnScreen(bar->field()) && bar->field()->hasFocus(); }));
    // The keys go to whatever holds the focus, not to the field by name, so this also shows that
    // opening the search put the cursor there. "tide" occurs in one of the two messages sent,
    // hence the single result.
    QTest::keyClicks(QApplication::focusWidget(), "tide");
    ASSERT_TRUE(waitUntil([&] { return bar->results().size() == 1; }));
    TarvexPressable* tile = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        // The loop has no early end, so if several tiles are showing the last one is taken; with a
        // single result that choice does not matter.
        for (auto* t : bar->findChildren<TarvexPressable*>())
            if (!t->isHidden() && shownOnScreen(t)) tile = t;
        return tile != nullptr;
    }));
    QTest::mouseClick(tile, Qt::LeftButton, {}, tile->rect().center());
    EXPECT_TRUE(waitUntil(
        [&] { return channel.pane->highlightedRow() == rowOfText(channel.pane, "the tide turns at noon"); }));

    // The other's server: the composer's gates.
    awaitTask(shell.app->binding()->openChannel(quay, slow));
    OpenPage slowPage = waitForPage(phone, ConversationKey::channel(quay, slow));
    ASSERT_TRUE(slowPage.composer);
    ASSERT_TRUE(type(slowPage.composer, "first inside the interval"));
    slowPage.composer->editor()->setFocus();
    // This message is typed by hand because type() waits for an empty field, and a refused message
    // stays where it is. It follows the first one at once, so that it still falls within the
    // channel's interval.
    QTest::keyClicks(slowPage.composer->editor(), "second inside the interval");
    QTest::keyClick(slowPage.composer->editor(), Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] {
        // The number of seconds left depends on how fast the test runs, so only the words around
        // it are compared. "Slow mode: wait 28s before sending again" would pass, as would any
        // other count.
        return toastText().startsWith("Slow mode: wait ") && toastText().endsWith("s before sending again");
    })) << toastText().toStdString();
    EXPECT_EQ(slowPage.composer->text(), "second inside the interval");

    awaitTask(shell.app->binding()->openChannel(quay, pictures));
    OpenPage picturesPage = waitForPage(phone, ConversationKey::channel(quay, pictures));
    ASSERT_TRUE(picturesPage.composer);
    picturesPage.composer->editor()->setFocus();
    QTest::keyClicks(picturesPage.composer->editor(), "words where pictures go");
    QTest::keyClick(picturesPage.composer->editor(), Qt::Key_Return);
    // The slow-mode toast may still be up at this point. Comparing the whole text makes the wait
    // hold out for the new one.
    EXPECT_TRUE(waitUntil([&] {
        return toastText() == "This is a media-only channel. Attach an image, GIF, or video";
    })) << toastText().toStdString();

    awaitTask(shell.app->binding()->openChannel(quay, quayGeneral));
    OpenPage generalPage = waitForPage(phone, ConversationKey::channel(quay, quayGeneral));
    ASSERT_TRUE(generalPage.composer);
    generalPage.composer->editor()->setFocus();
    // The tokens are inserted in one step instead of as 153 key presses. Only the Return is a real
    // key, as that is what sets off the check.
    generalPage.composer->editor()->insertPlainText(kSticker + " " + kGif);
    QTest::keyClick(generalPage.composer->editor(), Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return toastText() == "One sticker or GIF per message"; }))
        << toastText().toStdString();
    // The other side stays running until this note appears, so it must be written before its
    // result is asked for; the other way round, each would wait for the other.
    writeNote(pair.root.filePath("a-done"), {});
    EXPECT_TRUE(pair.otherPassed());
    testing::stopNodeQuietly();
}

// The suggestion lists visible in the window, wherever they stand.
template <typename List>
QList<List*> shownLists(RunningShell& shell) {
    // Visibility is asked of every list of that type in the window, the desktop layout's included.
    // One too many in the result therefore means that the hidden layout raised its own.
    QList<List*> shown;
    for (List* list : shell.window.findChildren<List*>())
        if (list->isVisible()) shown << list;
    return shown;
}

// The phone's page owns the window: the hidden desktop layout, which holds the same conversation
// and takes the same draft, shows none of its suggestion lists or popups and has no focus; the
// page's own list stands over its composer, below its header, and a pick leaves the field focused.
TEST(PhoneConversation, OnlyThePagesSuggestionListsShowAndAPickKeepsTheFieldFocused) {
    if (qEnvironmentVariableIsSet(kRootVariable)) GTEST_SKIP() << "the other installation runs the peer case";
    QTemporaryDir root;
    // The installation gets its own folder and a free port before the shell starts. The folder is
    // declared ahead of the shell, so it is removed only after the shell is gone.
    testing::prepareLoopbackInstallation(root.filePath("a"), testing::freeUdpPort(), {});
    RunningShell shell(testing::loopbackHost());
    ASSERT_TRUE(waitUntil([&] { return shell.settled(); }, 30000));
    testing::LinksClosedAtEnd links{shell};
    const QString server = QString::fromStdString(awaitTask(api::createServer("Lists")));
    const QString general = testing::firstTextChannel(server);
    ASSERT_FALSE(general.isEmpty());
    testing::resizeTo(shell, 420);
    ASSERT_TRUE(waitUntil([&] { return shell.app->shell()->showsPhoneShell(); }));
    MobileShell* phone = phoneOf(shell);
    awaitTask(shell.app->binding()->openChannel(server, general));
    OpenPage page = waitForPage(phone, ConversationKey::channel(server, general));
    ASSERT_TRUE(page.composer);
    // The desktop's pane holds the conversation too, hidden.
    ChatComposer* desktop = nullptr;
    // Both layouts hold a composer for this channel, and the one that isn't the page's is the
    // desktop's. It may come later than the page, so it is polled for.
    ASSERT_TRUE(waitUntil([&] {
        for (auto* c : shell.app->shell()->mainPane()->findChildren<ChatComposer*>())
            if (c != page.composer) desktop = c;
        return desktop != nullptr;
    }));
    QWidget* header = page.page->header();
    ASSERT_TRUE(header);
    // All three places are mapped to the window, as the list, the header and the field have
    // different parents. Both bounds are strict, and a QRect's bottom is its last pixel row: with
    // the header at 0 to 55 and the field at 700, a list from 500 to 699 passes and one ending at
    // 700 does not.
    const auto standsOverTheComposer = [&](QWidget* list) {
        const QRect at(list->mapTo(&shell.window, QPoint(0, 0)), list->size());
        const QRect headerAt(header->mapTo(&shell.window, QPoint(0, 0)), header->size());
        const int fieldTop = page.composer->editor()->mapTo(&shell.window, QPoint(0, 0)).y();
        return at.top() > headerAt.bottom() && at.bottom() < fieldTop;
    };

    page.composer->editor()->setFocus();
    QTest::keyClicks(page.composer->editor(), "hi @");
    // The draft must have reached the hidden composer first. Before that, the hidden layout would
    // have no reason to open a list, and finding only one would prove nothing.
    ASSERT_TRUE(waitUntil([&] { return desktop->text() == "hi @"; })) << "the draft reaches the desktop";
    QList<MentionAutocomplete*> mentions;
    ASSERT_TRUE(waitUntil([&] { return !(mentions = shownLists<MentionAutocomplete>(shell)).isEmpty(); }));
    // The page's list may simply be the first to appear. The pause gives a second one from the
    // hidden layout time to show, and the lists are then collected again before they are counted.
    QTest::qWait(50);
    mentions = shownLists<MentionAutocomplete>(shell);
    ASSERT_EQ(mentions.size(), 1);
    EXPECT_TRUE(standsOverTheComposer(mentions[0])) << mentions[0]->mapTo(&shell.window, QPoint(0, 0)).y();
    EXPECT_TRUE(shownOnScreen(mentions[0])) << shownOnScreen(mentions[0]).message();
    EXPECT_FALSE(desktop->editor()->hasFocus());
    QWidget* everyone = mentions[0]->findChild<QWidget*>("mention:everyone");
    ASSERT_TRUE(everyone);
    QTest::mouseClick(everyone, Qt::LeftButton, {}, everyone->rect().center());
    // The pick replaces the typed "@" and adds a space, so "hi @" becomes "hi @everyone " and
    // typing can go on right behind it.
    EXPECT_EQ(page.composer->text(), "hi @everyone ");
    EXPECT_TRUE(page.composer->editor()->hasFocus());
    EXPECT_TRUE(shownLists<MentionAutocomplete>(shell).isEmpty());

    QTest::keyClicks(page.composer->editor(), ":smil");
    QList<EmoteAutocomplete*> emotes;
    ASSERT_TRUE(waitUntil([&] { return !(emotes = shownLists<EmoteAutocomplete>(shell)).isEmpty(); }));
    QTest::qWait(50);
    emotes = shownLists<EmoteAutocomplete>(shell);
    ASSERT_EQ(emotes.size(), 1);
    EXPECT_TRUE(standsOverTheComposer(emotes[0]));
    // The emoji is read before the click, since the list closes with the pick. With no suggestions
    // value(0) gives an empty entry, which the next assertion catches.
    const QString emoji = emotes[0]->suggestions().value(0).emoji;
    ASSERT_FALSE(emoji.isEmpty());
    QTest::mouseClick(emotes[0], Qt::LeftButton, {}, QPoint(40, 10));  // the first row
    EXPECT_EQ(page.composer->text(), "hi @everyone " + emoji + " ");
    EXPECT_TRUE(page.composer->editor()->hasFocus());
    EXPECT_TRUE(shownLists<EmoteAutocomplete>(shell).isEmpty());

    // Whatever else the hidden layout raises shows nothing either.
    TarvexToast::show(shell.app->shell()->mainPane(), QStringLiteral("from the hidden layout"));
    QWidget* toast = TarvexToast::current();
    ASSERT_TRUE(toast);
    EXPECT_FALSE(toast->isVisible());
    testing::stopNodeQuietly();
}

// The dialogs opened open over the window, none closing.
QList<TarvexDialogRoute*> openDialogs(RunningShell& shell) {
    QList<TarvexDialogRoute*> open;
    for (auto* route : shell.window.findChildren<TarvexDialogRoute*>())
        if (!route->isClosing()) open << route;
    return open;
}

// The widget of that accessible name in an open dialog.
QWidget* inDialogNamed(RunningShell& shell, const QString& accessibleName) {
    for (auto* route : openDialogs(shell))
        for (auto* w : route->findChildren<QWidget*>())
            if (w->accessibleName() == accessibleName && w->isVisible()) return w;
    return nullptr;
}

// What the phone's pages open fits the 420 pixels: the pinned messages in a bottom sheet, the
// message proof with the sender's whole id and its copy button, a file dialog, and the server's
// invite link with its copy button.
TEST(PhoneConversation, PinnedMessagesProofsFileDialogsAndInvitesFitThePhone) {
    if (qEnvironmentVariableIsSet(kRootVariable)) GTEST_SKIP() << "the other installation runs the peer case";
    QTemporaryDir root;
    testing::prepareLoopbackInstallation(root.filePath("a"), testing::freeUdpPort(), {});
    RunningShell shell(testing::loopbackHost());
    ASSERT_TRUE(waitUntil([&] { return shell.settled(); }, 30000));
    testing::LinksClosedAtEnd links{shell};
    const QString server = QString::fromStdString(awaitTask(api::createServer("Fits")));
    const QString general = testing::firstTextChannel(server);
    ASSERT_FALSE(general.isEmpty());
    testing::resizeTo(shell, 420);
    ASSERT_TRUE(waitUntil([&] { return shell.app->shell()->showsPhoneShell(); }));
    MobileShell* phone = phoneOf(shell);
    awaitTask(shell.app->binding()->openChannel(server, general));
    OpenPage page = waitForPage(phone, ConversationKey::channel(server, general));
    ASSERT_TRUE(page.composer);
    ASSERT_TRUE(type(page.composer, "pin this one"));
    ASSERT_TRUE(waitUntil([&] {
        const int row = rowOfText(page.pane, "pin this one");
        // The row is looked up once per poll and checked first, so actionsFor is not asked about
        // row -1 while the message is still missing.
        return row >= 0 && page.pane->actionsFor(row).pin;
    }));
    tapLine(openActions(shell, page.pane, "pin this one"), "Pin Message");
    auto* header = qobject_cast<ChannelPaneHeader*>(page.pane->header());
    ASSERT_TRUE(header);
    ASSERT_TRUE(waitUntil([&] { return bool(shownOnScreen(header->pinnedButton())); }));

    // The pinned messages: a bottom sheet, no dialog.
    QTest::mouseClick(header->pinnedButton(), Qt::LeftButton, {}, header->pinnedButton()->rect().center());
    PhoneSheet* pinned = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        pinned = shell.window.findChild<PhoneSheet*>("pinnedSheet");
        return pinned && pinned->isVisible();
    }));
    EXPECT_TRUE(openDialogs(shell).isEmpty());
    QLabel* entry = nullptr;
    for (auto* label : pinned->findChildren<QLabel*>())
        if (label->text() == "pin this one") entry = label;
    ASSERT_TRUE(entry);
    EXPECT_TRUE(waitUntil([&] { return bool(shownOnScreen(entry)); })) << shownOnScreen(entry).message();
    // The card's last pixel row must be the sheet's last one, so even a gap of one pixel below it
    // fails.
    EXPECT_EQ(pinned->card()->geometry().bottom(), pinned->rect().bottom()) << "it stands on the bottom edge";
    pinned->dismiss();

    // The message's proof: the sender's whole id and its copy button on screen.
    tapLine(openActions(shell, page.pane, "pin this one"), "Message Info");
    QWidget* senderId = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (senderId = inDialogNamed(shell, "Sender Peer ID")) != nullptr; }));
    QWidget* copyId = inDialogNamed(shell, "Copy Sender Peer ID");
    ASSERT_TRUE(copyId);
    for (QWidget* w : {senderId, copyId})
        EXPECT_TRUE(waitUntil([&] { return bool(shownOnScreen(w)); })) << shownOnScreen(w).message();
    // The shown id carries zero-width spaces (U+200B), which let the long word wrap. They are
    // taken out before the comparison, which then proves that the id is whole and not shortened.
    // The message was sent from here, so the sender is this installation's own id.
    EXPECT_EQ(qobject_cast<QLabel*>(senderId)->text().remove(QChar(0x200B)),
              shell.state.identityProvider().state().ownId());
    shell.closeDialogs();

    // A file dialog (the attach sheet's "File") stands inside the window.
    QRect dialogAt;
    QTimer watch;
    // The timer is set up before the tap because a modal dialog may run an event loop of its own,
    // and then the tap would not return until it closes. The timer still fires inside that loop,
    // notes where the dialog stands and rejects it, which lets the test go on.
    QObject::connect(&watch, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible()) return;
        dialogAt = dialog->frameGeometry();
        dialog->reject();
    });
    watch.start(50);
    QTest::mouseClick(page.composer->attachButton(), Qt::LeftButton);
    PhoneSheet* attach = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        return (attach = shell.window.findChild<PhoneSheet*>("attachSheet")) && attach->isVisible();
    }));
    tapLine(attach, "File");
    ASSERT_TRUE(waitUntil([&] { return !dialogAt.isNull(); }));
    // Left running, the timer would go on rejecting any file dialog that becomes the active modal
    // window.
    watch.stop();
    EXPECT_TRUE(shell.window.frameGeometry().contains(dialogAt))
        << dialogAt.x() << "," << dialogAt.y() << " " << dialogAt.width() << "x" << dialogAt.height();

    // The server's invite link, whole, with its copy button.
    shell.app->binding()->clearToHome();
    // A depth of 0 means that no page stands over the tabs any more. The chats tab is used only
    // after that, and its row for a server goes by the key "srv-" followed by the server's id.
    ASSERT_TRUE(waitUntil([&] { return phone->navigator()->depth() == 0; }));
    ASSERT_TRUE(waitUntil([&] { return phone->chatsTab()->rowFor("srv-" + server) != nullptr; }));
    phone->chatsTab()->showContextSheet("srv-" + server);
    PhoneSheet* serverSheet = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        return (serverSheet = shell.window.findChild<PhoneSheet*>("serverContextSheet")) &&
               serverSheet->isVisible();
    }));
    tapLine(serverSheet, "Invite");
    QWidget* link = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        for (auto* route : openDialogs(shell))
            if ((link = route->findChild<QLabel*>("inviteLink"))) return true;
        return false;
    }));
    // Both forms of the invite, the program's own link and the web one, each with its copy button.
    QWidget* copyLink = inDialogNamed(shell, "Copy web link");
    QWidget* copyAppLink = inDialogNamed(shell, "Copy Tarvex link");
    ASSERT_TRUE(copyLink);
    ASSERT_TRUE(copyAppLink);
    for (QWidget* w : {link, copyLink, copyAppLink})
        EXPECT_TRUE(waitUntil([&] { return bool(shownOnScreen(w)); })) << shownOnScreen(w).message();
    shell.closeDialogs();
    testing::stopNodeQuietly();
}

TEST(PhoneMessageActions, TheLinesFollowTheirOrderAndTheTimeIsTheDaysOrTheDate) {
    MobileMessageActions all;
    const auto nothing = [] {};
    // The callbacks are assigned in another order than the labels are expected in, so the order
    // must come from the function. A line is offered when its callback is set; what the callback
    // does is of no account here.
    all.remove = all.pin = all.info = all.saveFile = all.copy = all.edit = all.reply = nothing;
    EXPECT_EQ(mobileMessageActionLabels(all), QStringList({"Reply", "Edit Message", "Copy Text", "Save File",
                                                           "Message Info", "Pin Message", "Delete Message"}));
    all.pinned = true;
    EXPECT_TRUE(mobileMessageActionLabels(all).contains("Unpin Message"));
    MobileMessageActions pending;  // no id yet: copying and saving only
    pending.copy = pending.saveFile = nothing;
    EXPECT_EQ(mobileMessageActionLabels(pending), QStringList({"Copy Text", "Save File"}));

    // The three cases share one "now", 20 December 2026 at 18:30. The same day gives the time with
    // leading zeros, 07:05; another day gives month and day without them, 3/7. The last case is
    // the same day a year earlier and must give 12/20, so the year counts when "today" is decided.
    const QDateTime now(QDate(2026, 12, 20), QTime(18, 30));
    EXPECT_EQ(mobileMessageTimeText(QDateTime(QDate(2026, 12, 20), QTime(7, 5)), now), "07:05");
    EXPECT_EQ(mobileMessageTimeText(QDateTime(QDate(2026, 3, 7), QTime(23, 59)), now), "3/7");
    EXPECT_EQ(mobileMessageTimeText(QDateTime(QDate(2025, 12, 20), QTime(9, 0)), now), "12/20");
}

// The other side: its server with a slow channel and a media-only one, the friend request, its
// twenty messages, and what it sees of the phone's.
TEST(PhoneConversation, TheOtherInstallation) {
    const QString rootPath = qEnvironmentVariable(kRootVariable);
    // This is the reverse of the other cases' skip: without the variable there is no shared folder
    // and no partner to talk to.
    if (rootPath.isEmpty()) GTEST_SKIP() << "run by MessagesActionsGatesPinsAndSearchOnThePhonesPage";
    testing::PhonePairChild side(rootPath);
    ASSERT_FALSE(side.ownId.isEmpty());
    const QString harbour = readNote(side.root.filePath("harbour.txt")).value(0);
    RunningShell shell(testing::loopbackHost());
    ASSERT_TRUE(waitUntil([&] { return shell.settled(); }, 30000));
    testing::LinksClosedAtEnd links{shell};
    const std::string quay = awaitTask(api::createServer("Quay"));
    // The first text channel is taken before "slow" and "pictures" are made, so it can't be either
    // of them. It serves as the channel without gates, where the limit on stickers and GIFs is met
    // by itself.
    const QString general = testing::firstTextChannel(QString::fromStdString(quay));
    const std::string slow = awaitTask(api::createChannel(quay, "slow", std::nullopt, std::string("text")));
    const std::string pictures =
        awaitTask(api::createChannel(quay, "pictures", std::nullopt, std::string("text")));
    // Both gates are set before the ids are handed over in the note, so the phone can't learn of
    // the channels and write to them while they are still open.
    awaitTask(api::setChannelSlowMode(quay, slow, 30u));
    awaitTask(api::setChannelMediaOnly(quay, pictures, true));
    awaitTask(shell.state.friendsProvider().sendRequest(side.phoneId));
    // The first installation reads these five lines by position, so their order here and its
    // indexes there must change together.
    writeNote(side.root.filePath("b.txt"),
              {side.ownId, QString::fromStdString(quay), QString::fromStdString(slow),
               QString::fromStdString(pictures), general});
    ASSERT_TRUE(waitUntil([&] { return testing::isFriend(shell, side.phoneId, "accepted"); }, 90000));
    awaitTask(api::joinServer(harbour.toStdString(), std::nullopt, false));

    // The phone's twenty arrive in order; then this side's twenty.
    ASSERT_TRUE(side.waitForNote("a-sent"));
    QStringList expected;
    for (int i = 1; i <= kEachWay; ++i) expected << phoneText(i);
    EXPECT_TRUE(waitUntil(
        [&] {
            // The list is built anew at each poll and compared as a whole. It matches only once
            // all twenty are there, in order and none twice; on a timeout the failure prints what
            // had arrived.
            QStringList phones;
            for (const QString& text : directTexts(side.phoneId))
                if (text.startsWith("from the phone")) phones << text;
            return phones == expected;
        },
        60000))
        << directTexts(side.phoneId).join(" | ").toStdString();
    // Each send is awaited before the next, which keeps the order. The ids are chosen here,
    // "desk-1" to "desk-20", so the checks below can name a message without looking its id up.
    for (int i = 1; i <= kEachWay; ++i)
        awaitTask(api::sendMessage(side.phoneId.toStdString(), desktopText(i).toStdString(),
                                   "desk-" + std::to_string(i), std::nullopt, std::nullopt));
    writeNote(side.root.filePath("b-received"), {});

    // The reaction, the reply, the edit and the deletion made on the phone.
    ASSERT_TRUE(side.waitForNote("a-changed"));
    const std::string reacted = "desk-" + std::to_string(kEachWay);
    EXPECT_TRUE(waitUntil([&] {
        // The emoji and the sender are both compared, so a thumbs-up from anyone but the phone's
        // user would not count.
        for (const auto& r : awaitTask(api::loadReactions(wire::List<std::string>({reacted}))))
            if (r.emoji == "👍" && QString::fromStdString(r.peerId) == side.phoneId) return true;
        return false;
    }));
    EXPECT_TRUE(waitUntil([&] {
        // The first message with the answer's text decides. If it refers to nothing or to another
        // message the poll goes on, since a match on the text alone would not show that it is a
        // reply.
        for (const auto& m : directMessages(side.phoneId))
            if (m.text.view() == "the phone's answer")
                return m.replyToMid && m.replyToMid->view() == "desk-" + std::to_string(kEachWay - 1);
        return false;
    }));
    EXPECT_TRUE(
        waitUntil([&] { return directTexts(side.phoneId).contains("edited on the phone\non two lines"); }));
    // No wait is needed: the edit changes the text of the same message, so once the new text is
    // there the old one must be gone. The deletion below is a change of its own and is polled for.
    EXPECT_FALSE(directTexts(side.phoneId).contains(phoneText(kEachWay)));
    EXPECT_TRUE(waitUntil([&] { return !directTexts(side.phoneId).contains(phoneText(kEachWay - 1)); }));
    // The neighbour that was neither edited nor deleted must still be stored, which shows that the
    // deletion took only its own message.
    EXPECT_TRUE(directIdOf(side.phoneId, phoneText(kEachWay - 2)).size() > 0);
    writeNote(side.root.filePath("b-saw-changes"), {});

    // The pin made on the phone is this member's too.
    ASSERT_TRUE(side.waitForNote("a-pinned"));
    const QStringList pinned = readNote(side.root.filePath("a-pinned"));
    ASSERT_EQ(pinned.size(), 2);
    // The pin travels separately from the note, which can get here first, so the list of pins is
    // polled until the id turns up.
    EXPECT_TRUE(waitUntil([&] {
        for (const auto& id :
             awaitTask(api::getPinnedMessages(harbour.toStdString(), pinned[1].toStdString())))
            if (QString::fromStdString(id) == pinned[0]) return true;
        return false;
    }));
    // This side has nothing left to check, but the phone is still writing in its server's
    // channels. Ending earlier would take the other member away in the middle of those steps.
    ASSERT_TRUE(side.waitForNote("a-done"));
}

}  // namespace phone_conversation_test
}  // namespace tarvex
