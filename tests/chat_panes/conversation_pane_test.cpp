// The panes against the real holders over a core served from memory: what an empty
// conversation shows, the composer slot, arrivals at the bottom and while scrolled up, the
// header's notification switch, and blocked people's messages in a channel.

#include <gtest/gtest.h>

#include <QLabel>
#include <QScrollBar>
#include <QTest>
#include <set>

#include "await_task.h"
#include "app/providers/app_state.h"
#include "app/providers/chat/channel_chat_notifier.h"
#include "messaging_core_fake.h"
#include "theme/tarvex_theme.h"
#include "ui/chat/panes/channel_chat_pane.h"
#include "ui/chat/panes/chat_pane.h"
#include "ui/chat/panes/header_button.h"
#include "ui/chat/panes/history_list_view.h"
#include "ui/chat/panes/pane_empty_view.h"
#include "ui/chat/panes/pane_headers.h"
#include "ui/chat/panes/pane_status_views.h"
#include "ui/components/tarvex_avatar.h"
#include "wait_for.h"

namespace tarvex {
namespace conversation_pane_test {

using testing::waitUntil;

// Even numbers are the user's own messages, odd ones the peer's, one minute apart. For i = 59 this
// gives messageId "s59", a peer message stamped 1'700'003'540'000. Tests address edits and
// reactions by that "s" id, not by the numeric id.
wire::StoredMessage stored(const std::string& peer, int i) {
    wire::StoredMessage m{};
    m.id = i;
    m.peerId = peer;
    m.text = "stored message " + std::to_string(i);
    m.isOwn = i % 2 == 0;
    m.timestamp = 1'700'000'000'000LL + std::int64_t(i) * 60'000;
    m.messageId = "s" + std::to_string(i);
    return m;
}

// Members are destroyed in reverse order: the window goes first and takes its child panes with it,
// while the AppState they were given is still alive. Keep window declared after app.
class PaneTest : public ::testing::Test {
  protected:
    void SetUp() override {
        TarvexTheme::setApplicationTheme(TarvexTheme::dark());
        core = &testing::FakeCoreApi::install<testing::MessagingCoreFake>();
        window.resize(600, 500);
    }
    // Live messages are stamped from 1'800'000'000'000 on, later than every stored one (the 120th
    // is at 1'700'007'140'000), so they belong at the end of the history. Their "live" ids cannot
    // collide with the stored "s" ids.
    void receive(const QString& peer, int i) {
        app.chatProvider().receiveMessage(peer, QStringLiteral("live %1").arg(i),
                                          1'800'000'000'000LL + i * 1000, QStringLiteral("live%1").arg(i),
                                          QString(), false, std::nullopt, std::nullopt, std::nullopt);
    }
    // The window owns the pane and has no layout, so the pane has to be given the window's size by
    // hand.
    ChatPane* show(const QString& peer) {
        auto* pane = new ChatPane(app, peer, 0, &window);
        pane->resize(window.size());
        window.show();
        return pane;
    }

    testing::MessagingCoreFake* core = nullptr;
    AppState app;
    QWidget window;
};

TEST_F(PaneTest, AnEmptyConversationSaysHelloAtOnceAndTheComposerSlotStartsEmpty) {
    ChatPane* pane = show(QStringLiteral("peer-a"));
    EXPECT_TRUE(pane->emptyView()->isVisibleTo(pane));  // also while the load runs
    EXPECT_TRUE(paneEmptyTexts(pane->emptyView()).contains("No messages yet. Say hello!"));
    EXPECT_EQ(pane->composer(), nullptr);
    // The label has no parent until setComposer puts it under the pane, which then deletes it with
    // its other children.
    auto* composer = new QLabel(QStringLiteral("composer"));
    pane->setComposer(composer);
    EXPECT_TRUE(pane->isAncestorOf(composer));
    // The + 1 lets equal tops pass: composer and list both at 0 give 1 > 0. Only a composer
    // starting above the list fails.
    EXPECT_GT(composer->mapTo(pane, QPoint()).y() + 1, pane->listView()->mapTo(pane, QPoint()).y());
    receive("peer-a", 1);
    ASSERT_TRUE(waitUntil([&] { return pane->model().rowCount() == 1; }));
    EXPECT_FALSE(pane->emptyView()->isVisibleTo(pane));
}

TEST_F(PaneTest, ArrivalsShowAtTheBottomAndWaitWhileTheReaderIsUp) {
    // Stored before the pane exists, so that its first load finds them. 120 rows overflow the 500
    // pixel window, which gives the scroll bar a range.
    for (int i = 0; i < 120; ++i) core->stored["peer-b"].push_back(stored("peer-b", i));
    ChatPane* pane = show(QStringLiteral("peer-b"));
    ASSERT_TRUE(waitUntil([&] { return pane->historyLoaded() && pane->model().rowCount() == 120; }));
    QScrollBar* bar = pane->listView()->verticalScrollBar();
    // Before the rows are laid out value and maximum are both 0 and would already compare equal,
    // so the range is checked too.
    ASSERT_TRUE(waitUntil([&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }));
    receive("peer-b", 1);
    ASSERT_TRUE(waitUntil([&] { return pane->model().rowCount() == 121; }));
    EXPECT_TRUE(waitUntil([&] { return bar->value() == bar->maximum(); }));
    EXPECT_TRUE(app.chatAtBottomProvider().state());

    // The predicate never holds, so this simply lets events run for the full 100 ms. A scroll to
    // the bottom still pending from the arrival could otherwise undo the setValue below.
    waitUntil([] { return false; }, 100);  // what the arrival scheduled has run
    bar->setValue(bar->maximum() / 2);
    // The arrival below is held back only once the app knows that the reader has left the bottom,
    // so the test waits for that state first.
    ASSERT_TRUE(waitUntil([&] { return !app.chatAtBottomProvider().state(); }));
    const int value = bar->value();
    receive("peer-b", 2);
    QCoreApplication::processEvents();
    EXPECT_EQ(pane->model().rowCount(), 121);
    // An unchanged row count would also fit a message that never came; the held-back count proves
    // that it reached the model.
    EXPECT_EQ(pane->model().heldBack(), 1);
    EXPECT_EQ(bar->value(), value);

    // The rail's bottom button brings the reader to the real newest message.
    pane->jumpToBottom();
    // 121 rows plus the one held back make 122, so the newest message is at index 121.
    ASSERT_TRUE(waitUntil([&] { return pane->model().rowCount() == 122 && bar->value() == bar->maximum(); }));
    EXPECT_EQ(pane->model().messageAt(121).text, "live 2");
}

// The at-bottom state belongs to the app and not to a pane, so a value of false set under one pane
// is still there for the next unless the new pane sets it again.
TEST_F(PaneTest, ANewPaneSaysItIsAtTheBottomAfterThePreviousPaneWasScrolledUp) {
    for (int i = 0; i < 120; ++i) core->stored["peer-d"].push_back(stored("peer-d", i));
    ChatPane* first = show(QStringLiteral("peer-d"));
    ASSERT_TRUE(waitUntil([&] { return first->historyLoaded() && first->model().rowCount() == 120; }));
    QScrollBar* bar = first->listView()->verticalScrollBar();
    ASSERT_TRUE(waitUntil([&] { return bar->maximum() > 0; }));
    bar->setValue(0);
    ASSERT_TRUE(waitUntil([&] { return !app.chatAtBottomProvider().state(); }));
    // Deleting the pane by hand also takes it off the window's child list, so the window does not
    // delete it a second time.
    delete first;

    ChatPane* second = show(QStringLiteral("peer-e"));
    // Checked without waiting: the state has to be right as soon as the new pane stands, before
    // any message or load.
    EXPECT_TRUE(app.chatAtBottomProvider().state());
    receive("peer-e", 1);
    ASSERT_TRUE(waitUntil([&] { return second->model().rowCount() == 1; }));
    EXPECT_TRUE(app.chatAtBottomProvider().state());
}

TEST_F(PaneTest, AnEditedMessageGrowsItsRowToFitTheNewText) {
    core->stored["peer-f"].push_back(stored("peer-f", 1));
    ChatPane* pane = show(QStringLiteral("peer-f"));
    ASSERT_TRUE(waitUntil([&] { return pane->historyLoaded() && pane->model().rowCount() == 1; }));
    HistoryListView* view = pane->listView();
    const QModelIndex row = pane->model().index(0);
    // The model can hold the row before the view has laid it out. A height of 0 taken as the
    // starting point would make the growth check below pass for any text.
    ASSERT_TRUE(waitUntil([&] { return view->visualRect(row).height() > 0; }));
    const int before = view->visualRect(row).height();
    QString longer;
    // 40 copies of 34 characters are 1360 characters, which must wrap over many lines in a pane
    // 600 pixels wide.
    for (int i = 0; i < 40; ++i) longer += QStringLiteral("a much longer line of edited text ");
    app.chatProvider().applyEdit("peer-f", "s1", longer, 1'700'000'100'000LL, std::nullopt, std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return pane->model().messageAt(0).text == longer; }));
    // The index is asked for again because a plain QModelIndex is not kept valid across model
    // changes.
    EXPECT_TRUE(waitUntil([&] { return view->visualRect(pane->model().index(0)).height() > before + 40; }));
}

// A reader at the bottom stays there when the newest row grows (an edit, a reaction, a card that
// loaded): the new content comes into view instead of running off under the composer.
TEST_F(PaneTest, TheBottomIsFollowedWhenTheNewestRowGrows) {
    for (int i = 0; i < 60; ++i) core->stored["peer-g"].push_back(stored("peer-g", i));
    ChatPane* pane = show(QStringLiteral("peer-g"));
    ASSERT_TRUE(waitUntil([&] { return pane->historyLoaded() && pane->model().rowCount() == 60; }));
    QScrollBar* bar = pane->listView()->verticalScrollBar();
    ASSERT_TRUE(waitUntil([&] { return bar->maximum() > 0 && bar->value() == bar->maximum(); }));
    const int range = bar->maximum();
    // s59 is the last of the 60 stored messages, so the row that grows is the one at the bottom
    // edge.
    app.chatProvider().applyAddReaction("peer-g", "s59", QStringLiteral("👍"), QStringLiteral("peer-g"));
    // The growth has to show in the range first; until then value and maximum are still equal from
    // before the reaction.
    ASSERT_TRUE(waitUntil([&] { return bar->maximum() > range + 10; }));
    EXPECT_TRUE(waitUntil([&] { return bar->value() == bar->maximum(); }));
    waitUntil([] { return false; }, 100);  // what the growth scheduled has run
    // Checked again after the pause, so that a late layout or scroll that leaves the bottom is
    // caught as well.
    EXPECT_EQ(bar->value(), bar->maximum());
    EXPECT_TRUE(app.chatAtBottomProvider().state());

    // Every row grows at once (larger chat text): still at the bottom.
    const int before = bar->maximum();
    testing::awaitTask(app.chatTextScaleProvider().setScale(1.5));
    ASSERT_TRUE(waitUntil([&] { return bar->maximum() > before + 100; }));
    waitUntil([] { return false; }, 100);
    EXPECT_EQ(bar->value(), bar->maximum());
}

TEST_F(PaneTest, TheNotificationSwitchSavesTheOppositeOfTheCurrentSetting) {
    ChatPane* pane = show(QStringLiteral("peer-c"));
    HeaderButton* mute = pane->dmHeader()->muteButton();
    EXPECT_EQ(mute->tooltip(), "Mute notifications");
    QTest::mouseClick(mute, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !app.notificationSettingsProvider().isDmEnabled("peer-c"); }));
    // The switch is saved as text under a key that ends in the peer's id, so each direct
    // conversation has its own setting.
    EXPECT_EQ(core->settings["notif:dm:peer-c"], "false");
    EXPECT_EQ(mute->tooltip(), "Unmute notifications");
}

TEST(DmHeader, TheAvatarShowsTheInitialsOfTheNameOnceItArrives) {
    DmPaneHeader header;
    const auto initials = [&] {
        // A replaced avatar waiting in deleteLater is still found as a child. Delivering the
        // deferred deletes first leaves only the current one to count.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);  // the avatar replaced
        const auto avatars = header.findChildren<TarvexAvatar*>();
        // With any other number of avatars the text becomes, say, "2 avatars", so a failed
        // comparison shows the count instead of reading a wrong or absent element.
        return avatars.size() == 1 ? avatars[0]->initials()
                                   : QStringLiteral("%1 avatars").arg(avatars.size());
    };
    DmHeaderState state;
    state.peerId = QStringLiteral("12D3KooWEsq1fXz");
    header.setState(state);
    // The initials skip the leading "12D3KooW" of the id: what follows is "Esq1fXz", which gives
    // ES.
    EXPECT_EQ(initials(), "ES");  // no name yet: the id's
    state.displayName = QStringLiteral("Bob Ortega");
    header.setState(state);
    EXPECT_EQ(initials(), "BO");
}

TEST_F(PaneTest, AChannelLeavesOutBlockedPeopleAndShowsItsWelcomeWhenNothingIsLeft) {
    auto* pane = new ChannelChatPane(app, QStringLiteral("conf:meet"), QStringLiteral("main"),
                                     QStringLiteral("Standup"), 0, &window);
    pane->resize(window.size());
    window.show();
    EXPECT_TRUE(pane->channelHeader()->isConference());
    app.channelChatProvider().receiveMessage("conf:meet", "main", "12D3KooWtroll", "go away",
                                             1'800'000'000'000LL, "c1", QString(), std::nullopt, std::nullopt,
                                             std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return pane->historyLoaded() && pane->model().rowCount() == 1; }));
    EXPECT_FALSE(pane->emptyView()->isVisibleTo(pane));
    testing::awaitTask(app.blockedUsersProvider().block(QStringLiteral("12D3KooWtroll")));
    // Hidden messages can keep their rows in the model, so visibleCount is what tells that nothing
    // is left to show. No wait is needed, as the block has been awaited.
    EXPECT_EQ(pane->model().visibleCount(), 0);
    EXPECT_TRUE(pane->emptyView()->isVisibleTo(pane));
    // The welcome uses the channel's name "Standup", not its id "main".
    EXPECT_TRUE(paneEmptyTexts(pane->emptyView()).contains("Welcome to #Standup"));
}

// Serves the user's permission mask in every server.
class PermissionsCore : public testing::MessagingCoreFake {
  public:
    std::uint32_t mask = 247;
    ApiResult<wire::ops::GetMyPermissions> coreApiCrdtGetMyPermissions(
        wire::ops::GetMyPermissions::Args) override {
        // The mask is read at each call, so a test can change it between loads. It goes in as a
        // parameter because a coroutine keeps its parameters in its frame, while captures would
        // die with the temporary lambda.
        return [](std::uint32_t m) -> QCoro::Task<std::uint32_t> { co_return m; }(mask);
    }
};

TEST(ChannelReadGate, AKnownMaskWithoutReadMessagesHidesTheConversation) {
    TarvexTheme::setApplicationTheme(TarvexTheme::dark());
    auto& core = testing::FakeCoreApi::install<PermissionsCore>();
    // 247 without 64 is 183; every other bit stays set. Set before the pane exists, so that the
    // first mask it gets already lacks the permission.
    core.mask = 247 & ~64u;
    AppState app;
    QWidget window;
    window.resize(600, 500);
    auto* pane = new ChannelChatPane(app, QStringLiteral("s1"), QStringLiteral("c1"),
                                     QStringLiteral("general"), 0, &window);
    pane->resize(window.size());
    window.show();
    // Gives the channel a message, so that a hidden list comes from the missing permission and not
    // from an empty conversation.
    app.channelChatProvider().receiveMessage("s1", "c1", "12D3KooWother", "not for you", 1'800'000'000'000LL,
                                             "m1", QString(), std::nullopt, std::nullopt, std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return !pane->isReadable(); }));
    ASSERT_NE(pane->noReadNotice(), nullptr);
    EXPECT_TRUE(pane->noReadNotice()->isVisibleTo(pane));
    EXPECT_TRUE(paneEmptyTexts(pane->noReadNotice())
                    .contains("You don't have permission to read messages in this channel"));
    EXPECT_FALSE(pane->listView()->isVisibleTo(pane));
    EXPECT_FALSE(pane->emptyView()->isVisibleTo(pane));
    // Read Messages granted: the conversation shows.
    core.mask = 247;
    // Changing the fake's mask notifies nobody; the holder sees the new value only when it loads
    // again.
    app.myPermissionsProvider().watch(QStringLiteral("s1"))->reload();
    ASSERT_TRUE(waitUntil([&] { return pane->isReadable(); }));
    EXPECT_FALSE(pane->noReadNotice()->isVisibleTo(pane));
    EXPECT_TRUE(waitUntil([&] { return pane->listView()->isVisibleTo(pane); }));
}

// Records the file requests a pane's holder sends, and fails those to refusing peers.
class FileRequestCore : public testing::MessagingCoreFake {
  public:
    std::vector<std::string> asked;  // "<file> <peer>"
    std::set<std::string> refusing;
    ApiResult<wire::ops::RequestFileFromPeer> coreApiNetworkRequestFileFromPeer(
        wire::ops::RequestFileFromPeer::Args a) override {
        // Recorded before the refusal is decided, so failed attempts appear in the list too.
        asked.push_back(a.fileId + " " + a.peerId);
        // The exception is thrown inside the coroutine, so it reaches whoever awaits the task, as
        // a failed request would. The flag is a parameter for the same lifetime reason as the mask
        // above.
        return [](bool fail) -> QCoro::Task<wire::Unit> {
            if (fail) throw CoreError("unreachable");
            co_return wire::Unit{};
        }(refusing.count(a.peerId) > 0);
    }
};

// The files around the messages in view go to online members one after another: the sender
// first, then the others in id order (never the user), the next one after a failure, each file
// once; outside auto-download only voice messages.
TEST(VisibleFiles, AskOnlineMembersForTheMissingFilesAroundTheView) {
    auto& core = testing::FakeCoreApi::install<FileRequestCore>();
    core.refusing = {"bob"};
    AppState app;
    // Rows without a file stay empty optionals. The index is the row number, which the distance
    // from the view is measured by.
    std::vector<std::optional<ShownFile>> shown(60);
    const auto file = [](const char* id, const char* sender) {
        return ShownFile{.fileId = id, .fileName = QString(id) + ".png", .senderId = sender};
    };
    shown[10] = file("f10", "carol");  // 15 before the first row in view: asked
    shown[9] = file("f9", "bob");      // 16 before: not
    // identityOf turns the sender bob-phone into bob, who is online and so comes first. He
    // refuses, and alice, the first of the others by id, is asked next.
    shown[30] = file("f30", "bob-phone");
    shown[31] = file("f31", "erin");  // the sender offline: the others in order
    shown[32] = ShownFile{.fileId = "f32", .fileName = "f32.png", .senderId = "carol", .complete = true};
    shown[33] = ShownFile{.fileId = "f33", .fileName = "f33.png", .senderId = "carol", .onDisk = true};
    shown[34] = file("f34", "carol");  // already under way
    shown[40] = file("f40", "alice");  // 15 after the last row in view: asked
    shown[41] = file("f41", "alice");  // 16 after: not
    const auto facts = [] {
        VisibleFilesFacts f;
        f.onlineMembers = {"alice", "bob", "carol", "me"};
        f.identityOf = [](const QString& peer) { return peer == "bob-phone" ? QString("bob") : peer; };
        f.transferUnderWay = [](const QString& id) { return id == "f34"; };
        f.ownPeerId = "me";
        return f;
    };
    // First and last row in view are both 25, so rows 10 to 40 count. The requests go out in row
    // order: f10, f30 (twice), f31, f40.
    testing::awaitTask(app.channelChatProvider().requestVisibleFiles(shown, 25, 25, facts()));
    EXPECT_EQ(core.asked,
              (std::vector<std::string>{"f10 carol", "f30 bob", "f30 alice", "f31 alice", "f40 alice"}));
    // A second call over the same window asks for nothing new.
    core.asked.clear();
    // The facts are built anew and say nothing of the earlier requests, so it is the holder that
    // remembers which files it has asked for.
    testing::awaitTask(app.channelChatProvider().requestVisibleFiles(shown, 25, 25, facts()));
    EXPECT_TRUE(core.asked.empty());

    // Auto-download off: only voice messages.
    std::vector<std::optional<ShownFile>> voice{
        ShownFile{.fileId = "v1", .fileName = "Voice message.ogg", .senderId = "carol"},
        ShownFile{.fileId = "v2", .fileName = "voice_1700.ogg", .senderId = "carol"},
        ShownFile{.fileId = "p1", .fileName = "photo.ogg.png", .senderId = "carol"}};
    auto off = facts();
    off.autoDownloadOff = true;
    testing::awaitTask(app.channelChatProvider().requestVisibleFiles(voice, 0, 2, off));
    // The ".ogg" inside "photo.ogg.png" does not make it a voice message, so p1 is left out.
    EXPECT_EQ(core.asked, (std::vector<std::string>{"v1 carol", "v2 carol"}));
    // Nobody online: nothing.
    core.asked.clear();
    // v1 and v2 were already asked for, so they would stay silent anyway. p1 is still unasked,
    // which leaves the empty member list as the reason that nothing goes out.
    voice[2]->fileName = "Voice message.ogg";
    auto alone = facts();
    alone.onlineMembers.clear();
    testing::awaitTask(app.channelChatProvider().requestVisibleFiles(voice, 0, 2, alone));
    EXPECT_TRUE(core.asked.empty());
}

// A channel's sync mark is built with its header and shown only while a sync runs: hidden, its
// refresh glyph turns no frames (it held the animation clock at 60 ticks a second in every
// server view before).
TEST(SpinningRefreshIcon, TurnsOnlyWhileShown) {
    QWidget window;
    // As a child created before its window is shown, the icon becomes visible together with the
    // window.
    auto* icon = new SpinningRefreshIcon(Qt::red, false, &window);
    EXPECT_FALSE(icon->isTurning()) << "turning before it was ever shown";
    window.show();
    EXPECT_TRUE(icon->isTurning());
    icon->hide();
    EXPECT_FALSE(icon->isTurning());
    icon->show();
    EXPECT_TRUE(icon->isTurning());
    // The second argument reduces motion: this icon is shown like the first one but must stay
    // still.
    SpinningRefreshIcon still(Qt::red, true);
    still.show();
    EXPECT_FALSE(still.isTurning()) << "turning with motion reduced";
}

}  // namespace conversation_pane_test
}  // namespace tarvex
