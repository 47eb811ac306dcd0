// Message actions in a direct pane over the real holders and a core served from memory: which
// actions a message offers, the hover bar's life, reactions, edits, deletion, replies and search.
// What reaches the other installation is in the end-to-end case.

#include <gtest/gtest.h>

#include <qcoro/qcorotimer.h>
#include <QGlyphRun>
#include <QLabel>
#include <QLineEdit>
#include <QTextLayout>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include "await_task.h"
#include "app/providers/app_state.h"
#include "messaging_core_fake.h"
#include "on_screen.h"
#include "theme/tarvex_theme.h"
#include "ui/chat/message_bubble_layout.h"
#include "ui/archive/message_proof_dialog.h"
#include "ui/chat/panes/chat_pane.h"
#include "ui/chat/pickers/emoji_picker.h"
#include "ui/chat/pickers/picker_popup.h"
#include "ui/chat/panes/conversation_search_bar.h"
#include "ui/chat/panes/history_list_view.h"
#include "ui/chat/panes/pinned_messages_popup.h"
#include "ui/components/tarvex_toast.h"
#include "wait_for.h"

namespace tarvex {
namespace message_actions_test {

using testing::waitUntil;

// Records the message calls the pane's actions make.
class ActionsCore : public testing::MessagingCoreFake {
  public:
    // One line per call in order of arrival: the verb, the message id and any detail. The cases
    // match on the index, so an extra call shows up as well.
    std::vector<std::string> calls;
    // While this is set, every edit fails with this text. Empty means edits succeed.
    std::string editError;

    template <typename Op>
    static ApiResult<Op> unit(std::string error) {
        // The error goes in as a parameter, not a capture. Parameters are moved into the
        // coroutine's frame, while a capture would live in this temporary lambda and be gone if
        // the task resumed later.
        return [](std::string error) -> QCoro::Task<wire::Unit> {
            if (!error.empty()) throw CoreError(error);
            co_return wire::Unit{};
        }(std::move(error));
    }
    ApiResult<wire::ops::AddDmReaction> coreApiNetworkAddDmReaction(
        wire::ops::AddDmReaction::Args a) override {
        calls.push_back("react " + a.messageId + " " + a.reaction);
        return unit<wire::ops::AddDmReaction>({});
    }
    ApiResult<wire::ops::RemoveDmReaction> coreApiNetworkRemoveDmReaction(
        wire::ops::RemoveDmReaction::Args a) override {
        calls.push_back("unreact " + a.messageId + " " + a.reaction);
        return unit<wire::ops::RemoveDmReaction>({});
    }
    ApiResult<wire::ops::EditDmMessage> coreApiNetworkEditDmMessage(
        wire::ops::EditDmMessage::Args a) override {
        // Recorded before the outcome is decided, so an edit that fails is listed too.
        calls.push_back("edit " + a.messageId + " " + a.newText);
        return unit<wire::ops::EditDmMessage>(editError);
    }
    ApiResult<wire::ops::AttachDmLinkPreview> coreApiNetworkAttachDmLinkPreview(
        wire::ops::AttachDmLinkPreview::Args a) override {
        // A call without a preview asks for removal and is recorded as "none".
        calls.push_back("preview " + a.messageId + " " + (a.linkPreview ? a.linkPreview->url : "none"));
        return unit<wire::ops::AttachDmLinkPreview>({});
    }
    ApiResult<wire::ops::DeleteDmMessage> coreApiNetworkDeleteDmMessage(
        wire::ops::DeleteDmMessage::Args a) override {
        calls.push_back("delete " + a.messageId);
        return unit<wire::ops::DeleteDmMessage>({});
    }
};

class ActionsTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TarvexTheme::setApplicationTheme(TarvexTheme::dark());
        // The installed fake is kept by pointer so that cases can read its calls and set its
        // error. The fixture does not own it.
        core = &testing::FakeCoreApi::install<ActionsCore>();
        // Even numbers are the user's own messages and odd ones the peer's, one minute apart. The
        // cases lean on this: s38 is the newest own message and s39 the newest of the peer.
        for (int i = 0; i < 40; ++i) {
            core->stored["peer"].push_back(testing::storedMessage(
                "peer", "s" + std::to_string(i), 1'700'000'000'000LL + i * 60'000LL, i % 2 == 0));
        }
        window.resize(600, 500);
        pane = new ChatPane(app, QStringLiteral("peer"), 0, &window);
        pane->resize(window.size());
        window.show();
        // The history loads asynchronously, and a row looked up before it is complete would not be
        // found.
        ASSERT_TRUE(waitUntil([&] { return pane->historyLoaded() && pane->model().rowCount() == 40; }));
    }
    // Rows are looked up by id at each use, so the cases do not depend on where a message stands.
    int rowOf(const QString& id) const { return pane->model().rowOf(id); }

    ActionsCore* core = nullptr;
    AppState app;
    // Declared after app so that it goes first on destruction, together with the pane that refers
    // to app.
    QWidget window;
    ChatPane* pane = nullptr;
};

TEST(MessageActionSetTest, EachMessageOffersWhatItsKindAllows) {
    struct Case {
        const char* name;
        MessageActionContext context;
        QStringList bar;
    };
    // Fields that are not named keep their defaults, so each context shows just what sets it apart
    // from the others.
    MessageActionContext own{.isOwn = true, .hasId = true, .text = "hi"};
    MessageActionContext other{.hasId = true, .text = "hi"};
    // The text is only a marker for a file, so there is nothing worth copying and Copy is missing.
    MessageActionContext fileMarker{.hasId = true, .text = "[file:a.png]"};
    MessageActionContext ownFile{.isOwn = true, .hasId = true, .text = "", .hasAttachment = true};
    // Without an id the core cannot be told which message is meant, so reacting, replying, editing
    // and deleting drop out. Copy and the proof remain.
    MessageActionContext noId{.isOwn = true, .text = "hi"};
    // Meeting chat overrides the rest: even an own message with an id can only be copied.
    MessageActionContext meeting{
        .isOwn = true, .hasId = true, .text = "hi", .channel = true, .meetingChat = true};
    MessageActionContext pinnable{.hasId = true, .text = "hi", .channel = true, .mayPin = true};
    MessageActionContext unpinnable{.hasId = true, .text = "hi", .channel = true};
    const Case kCases[] = {
        {"own",
         own,
         {"Copy", "Add reaction", "Reply", "View message proof", "Edit message", "Delete message"}},
        {"other", other, {"Copy", "Add reaction", "Reply", "View message proof"}},
        {"file marker", fileMarker, {"Add reaction", "Reply", "View message proof"}},
        {"own file", ownFile, {"Download", "Add reaction", "Reply", "View message proof", "Delete message"}},
        {"no id", noId, {"Copy", "View message proof"}},
        {"meeting", meeting, {"Copy"}},
        {"may pin", pinnable, {"Copy", "Add reaction", "Reply", "View message proof", "Pin message"}},
        {"may not pin", unpinnable, {"Copy", "Add reaction", "Reply", "View message proof"}},
    };
    // The context goes through the whole chain of allowed actions, bar selection and label. The
    // lists are compared in order, so the buttons' sequence is part of the rule.
    for (const auto& c : kCases) {
        QStringList labels;
        for (const auto a : messageBarActions(messageActionsFor(c.context))) labels << messageActionLabel(a);
        EXPECT_EQ(labels, c.bar) << c.name;
    }
}

TEST_F(ActionsTest, TheBarFollowsThePointerAndLeavesWhenTheListScrolls) {
    pane->hoverRow(rowOf("s38"));
    ASSERT_NE(pane->actionBar(), nullptr);
    // The bar itself adds the last button. It is not among the actions the set test above lists.
    EXPECT_EQ(pane->actionBar()->labels(),
              (QStringList{"Copy", "Add reaction", "Reply", "View message proof", "Edit message",
                           "Delete message", "More message actions"}));
    // Going straight to another row moves the bar. No leave in between is needed.
    pane->hoverRow(rowOf("s39"));
    ASSERT_NE(pane->actionBar(), nullptr);
    EXPECT_EQ(pane->actionBarRow(), rowOf("s39"));
    EXPECT_EQ(pane->actionBar()->labels(),
              (QStringList{"Copy", "Add reaction", "Reply", "View message proof", "More message actions"}));
    // This counts as a scroll only because the list is not already at the top: a scroll bar set to
    // its current value emits nothing.
    pane->listView()->verticalScrollBar()->setValue(0);
    EXPECT_EQ(pane->actionBar(), nullptr);
}

// Every glyph the bar draws as text is found in the installed fonts (or their fallbacks): none
// shows as the empty box of a missing glyph; a button drawn by the kit holds no text at all.
TEST_F(ActionsTest, TheBarDrawsNoMissingGlyph) {
    pane->hoverRow(rowOf("s38"));
    MessageActionBar* bar = pane->actionBar();
    ASSERT_NE(bar, nullptr);
    for (QLabel* label : bar->findChildren<QLabel*>()) {
        QTextLayout layout(label->text(), label->font());
        // A layout has no glyph runs until a line has been created, so without these steps the
        // loop below would check nothing.
        layout.beginLayout();
        layout.createLine();
        layout.endLayout();
        // Runs already reflect font fallback. Glyph index 0 is the font's missing glyph, so any
        // zero means no font had the character.
        for (const QGlyphRun& run : layout.glyphRuns())
            for (const quint32 glyph : run.glyphIndexes())
                EXPECT_NE(glyph, 0u) << "\"" << label->text().toStdString() << "\" draws a missing glyph";
    }
    // Every action draws one of the kit's monochrome icons: no colour emoji among plain glyphs.
    for (const MessageAction action : {MessageAction::copy, MessageAction::react, MessageAction::reply,
                                       MessageAction::proof, MessageAction::edit, MessageAction::remove}) {
        QWidget* button = bar->button(action);
        ASSERT_NE(button, nullptr) << messageActionLabel(action).toStdString();
        EXPECT_TRUE(button->findChildren<QLabel*>().isEmpty()) << messageActionLabel(action).toStdString();
    }
    QWidget* copy = bar->button(MessageAction::copy);
    // The copy button draws something: pixels of the glyph colour on its face.
    const QImage face = copy->grab().toImage();
    // The face is dark, so pixels with a grey value above 110 belong to the icon. Ten is a low
    // floor that only separates a drawn icon from a blank button.
    int inked = 0;
    for (int y = 0; y < face.height(); ++y)
        for (int x = 0; x < face.width(); ++x)
            if (qGray(face.pixel(x, y)) > 110) ++inked;
    EXPECT_GT(inked, 10);
}

// The hovered message is tinted under its bar (a faint lightening of its own pixels), the tint
// goes with the bar, and the row being edited gets neither.
TEST_F(ActionsTest, HoveringTintsTheMessageUntilThePointerLeaves) {
    const int row = rowOf("s38");
    QWidget* viewport = pane->listView()->viewport();
    const QRect rect = pane->listView()->visualRect(pane->model().index(row));
    const QPoint probe(rect.right() - 3, rect.bottom() - 2);  // right of the bar, no text there
    // Taken before hovering, as the reference for both the tinted colour and the restored one.
    const QColor bare = viewport->grab().toImage().pixelColor(probe);
    pane->hoverRow(row);
    QWidget* tint = pane->hoverTint();
    ASSERT_NE(tint, nullptr);
    EXPECT_EQ(pane->tintedRow(), row);
    EXPECT_EQ(tint->geometry().bottom(), rect.bottom());
    EXPECT_EQ(tint->geometry().left(), rect.left());
    EXPECT_EQ(tint->width(), rect.width());
    // The tint lies over the message, so it has to let the mouse through or it would take the
    // pointer from the list.
    EXPECT_TRUE(tint->testAttribute(Qt::WA_TransparentForMouseEvents));
    const QColor tinted = viewport->grab().toImage().pixelColor(probe);
    // The dark theme's light text colour at 3 % over the background.
    for (const auto& [a, b] : {std::pair{tinted.red(), bare.red()}, std::pair{tinted.green(), bare.green()},
                               std::pair{tinted.blue(), bare.blue()}}) {
        // The range leaves room for rounding and for the exact theme colours: a text channel of
        // 230 over a background of 20 gives 210 * 0.03, about 6.
        EXPECT_GE(a - b, 3);
        EXPECT_LE(a - b, 10);
    }
    // Row -1 means the pointer is over no message. The tint may take a moment to go, hence the
    // wait.
    pane->hoverRow(-1);
    ASSERT_TRUE(waitUntil([&] { return pane->hoverTint() == nullptr; }, 1000));
    EXPECT_EQ(pane->actionBar(), nullptr);
    // An exact match, so no trace of the tint may remain.
    EXPECT_EQ(viewport->grab().toImage().pixelColor(probe), bare);

    pane->startEdit(row);
    pane->hoverRow(row);
    EXPECT_EQ(pane->hoverTint(), nullptr);
    EXPECT_EQ(pane->actionBar(), nullptr);
}

TEST_F(ActionsTest, ReactionsToggleTheUsersOwnChip) {
    const QString own = app.identityProvider().state().ownId();
    // Nobody has reacted yet, so the toggle adds. The choice is made from the reactions in the
    // model, and the fake core does not change those by itself.
    pane->toggleReaction(rowOf("s39"), QStringLiteral("👍"));
    ASSERT_TRUE(waitUntil([&] { return core->calls.size() == 1; }));
    EXPECT_EQ(core->calls[0], "react s39 👍");
    // The core's event puts the user among the reactors: the next tap removes the reaction.
    app.chatProvider().applyAddReaction("peer", "s39", QStringLiteral("👍"), own);
    // The second toggle must see the user among the reactors. Before the model has the event it
    // would add again.
    ASSERT_TRUE(waitUntil([&] { return !pane->model().messageAt(rowOf("s39")).reactions.isEmpty(); }));
    pane->toggleReaction(rowOf("s39"), QStringLiteral("👍"));
    ASSERT_TRUE(waitUntil([&] { return core->calls.size() == 2; }));
    EXPECT_EQ(core->calls[1], "unreact s39 👍");
}

TEST_F(ActionsTest, TheReactButtonOpensTheEmojiPickerAndItsPickReacts) {
    // The point is in global coordinates and gives the picker its place on the screen.
    pane->runAction(rowOf("s39"), MessageAction::react, pane->mapToGlobal(QPoint(200, 200)));
    ASSERT_NE(pane->reactionPicker(), nullptr);
    auto* body = pane->reactionPicker()->findChild<EmojiPickerBody*>();
    ASSERT_NE(body, nullptr);
    body->select(QStringLiteral("🎉"));
    ASSERT_TRUE(waitUntil([&] { return core->calls.size() == 1; }));
    EXPECT_EQ(core->calls[0], "react s39 🎉");
}

TEST_F(ActionsTest, TheProofActionShowsWhoSentTheMessageInWhichConversation) {
    const QString own = app.identityProvider().state().ownId();
    // The context is the other end of the conversation as the sender sees it: the peer for an own
    // message, the user's own id for one the peer sent.
    const MessageProofData mine = pane->proofDataOf(rowOf("s38"));
    EXPECT_EQ(mine.peerId, own);
    EXPECT_EQ(mine.contextId, "peer");
    EXPECT_EQ(mine.contextType, "dm");
    EXPECT_EQ(mine.text, "text s38");
    EXPECT_EQ(mine.messageId, std::optional<QString>("s38"));
    EXPECT_EQ(mine.timestampMs, 1'700'000'000'000LL + 38 * 60'000LL);
    const MessageProofData theirs = pane->proofDataOf(rowOf("s39"));
    EXPECT_EQ(theirs.peerId, "peer");
    EXPECT_EQ(theirs.contextId, own);
    pane->runAction(rowOf("s39"), MessageAction::proof);
    auto* shown = window.findChild<MessageProofContent*>();
    ASSERT_NE(shown, nullptr);
    EXPECT_EQ(shown->badgeText(), "UNSIGNED");  // the stored message carries no signature
}

TEST_F(ActionsTest, AnEditSavesOnlyAChangedTextAndAFailureSaysSo) {
    const int row = rowOf("s38");
    pane->startEdit(row);
    ASSERT_NE(pane->editField(), nullptr);
    EXPECT_EQ(pane->editField()->toPlainText(), "text s38");
    // Its line shows whole, not cut at the bottom.
    EXPECT_TRUE(waitUntil([&] { return pane->editField()->isVisible(); }));
    EXPECT_TRUE(testing_support::shownOnScreen(pane->editField()));
    // The row makes room for the editor.
    EXPECT_GE(pane->listView()->visualRect(pane->model().index(row)).height(), pane->editorReserve(row));
    // The text is compared after trimming. "  text s38 " equals the stored text, so the editor
    // closes and no call is made.
    pane->submitEdit(QStringLiteral("  text s38 "));
    EXPECT_FALSE(pane->editingId());
    // The condition never holds, so this just runs the event loop for 50 ms and gives an unwanted
    // call time to appear.
    waitUntil([] { return false; }, 50);
    EXPECT_TRUE(core->calls.empty());

    pane->startEdit(row);
    // The typed text ends up behind the existing text, so the editor opens with the caret at the
    // end.
    QTest::keyClicks(pane->editField(), QStringLiteral(" again"));
    QTest::keyClick(pane->editField(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return core->calls.size() == 1; }));
    EXPECT_EQ(core->calls[0], "edit s38 text s38 again");

    core->editError = "offline";
    pane->startEdit(row);
    pane->submitEdit(QStringLiteral("third"));
    ASSERT_TRUE(waitUntil([&] { return TarvexToast::current() != nullptr; }));
    // The row still has its first text, so neither the failed edit nor the accepted one before it
    // was written into the model by the pane.
    EXPECT_EQ(pane->model().messageAt(row).text, "text s38");

    // Escape leaves the message as it was.
    pane->startEdit(row);
    QTest::keyClick(pane->editField(), Qt::Key_Escape);
    EXPECT_FALSE(pane->editingId());
}

TEST_F(ActionsTest, AnEditBringsTheLinkPreviewInLineWithTheNewText) {
    std::vector<QString> fetched;
    // Stands in for the network. The record of addresses shows when a fetch was made and, just as
    // important, when it was not.
    pane->setPreviewFetcher([&fetched](QString url) -> QCoro::Task<wire::LinkPreviewRef> {
        fetched.push_back(url);
        wire::LinkPreviewRef preview{};
        preview.url = url.toStdString();
        preview.title = "A page";
        co_return preview;
    });
    const auto edit = [&](const QString& id, const QString& text) {
        pane->startEdit(rowOf(id));
        pane->submitEdit(text);
    };
    // A web link edited in is fetched and attached.
    edit("s38", "see https://example.org/a");
    // Each edit that touches the preview makes two calls, the edit first and then the preview. The
    // counts below therefore go 2, 4, 6.
    ASSERT_TRUE(waitUntil([&] { return core->calls.size() == 2; }));
    EXPECT_EQ(core->calls[1], "preview s38 https://example.org/a");
    EXPECT_EQ(fetched, std::vector<QString>{"https://example.org/a"});
    // The message's preview arrives; editing the link out removes it, an application link too.
    wire::LinkPreviewRef shown{};
    shown.url = "https://example.org/a";
    app.chatProvider().applyLinkPreview("peer", "s38", shown);
    // The next edit removes a preview only if the message has one, so its arrival is awaited.
    ASSERT_TRUE(waitUntil([&] { return pane->model().messageAt(rowOf("s38")).linkPreview.has_value(); }));
    edit("s38", "no link now");
    ASSERT_TRUE(waitUntil([&] { return core->calls.size() == 4; }));
    EXPECT_EQ(core->calls[3], "preview s38 none");
    app.chatProvider().applyLinkPreview("peer", "s36", shown);
    ASSERT_TRUE(waitUntil([&] { return pane->model().messageAt(rowOf("s36")).linkPreview.has_value(); }));
    edit("s36", "tarvex://share/abc");
    ASSERT_TRUE(waitUntil([&] { return core->calls.size() == 6; }));
    EXPECT_EQ(core->calls[5], "preview s36 none");
    // The application link was not fetched: the count is still the one from the first web link.
    EXPECT_EQ(fetched.size(), 1u);
    // With previews switched off an edit leaves the preview alone.
    testing::awaitTask(app.linkPreviewsEnabledProvider().setEnabled(false));
    edit("s34", "see https://example.org/b");
    // Six calls so far and one more for the edit alone. The short wait after it shows that no
    // preview call follows.
    ASSERT_TRUE(waitUntil([&] { return core->calls.size() == 7; }));
    waitUntil([] { return false; }, 100);
    EXPECT_EQ(core->calls.size(), 7u);
    EXPECT_EQ(fetched.size(), 1u);
}

TEST_F(ActionsTest, DeleteAndReplyGoThroughTheHolderAndTheComposer) {
    pane->runAction(rowOf("s38"), MessageAction::remove);
    ASSERT_TRUE(waitUntil([&] { return core->calls.size() == 1; }));
    EXPECT_EQ(core->calls[0], "delete s38");
    // Another person's message cannot be deleted from here.
    pane->runAction(rowOf("s39"), MessageAction::remove);
    // A refusal gives no signal to wait for, so time is given for a call that should not come.
    waitUntil([] { return false; }, 50);
    EXPECT_EQ(core->calls.size(), 1u);

    QSignalSpy replies(pane, &ConversationPane::replyRequested);
    pane->runAction(rowOf("s39"), MessageAction::reply);
    // The signal is emitted within runAction, so it can be checked without a wait.
    ASSERT_EQ(replies.size(), 1);
    const auto reply = replies[0][0].value<ComposerReply>();
    EXPECT_EQ(reply.messageId, "s39");
    EXPECT_EQ(reply.previewText, QStringLiteral("text s39"));
}

TEST_F(ActionsTest, SearchShowsTheNewestQuestionsAnswerAndJumpsToTheMatch) {
    // The first question is answered after the second one.
    ConversationSearchBar bar([](QString query) -> QCoro::Task<std::vector<SearchHit>> {
        // Holds back only the first question, so its answer is overtaken by the second one's.
        if (query == "slow") co_await QCoro::sleepFor(std::chrono::milliseconds(80));
        co_return std::vector<SearchHit>{{query, query, query, {}}};
    });
    bar.field()->setText(QStringLiteral("slow"));
    // The query is trimmed before it is asked, so the hit comes back with the id "fast".
    bar.field()->setText(QStringLiteral("  fast "));
    ASSERT_TRUE(waitUntil([&] { return !bar.results().empty(); }));
    EXPECT_EQ(bar.results()[0].messageId, "fast");
    // 150 ms outlast the 80 ms delay. By now the late answer has come in and must not have
    // replaced the newer one.
    waitUntil([] { return false; }, 150);
    EXPECT_EQ(bar.results()[0].messageId, "fast");
    // A blank query clears the results at once, without asking.
    bar.field()->setText(QStringLiteral("   "));
    EXPECT_TRUE(bar.results().empty());

    // In the pane: the store's matches, and a chosen match is scrolled to and highlighted.
    app.chatSearchOpenProvider().set(true);
    ASSERT_TRUE(waitUntil([&] { return pane->searchBar()->isVisible(); }));
    // Among s0 to s39 only one text contains "s12", so a single match is expected.
    pane->searchBar()->field()->setText(QStringLiteral("s12"));
    ASSERT_TRUE(waitUntil([&] { return pane->searchBar()->results().size() == 1; }));
    // Choosing a match also closes the search and empties its field, so the next search starts
    // fresh.
    pane->searchBar()->choose(0);
    EXPECT_FALSE(app.chatSearchOpenProvider().state());
    EXPECT_TRUE(pane->searchBar()->field()->text().isEmpty());
    EXPECT_EQ(pane->highlightedRow(), rowOf("s12"));
}

TEST(ReactionChipsTest, MostReactorsFirstAndTheUsersChipsMarked) {
    // Two reactions tie at three reactors, and the one listed first stays first. The user's single
    // 👍 comes last: being one's own does not move a chip forward.
    const ReactionMap reactions({{"🔥", {"a", "b", "c"}}, {"👍", {"me"}}, {"😂", {"a", "me", "c"}}});
    const auto chips = layoutReactionChips(reactions, "me", 0, 0, 500);
    ASSERT_EQ(chips.size(), 3);
    EXPECT_EQ(chips[0].key, "🔥");
    EXPECT_EQ(chips[1].key, "😂");
    EXPECT_EQ(chips[2].key, "👍");
    EXPECT_FALSE(chips[0].own);
    EXPECT_TRUE(chips[1].own && chips[2].own);
    EXPECT_EQ(reactionChipAccessibleName(chips[0]), "Reaction 🔥, 3");
    // A narrow row wraps the chips onto further lines.
    const auto narrow = layoutReactionChips(reactions, "me", 0, 0, 60);
    // At a width of 60 the chips do not fit side by side, so the last one starts lower than the
    // first.
    EXPECT_GT(narrow.back().rect.top(), narrow.front().rect.top());
    EXPECT_TRUE(layoutReactionChips({}, "me", 0, 0, 500).isEmpty());
    // A custom emote's key carries its name and a 64-character id. Only the name is shown, between
    // colons.
    const QString emote = "[e:wave:" + QString(64, u'a') + "]";
    EXPECT_EQ(layoutReactionChips(ReactionMap({{emote, {"a"}}}), "", 0, 0, 500)[0].label, ":wave:");
}

TEST(PinnedPopupTest, NewestFirstWithShortBodies) {
    // The minutes are counted from one fixed time, so the order depends on them alone and not on
    // the order the entries are given in.
    auto entry = [](const char* text, int minutes, bool attachment = false) {
        PinnedEntry e;
        e.senderName = "ana";
        e.message.text = text;
        e.message.timestamp = QDateTime(QDate(2025, 3, 1), QTime(8, 0)).addSecs(minutes * 60);
        e.message.hasAttachment = attachment;
        e.message.isImage = attachment;
        return e;
    };
    // Given at minutes 0, 10 and 5, they come out as 10, 5, 0: the file marker, the image, then
    // the text.
    const auto ordered = orderedPinned({entry("first", 0), entry("[file:x]", 10), entry("", 5, true)});
    ASSERT_EQ(ordered.size(), 3u);
    EXPECT_EQ(pinnedBodyText(ordered[0].message), "📎 File");
    EXPECT_EQ(pinnedBodyText(ordered[1].message), "📷 Image");  // its file is not on disk
    EXPECT_EQ(pinnedBodyText(ordered[2].message), "first");
}

}  // namespace message_actions_test
}  // namespace tarvex
