// The composer against a fake core: sending text and files through the holders, the refusals,
// the typing signal and insert requests.

#include <gtest/gtest.h>

#include <QFile>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>

#include "await_task.h"
#include "composer_core_fake.h"
#include "app/models/moderation_text.h"
#include "app/providers/app_state.h"
#include "on_screen.h"
#include "qstring_printer.h"
#include "ui/chat/composer/chat_composer.h"
#include "ui/chat/composer/composer_bars.h"
#include "ui/chat/composer_controller.h"
#include "ui/components/tarvex_pressable.h"
#include "ui/components/tarvex_toast.h"
#include "wait_for.h"

namespace tarvex::testing {
namespace chat_composer_test {

// The two tokens differ in the kind letter and in the repeated digit, so a mix-up of the two shows
// in a text comparison.
const QString kSticker = "[a:s:" + QString(64, u'1') + ":64:64]";
const QString kGif = "[a:g:" + QString(64, u'2') + ":64:64]";

// Without a toast the result is an empty string, which lets a table row say "no toast" with an
// empty text.
QString toastText() {
    QWidget* toast = TarvexToast::current();
    return toast ? toast->accessibleName() : QString();
}

// The composer is a child of the window, and the window is declared after the app state, so both
// widgets are gone before the state they use is destroyed.
class ComposerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        core = &FakeCoreApi::install<ComposerCoreFake>();
        window.resize(600, 400);
    }
    // A toast can outlive the test that raised it, and toastText() in the next test would then
    // read the old one. Deleting null is harmless when none is up.
    void TearDown() override { delete TarvexToast::current(); }

    // Call this after preparing what the composer should find when it opens, such as channels,
    // role or stored settings. The window owns the composer and deletes it.
    ChatComposer& open(ComposerTarget target) {
        composer = new ChatComposer(app, std::move(target), &window);
        composer->resize(600, 120);
        window.show();
        return *composer;
    }
    // Can be called again while a composer is open, to change the rights or the settings of its
    // channel under it.
    void loadChannels(std::vector<wire::ChannelFfi> rows) {
        core->channels = std::move(rows);
        awaitTask(app.channelListProvider().loadForServer("s1"));
    }
    void type(const QString& text) { QTest::keyClicks(composer->editor(), text); }
    void press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QTest::keyClick(composer->editor(), Qt::Key(key), modifiers);
    }
    // Asks the holder anew at each call, so a check after a send sees the current list.
    const std::vector<ChatMessage>& peerMessages() { return app.chatProvider().state().messages("peer-a"); }

    ComposerCoreFake* core = nullptr;
    AppState app;
    QWidget window;
    ChatComposer* composer = nullptr;
};

// The spaces around "  hello  " are trimmed before the send, and the pending reply's id travels
// along as replyTo. Success then clears both the text and the reply.
TEST_F(ComposerTest, EnterSendsTypedTextThroughTheHolderAndClears) {
    open(ComposerTarget::direct("peer-a"));
    QSignalSpy sentSpy(composer, &ChatComposer::messageSent);
    composer->setReply({"m1", QString("earlier"), QString("Ann"), std::nullopt});
    type("  hello  ");
    press(Qt::Key_Return);

    // Enter starts the send without giving the test a task to await, so the test waits for the
    // signal that ends it.
    ASSERT_TRUE(waitUntil([&] { return sentSpy.count() == 1; }));
    ASSERT_EQ(core->sent.size(), 1u);
    EXPECT_EQ(core->sent[0].peerId, "peer-a");
    EXPECT_EQ(core->sent[0].text, "hello");
    EXPECT_EQ(core->sent[0].replyTo, std::optional<std::string>("m1"));
    ASSERT_EQ(peerMessages().size(), 1u);
    // The signal names the same message id as the entry in the chat holder, so a listener can find
    // the message by it.
    EXPECT_EQ(peerMessages()[0].messageId, sentSpy[0][0].toString());
    EXPECT_EQ(composer->text(), "");
    EXPECT_FALSE(composer->reply());
    // Many edits inside three seconds make one typing signal, for the peer with no server.
    ASSERT_EQ(core->typing.size(), 1u);
    EXPECT_EQ(core->typing[0].serverId, "");
    EXPECT_EQ(core->typing[0].target, "peer-a");

    // The first edit after a send signals again at once.
    type("x");
    EXPECT_TRUE(waitUntil([&] { return core->typing.size() == 2; }));
}

// The chat text size is the typed text's too: the field's font and its box grow with it.
TEST_F(ComposerTest, TheChatTextSizeScalesTheTypedText) {
    open(ComposerTarget::direct("peer-a"));
    type("a line");
    const QFont before = composer->editor()->font();
    const int boxBefore = composer->editor()->parentWidget()->sizeHint().height();
    awaitTask(app.chatTextScaleProvider().setScale(1.5));
    const QFont after = composer->editor()->font();
    // A font is sized in either pixels or points, and Qt returns -1 for the pixel size of one set
    // in points, so the check reads whichever is in use. The tolerance of 1.0 covers rounding to
    // whole pixels: 13 px times 1.5 is 19.5, which may become 19 or 20.
    EXPECT_NEAR(after.pixelSize() > 0 ? after.pixelSize() : after.pointSizeF(),
                1.5 * (before.pixelSize() > 0 ? before.pixelSize() : before.pointSizeF()), 1.0);
    EXPECT_GT(composer->editor()->parentWidget()->sizeHint().height(), boxBefore);
    EXPECT_EQ(composer->text(), "a line");
    awaitTask(app.chatTextScaleProvider().setScale(1.0));
    // Going back to 1.0 must restore the first font exactly. Scaling the already enlarged font by
    // 1.0 would leave it large, so the scale has to apply to the original size.
    EXPECT_EQ(composer->editor()->font(), before);
}

// The user rebound bold to Ctrl+Shift+1, which Qt reports as Ctrl+Shift+"!".
TEST_F(ComposerTest, FormattingFollowsTheUsersShortcutBindings) {
    core->settings["app_shortcuts"] = R"({"formatBold":"ctrl+shift+1"})";
    open(ComposerTarget::direct("peer-a"));
    // The stored bindings arrive asynchronously, so no key is pressed before they are there.
    ASSERT_TRUE(waitUntil([&] { return app.appShortcutsProvider().state().hasData(); }));
    type("hi");
    composer->editor()->selectAll();
    press(Qt::Key_Exclam, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(composer->text(), "**hi**");
    composer->editor()->selectAll();
    // The stored binding replaces the key for bold instead of adding a second one, so Ctrl+B
    // leaves the text as it is.
    press(Qt::Key_B, Qt::ControlModifier);
    EXPECT_EQ(composer->text(), "**hi**");
    press(Qt::Key_E, Qt::ControlModifier);  // the others keep their built-in keys
    EXPECT_EQ(composer->text(), "`**hi**`");
}

TEST_F(ComposerTest, ShiftEnterMakesANewLineAndSendsNothing) {
    open(ComposerTarget::direct("peer-a"));
    type("a");
    press(Qt::Key_Return, Qt::ShiftModifier);
    type("b");
    // Runs pending events first, so that a send started by mistake would have had its chance to
    // reach the fake core.
    QCoreApplication::processEvents();
    EXPECT_EQ(composer->text(), "a\nb");
    EXPECT_TRUE(core->sent.empty());
}

TEST_F(ComposerTest, ASuggestionListThatTakesEnterKeepsItFromSending) {
    open(ComposerTarget::direct("peer-a"));
    bool listOpen = true;
    // The interceptor sees a key before the composer acts on it. It takes Return only while the
    // list is open and leaves other keys alone, so "@an" is still typed.
    composer->setKeyInterceptor([&](const QKeyEvent& key) {
        return listOpen && key.key() == Qt::Key_Return ? KeyHandling::handled : KeyHandling::ignored;
    });
    type("@an");
    press(Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_TRUE(core->sent.empty());
    // The interceptor captured this flag by reference, so the same key now passes through and
    // sends.
    listOpen = false;
    press(Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return core->sent.size() == 1; }));
}

TEST_F(ComposerTest, AFailedSendShowsTheToastAndKeepsTheDraftAndReply) {
    core->sendError = "peer unreachable";
    open(ComposerTarget::direct("peer-a"));
    composer->setReply({"m1", std::nullopt, std::nullopt, std::nullopt});
    type("hello");
    press(Qt::Key_Return);

    // The toast is what shows that the failure has been handled, so the state is checked only
    // after it appears.
    ASSERT_TRUE(waitUntil([&] { return toastText() == "Failed to send message"; }));
    EXPECT_EQ(composer->text(), "hello");
    EXPECT_TRUE(composer->reply());
    EXPECT_FALSE(composer->isSending());
    // A message that failed to go out must not remain in the conversation's list.
    EXPECT_TRUE(peerMessages().empty());

    // The kept draft goes out once the peer can be reached.
    core->sendError.clear();
    awaitTask(composer->send());
    // The fake records a send before it answers, so the failed attempt and the successful one are
    // both counted.
    EXPECT_EQ(core->sent.size(), 2u);
    EXPECT_EQ(composer->text(), "");
}

// One row of the refusal table: a text, the kind of channel it is sent to and the toast that
// answers it.
struct RefusalCase {
    const char* name;
    bool mediaOnlyChannel;
    QString text;
    QString toast;  // empty: none
};

// Blank text is refused silently, the other rows with a toast. Stickers and GIFs count towards one
// limit together, so one of each is already too many. A sticker token does not count as the
// attachment that a media-only channel asks for.
const RefusalCase kRefusals[] = {
    {"only spaces", false, "   ", ""},
    {"two stickers", false, kSticker + " " + kSticker, "One sticker or GIF per message"},
    {"a sticker and a GIF", false, "look " + kSticker + kGif, "One sticker or GIF per message"},
    {"text in a media-only channel", true, "hello",
     "This is a media-only channel. Attach an image, GIF, or video"},
    {"a sticker in a media-only channel", true, kSticker,
     "This is a media-only channel. Attach an image, GIF, or video"},
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in a failure. It
// has to stay in the namespace of RefusalCase to be found.
void PrintTo(const RefusalCase& c, std::ostream* out) {
    *out << c.name;
}

class ComposerRefusals : public ComposerTest, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(ComposerRefusals, NothingGoesOutAndTheTextStays) {
    const RefusalCase& c = GetParam();
    if (c.mediaOnlyChannel) {
        // Posting is allowed in this record, so a refusal can come only from the media-only rule.
        loadChannels({channelRecord("c1", "pics", true, true)});
        open(ComposerTarget::channel("s1", "c1"));
    } else {
        open(ComposerTarget::direct("peer-a"));
    }
    // Sets the whole text at once with the caret at its end; equal start and end mean that nothing
    // is selected.
    composer->controller().setValue({c.text, int(c.text.size()), int(c.text.size())});
    awaitTask(composer->send());
    EXPECT_TRUE(core->sent.empty());
    EXPECT_TRUE(core->sentToChannel.empty());
    // The text must be kept exactly, so the row of three spaces also shows that a refusal does not
    // trim the field.
    EXPECT_EQ(composer->text(), c.text);
    EXPECT_EQ(toastText(), c.toast);
}

// GoogleTest accepts only letters, digits and underscores in these names, so "two stickers"
// becomes "two_stickers".
INSTANTIATE_TEST_SUITE_P(Cases, ComposerRefusals, ::testing::ValuesIn(kRefusals),
                         [](const auto& info) { return caseName(info.param.name); });

TEST_F(ComposerTest, APickedStickerJoinsTheTextAtTheCaretAndGoesOutWithIt) {
    open(ComposerTarget::direct("peer-a"));
    // The caret stands after "hi ", at position 3. The token goes in there with no space added,
    // which gives "hi ", the token, then "there" as a single message.
    composer->controller().setValue({"hi there", 3, 3});
    awaitTask(composer->sendAsset(kSticker));
    ASSERT_EQ(core->sent.size(), 1u);
    EXPECT_EQ(QString::fromStdString(core->sent[0].text), "hi " + kSticker + "there");

    // A second asset in the same message is refused and stays in the composer.
    composer->controller().setValue({kGif, int(kGif.size()), int(kGif.size())});
    // The sticker is inserted first and the limit is checked on the resulting text, which is why
    // the field ends up holding both tokens although nothing is sent.
    awaitTask(composer->sendAsset(kSticker));
    EXPECT_EQ(core->sent.size(), 1u);
    EXPECT_EQ(composer->text(), kGif + kSticker);
    EXPECT_EQ(toastText(), "One sticker or GIF per message");
}

TEST_F(ComposerTest, AnEmojiReplacesASelectionMadeRightToLeft) {
    open(ComposerTarget::direct("peer-a"));
    QPlainTextEdit* editor = composer->editor();
    editor->setPlainText("abcdef");
    QTextCursor cursor = editor->textCursor();
    // The anchor is at 4 and the caret at 1, so "bcd" is selected backwards. The replacement must
    // work from the lower end whichever way the selection was made.
    cursor.setPosition(4);
    cursor.setPosition(1, QTextCursor::KeepAnchor);
    editor->setTextCursor(cursor);
    composer->insertAtCursor("😀");
    EXPECT_EQ(composer->text(), "a😀ef");
    // Positions count UTF-16 units and this emoji takes two, so the caret lands at 1 + 2 = 3,
    // right behind it.
    EXPECT_EQ(composer->controller().value().selectionStart, 1 + 2);
}

TEST_F(ComposerTest, AChannelSendGoesThroughTheChannelHolder) {
    // The channel list has to be loaded before the composer opens, as the placeholder takes the
    // name "general" from it.
    loadChannels({channelRecord("c1", "general", false, true)});
    open(ComposerTarget::channel("s1", "c1"));
    EXPECT_EQ(composer->placeholderText(), "Message #general");
    type("hey");
    press(Qt::Key_Return);
    // The field is cleared once the send has succeeded, so an empty field means that the records
    // below are complete.
    ASSERT_TRUE(waitUntil([&] { return composer->text().isEmpty(); }));
    ASSERT_EQ(core->sentToChannel.size(), 1u);
    EXPECT_EQ(core->sentToChannel[0].serverId, "s1");
    EXPECT_EQ(core->sentToChannel[0].channelId, "c1");
    EXPECT_EQ(core->sentToChannel[0].text, "hey");
    EXPECT_EQ(app.channelChatProvider().state().messages(ChannelChatNotifier::key("s1", "c1")).size(), 1u);
    ASSERT_FALSE(core->typing.empty());
    // A channel's signal names the server and the channel, where a direct one leaves the server
    // empty and names the peer.
    EXPECT_EQ(core->typing[0].serverId, "s1");
    EXPECT_EQ(core->typing[0].target, "c1");
}

TEST_F(ComposerTest, NoTypingSignalInInvisibleMode) {
    awaitTask(app.invisibleModeProvider().setInvisible(true));
    open(ComposerTarget::direct("peer-a"));
    type("psst");
    // Gives a signal that should not be sent the chance to arrive before the check.
    QCoreApplication::processEvents();
    EXPECT_TRUE(core->typing.empty());
}

TEST_F(ComposerTest, AStagedFileGoesOutWithTheTextAsCaptionAndTheReplyStaysPending) {
    QTemporaryDir dir;
    const QString path = dir.filePath("photo.png");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(1234, 'x'));
    }
    open(ComposerTarget::direct("peer-a"));
    std::vector<FileSendRequest> carried;
    // Keeps the request and moves no data, so the test can compare what would be transferred with
    // the message in the chat.
    composer->setFileSender([&carried](FileSendRequest request) -> QCoro::Task<void> {
        carried.push_back(std::move(request));
        co_return;
    });
    composer->setReply({"m1", std::nullopt, std::nullopt, std::nullopt});
    composer->stageFile({path, "photo.png", true});
    ASSERT_NE(composer->stagedFileBar(), nullptr);
    EXPECT_TRUE(composer->inputBar()->isFlushTop());
    type(" look ");
    awaitTask(composer->send());

    // A file does not go through the text send, so the fake core sees no message; the text becomes
    // the caption, trimmed from " look " to "look".
    EXPECT_TRUE(core->sent.empty());
    ASSERT_EQ(peerMessages().size(), 1u);
    const ChatMessage& message = peerMessages()[0];
    EXPECT_EQ(message.text, "look");
    ASSERT_TRUE(message.fileAttachment);
    EXPECT_EQ(message.fileAttachment->size, 1234u);
    EXPECT_EQ(message.fileAttachment->extension, "png");
    EXPECT_TRUE(message.fileAttachment->isImage);
    ASSERT_EQ(carried.size(), 1u);
    // The transfer and the chat message share one id, which ties the file to its entry in the
    // conversation.
    EXPECT_EQ(carried[0].fileId, message.messageId);
    EXPECT_EQ(carried[0].caption, "look");
    EXPECT_FALSE(carried[0].isVoice);
    EXPECT_FALSE(composer->stagedFile());
    EXPECT_EQ(composer->stagedFileBar(), nullptr);
    EXPECT_EQ(composer->text(), "");
    // A text send clears the pending reply, but a file send leaves it for the next message.
    EXPECT_TRUE(composer->reply());
}

TEST_F(ComposerTest, AStagedFileThatVanishedStaysStagedAndAddsNothing) {
    open(ComposerTarget::direct("peer-a"));
    // This sender would succeed, so the failure can come only from the missing file, and it must
    // come before a message is added to the chat.
    composer->setFileSender([](FileSendRequest) -> QCoro::Task<void> { co_return; });
    composer->stageFile({"/nonexistent/file.txt", "file.txt", false});
    type("caption");
    awaitTask(composer->send());
    EXPECT_TRUE(peerMessages().empty());
    EXPECT_TRUE(composer->stagedFile());
    EXPECT_EQ(composer->text(), "caption");
    EXPECT_EQ(toastText(), "Failed to send message");
}

TEST_F(ComposerTest, InsertRequestsForThisChannelAreAppliedOnce) {
    open(ComposerTarget::channel("s1", "c1"));
    composer->controller().setValue({"hi", 2, 2});
    ComposerInsertNotifier& inserts = app.composerInsertProvider();
    // Requests are addressed by "server:channel". The one for s1:c2 must neither be inserted here
    // nor make this composer insert "@ann" a second time.
    inserts.request("s1:c1", "@ann");
    inserts.request("s1:c2", "@bob");
    EXPECT_EQ(composer->text(), "hi @ann");
    // "hi", a separating space and "@ann" are 2 + 1 + 4 = 7 characters, and the caret goes behind
    // them.
    EXPECT_EQ(composer->controller().value().selectionStart, 7);
    inserts.request("s1:c1", "x");
    EXPECT_EQ(composer->text(), "hi @ann x");
}

// The composer reacts to requests made while it is open. One left over from earlier must not turn
// up in a newly opened field.
TEST_F(ComposerTest, ARequestMadeBeforeTheComposerOpenedIsNotApplied) {
    app.composerInsertProvider().request("s1:c1", "@old");
    open(ComposerTarget::channel("s1", "c1"));
    EXPECT_EQ(composer->text(), "");
}

TEST_F(ComposerTest, NoticeReplacesTheComposerWhilePostingIsNotAllowed) {
    loadChannels({channelRecord("c1", "news", false, false)});
    open(ComposerTarget::channel("s1", "c1"));
    EXPECT_FALSE(composer->isPostingAllowed());
    EXPECT_EQ(composer->postingNotice(), "You don't have permission to send messages in this channel");
    // isVisibleTo asks whether the button would show if the window did, so the check does not
    // depend on the window really being on screen.
    EXPECT_FALSE(composer->sendButton()->isVisibleTo(&window));

    // The composer stays open while the list is loaded again, so the new right to post must reach
    // it without reopening.
    loadChannels({channelRecord("c1", "news", false, true)});
    EXPECT_TRUE(composer->isPostingAllowed());
    // The flag makes the mute permanent, so the time of 0 does not count as one that has ended.
    const MuteRecord forGood{"me", 0, true};
    composer->setMuteRecord(forGood);
    EXPECT_EQ(composer->postingNotice(), muteBannerText(forGood).value());
    composer->setMuteRecord(MuteRecord{"me", 1000, false});  // ended long ago
    EXPECT_TRUE(composer->isPostingAllowed());
    EXPECT_TRUE(composer->sendButton()->isVisibleTo(&window));
}

TEST_F(ComposerTest, TheServersMuteRecordOfTheUserDisablesTheComposer) {
    // The composer finds its own row among the muted members by this id, so it has to match the
    // "me" in the record below.
    app.identityProvider().setPeerId("me");
    core->muted = {wire::MutedMemberFfi{"me", 0, true}};
    loadChannels({channelRecord("c1", "general", false, true)});
    open(ComposerTarget::channel("s1", "c1"));
    // The muted members are fetched asynchronously, so posting may still be allowed for a moment
    // after opening.
    ASSERT_TRUE(waitUntil([&] { return !composer->isPostingAllowed(); }));
    EXPECT_EQ(composer->postingNotice(), "You are muted on this server");
    EXPECT_FALSE(composer->sendButton()->isVisibleTo(&window));
    EXPECT_FALSE(composer->editor()->isVisibleTo(&window));
}

// A channel with slow mode whose history holds an own message sent just before the composer
// opened (as when the pane is opened again right after a send).
struct SlowModeCase {
    // Used unchanged as the GoogleTest name, so it may hold only letters, digits and underscores
    // and must be unique in the table.
    std::string name;
    std::string role;
    int interval;
    QString pill;  // empty: no wait
};
class SlowMode : public ComposerTest, public ::testing::WithParamInterface<SlowModeCase> {};

// An interval of 7200 shows as "3600s" because the pill is capped at an hour. Owners, admins and
// moderators have no wait, and an interval of 0 turns slow mode off.
const SlowModeCase kSlowModeCases[] = {
    {"member", "member", 10, "10s"},          {"overAnHourShowsTheCap", "member", 7200, "3600s"},
    {"ownerExempt", "owner", 10, ""},         {"adminExempt", "admin", 10, ""},
    {"moderatorExempt", "moderator", 10, ""}, {"off", "member", 0, ""},
};

TEST_P(SlowMode, PillAndRefusalFollowTheOwnLatestMessage) {
    const SlowModeCase& c = GetParam();
    core->role = c.role;
    auto channel = channelRecord("c1", "general", false, true);
    channel.slowModeSecs = std::uint32_t(c.interval);
    loadChannels({channel});
    awaitTask(app.channelChatProvider().sendMessage("s1", "c1", "earlier"));
    open(ComposerTarget::channel("s1", "c1"));
    // Whether the user is exempt depends on the role, which is fetched asynchronously, so the pill
    // is checked only once it is known.
    ASSERT_TRUE(waitUntil([&] { return app.myRoleProvider().watch("s1")->state().value.has_value(); }));
    if (c.pill.isEmpty()) {
        EXPECT_TRUE(composer->slowModePillText().isEmpty());
        EXPECT_FALSE(composer->slowModePill()->isVisibleTo(&window));
        return;
    }
    // A little time has passed since the send, so perhaps 9.8 of the 10 seconds remain. The pill
    // has to round up to show "10s".
    EXPECT_EQ(composer->slowModePillText(), c.pill);
    EXPECT_TRUE(composer->slowModePill()->isVisibleTo(&window));
    type("hello");
    press(Qt::Key_Return);
    // The refusal gives the full count, beyond the pill's cap.
    EXPECT_EQ(toastText(), "Slow mode: wait " + QString::number(c.interval) + "s before sending again");
    EXPECT_EQ(core->sentToChannel.size(), 1u);  // only the earlier message
    EXPECT_EQ(composer->text(), "hello");
}
INSTANTIATE_TEST_SUITE_P(Cases, SlowMode, ::testing::ValuesIn(kSlowModeCases),
                         [](const auto& info) { return info.param.name; });

// The core dates the post when it takes it, and may say so before the send returns: the wait
// counts from the core's time, and the pill and the refusal name one number.
TEST_F(ComposerTest, TheWaitCountsFromTheCoresTimeOfTheOwnPost) {
    auto channel = channelRecord("c1", "general", false, true);
    channel.slowModeSecs = 60;
    loadChannels({channel});
    // Dated 2.5 seconds back, so that a wait counted from the local time of sending would be
    // visibly too long.
    const qint64 coreTime = QDateTime::currentMSecsSinceEpoch() - 2'500;
    // Runs while the send is still in progress, so the core's time reaches the message first. The
    // return of the send must not put a local time over it.
    core->onChannelSend = [&](const wire::ops::SendChannelMessage::Args& a) {
        app.channelChatProvider().hydrateSignature("s1", "c1", QString::fromStdString(a.messageId), coreTime,
                                                   std::nullopt, std::nullopt);
    };
    awaitTask(app.channelChatProvider().sendMessage("s1", "c1", "earlier"));
    const auto& list = app.channelChatProvider().state().messages(ChannelChatNotifier::key("s1", "c1"));
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list.front().timestamp.toMSecsSinceEpoch(), coreTime);

    open(ComposerTarget::channel("s1", "c1"));
    ASSERT_TRUE(waitUntil([&] { return app.myRoleProvider().watch("s1")->state().value.has_value(); }));
    ASSERT_TRUE(composer->slowModeReadyAt());
    // The interval is in seconds and the timestamp in milliseconds, hence 60 seconds as 60'000.
    EXPECT_EQ(composer->slowModeReadyAt()->toMSecsSinceEpoch(), coreTime + 60'000);
    const QString pill = composer->slowModePillText();
    type("hello");
    press(Qt::Key_Return);
    const QString refusal = toastText();
    // chopped(1) takes the "s" off the pill, so "58s" gives the number 58 that the refusal must
    // repeat.
    EXPECT_EQ(refusal, "Slow mode: wait " + pill.chopped(1) + "s before sending again") << pill.toStdString();
    // 60 - 2.5 leaves 57.5 seconds, which rounds up to 58. If the steps above take more than half
    // a second, 57 is right too.
    EXPECT_TRUE(pill == "58s" || pill == "57s") << pill.toStdString();
}

TEST_F(ComposerTest, ASentMessageStartsTheWaitAndItEndsBySelf) {
    auto channel = channelRecord("c1", "general", false, true);
    channel.slowModeSecs = 1;
    loadChannels({channel});
    open(ComposerTarget::channel("s1", "c1"));
    // With no own message in the channel there is nothing to count from, so there is no wait.
    EXPECT_FALSE(composer->slowModeReadyAt());
    type("hey");
    press(Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return core->sentToChannel.size() == 1; }));
    // The wait starts from the message in the channel's history, which may come a little after the
    // fake core has recorded the send.
    ASSERT_TRUE(waitUntil([&] { return composer->slowModeReadyAt().has_value(); }));
    EXPECT_TRUE(composer->slowModePill()->isVisibleTo(&window));
    // Without anything the user does, the pill goes once the second is over.
    EXPECT_TRUE(waitUntil([&] { return !composer->slowModePill()->isVisibleTo(&window); }, 3000));
}

TEST_F(ComposerTest, AMeetingChatHasNoAttachOrRecordButtonAndPickersGetTheirServerIds) {
    // The "conf:" server id is what marks a meeting's chat. Its attach and record buttons are not
    // created at all, so code that uses them has to allow for null.
    open(ComposerTarget::channel("conf:room", "main"));
    EXPECT_EQ(composer->attachButton(), nullptr);
    EXPECT_EQ(composer->recordButton(), nullptr);
    QSignalSpy emoji(composer, &ChatComposer::emojiPickerRequested);
    QSignalSpy sticker(composer, &ChatComposer::stickerPickerRequested);
    QTest::mouseClick(composer->emojiButton(), Qt::LeftButton);
    QTest::mouseClick(composer->stickerButton(), Qt::LeftButton);
    ASSERT_EQ(emoji.count(), 1);
    ASSERT_EQ(sticker.count(), 1);
    // The second signal argument is the server whose items the picker offers. The emoji picker
    // gets the meeting's id, while the sticker picker gets none.
    EXPECT_EQ(emoji[0][1].value<std::optional<QString>>(), std::optional<QString>("conf:room"));
    EXPECT_EQ(sticker[0][1].value<std::optional<QString>>(), std::nullopt);
}

// The phone's skin puts the emoji button inside the field at its trailing edge, with the text
// ending before it and the voice button after the field; the desktop's puts it back in the row.
TEST_F(ComposerTest, ThePhoneSkinPutsTheEmojiButtonInsideTheFieldAndTheTextStopsBeforeIt) {
    window.resize(420, 400);
    open(ComposerTarget::direct("peer-a"));
    composer->resize(420, 120);
    // Switched on after opening, because a composer has to change its layout while in use, in both
    // directions.
    composer->setPhoneSkin(true);
    TarvexPressable* emoji = composer->emojiButton();
    QWidget* field = composer->editor()->parentWidget();
    ASSERT_TRUE(waitUntil([&] { return bool(testing_support::shownOnScreen(emoji)); }))
        << testing_support::shownOnScreen(emoji).message();
    EXPECT_EQ(emoji->accessibleName(), "Emoji");
    EXPECT_GE(emoji->width(), 40);
    EXPECT_GE(emoji->height(), 40);
    // Maps each widget into the composer's coordinates, since the emoji button and the editor may
    // have different parents.
    const auto rectIn = [&](QWidget* w) { return QRect(w->mapTo(composer, QPoint(0, 0)), w->size()); };
    // Within the field's box (the field keeps 7 px around it for its glow), at its end.
    const QRect box = rectIn(field).adjusted(7, 7, -7, -7);
    EXPECT_TRUE(box.contains(rectIn(emoji))) << box.right() << " " << rectIn(emoji).right();
    EXPECT_LE(box.right() - rectIn(emoji).right(), 8);
    // The row takes its new order once laid out.
    EXPECT_TRUE(waitUntil([&] {
        return rectIn(field).right() < rectIn(composer->recordButton()).left() &&
               rectIn(composer->recordButton()).right() < rectIn(composer->sendButton()).left();
    }));
    // A long word wraps before the button: the end of its first line stands left of it.
    type(QString(60, u'W'));
    // This is a copy of the editor's cursor. Moving it to the end of the first visual line leaves
    // the real caret behind the last letter, so the two cursorRect calls below measure different
    // lines.
    QTextCursor cursor = composer->editor()->textCursor();
    cursor.movePosition(QTextCursor::Start);
    cursor.movePosition(QTextCursor::EndOfLine);
    const QRect lineEnd = composer->editor()->cursorRect(cursor);
    EXPECT_GT(composer->editor()->cursorRect().top(), lineEnd.top()) << "the word wraps";
    EXPECT_LE(composer->editor()->viewport()->mapTo(composer, lineEnd.topRight()).x(), rectIn(emoji).left());
    // The phone skin asks for a sheet by its own signal, apart from the one that requests the
    // desktop's picker.
    QSignalSpy sheet(composer, &ChatComposer::emojiSheetRequested);
    QTest::mouseClick(emoji, Qt::LeftButton);
    EXPECT_EQ(sheet.count(), 1);
    // Back on the desktop: after the field, in the row, with its own name.
    composer->setPhoneSkin(false);
    // On the desktop the row reads record button, field, emoji button; the wait allows for the new
    // layout to be applied.
    EXPECT_TRUE(waitUntil([&] {
        return rectIn(emoji).left() > rectIn(field).right() &&
               rectIn(composer->recordButton()).right() < rectIn(field).left();
    }));
    EXPECT_EQ(emoji->accessibleName(), "Insert emoji");
    EXPECT_TRUE(testing_support::shownOnScreen(emoji)) << testing_support::shownOnScreen(emoji).message();
}

}  // namespace chat_composer_test
}  // namespace tarvex::testing
