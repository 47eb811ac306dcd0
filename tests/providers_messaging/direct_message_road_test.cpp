// The road of a direct message through the hub and the holders, against a core served from memory.

#include <gtest/gtest.h>

#include <QRegularExpression>

#include "await_task.h"
#include "app/providers/app_state.h"
#include "messaging_core_fake.h"

namespace tarvex::testing {
namespace direct_message_road_test {

using wire::network_event::dmMessageDeleted;
using wire::network_event::dmMessageEdited;
using wire::network_event::messageReceived;
using wire::network_event::messageSent;

class DirectMessageRoad : public ::testing::Test {
  protected:
    void SetUp() override {
        core = &FakeCoreApi::install<MessagingCoreFake>();
        app.eventStreamProvider().notifLog = [this](const QString& line) { notifLines << line; };
        // Toasts are recorded as "peer:text" instead of being shown; the third argument is
        // ignored.
        app.systemNotificationProvider().toasts().showDm = [this](QString text, QString peer, QString) {
            toasts << peer + ":" + text;
        };
    }

    // Hands a received message straight to the hub, with no event stream between. Each one carries
    // the time 1000, so messages sent through here tie on time and their order shows how ties are
    // handled. The duplicate flag is the core's own mark for a resend.
    void receive(const std::string& from, const std::string& id, bool own = false, bool duplicate = false) {
        app.eventStreamProvider().dispatch(messageReceived(from, "hi " + id, std::int64_t(1000), id,
                                                           std::string(), std::nullopt, std::nullopt,
                                                           std::nullopt, own, duplicate));
    }
    const std::vector<ChatMessage>& bob() { return app.chatProvider().state().messages("bob"); }

    MessagingCoreFake* core = nullptr;
    AppState app;
    QStringList notifLines;
    QStringList toasts;
};

TEST_F(DirectMessageRoad, SendAppendsTheOwnMessageUnderAFreshIdAndMarksItSeen) {
    const QString id = awaitTask(app.chatProvider().sendMessage("bob", "hello"));
    // The id is made before the message goes out: the one returned, the one the core was given and
    // the one in the conversation are the same 32 hex digits.
    EXPECT_TRUE(QRegularExpression("^[0-9a-f]{32}$").match(id).hasMatch()) << id.toStdString();
    ASSERT_EQ(core->sent.size(), 1u);
    EXPECT_EQ(core->sent[0].messageId, id.toStdString());
    ASSERT_EQ(bob().size(), 1u);
    EXPECT_TRUE(bob()[0].isOwn);
    // The seen mark is waited for, since its save may finish after sendMessage has returned.
    EXPECT_TRUE(waitUntil([&] { return core->settings["seen:dm:bob"] == id.toStdString(); }));

    // The core's confirmation puts its time and signature on the message in place.
    app.eventStreamProvider().dispatch(
        messageSent("bob", id.toStdString(), std::int64_t(5000), std::string("sig"), std::string("key")));
    EXPECT_EQ(bob()[0].timestamp.toMSecsSinceEpoch(), 5000);
    EXPECT_EQ(bob()[0].signature, "sig");
}

TEST_F(DirectMessageRoad, AFailedSendAddsNothingAndReachesTheCaller) {
    // Makes the fake core refuse the send.
    core->sendError = "peer unreachable";
    EXPECT_THROW(awaitTask(app.chatProvider().sendMessage("bob", "hello")), CoreError);
    // Not even an empty conversation is left behind by the failure.
    EXPECT_FALSE(app.chatProvider().state().contains("bob"));
}

TEST_F(DirectMessageRoad, ReceivedMessagesCountAndNotifyOnceAndDuplicatesNever) {
    // Without focus the viewing gate lets messages through, so a missing count or toast can only
    // come from the duplicate handling.
    app.windowFocusedProvider().set(false);
    // Set so that the arrival of a message has something to clear.
    app.typingProvider().setTyping("bob", "bob");
    receive("bob", "m1");
    receive("bob", "m1", false, true);  // a resend the core recognised: dropped by id, never counted
    receive("bob", "m2", false, true);  // stored, never counted
    // The id decides what is stored and the flag decides what is counted: the second m1 is
    // dropped, while m2 is kept although it is flagged. Three events therefore give two messages,
    // one unread and one toast.
    ASSERT_EQ(bob().size(), 2u);
    EXPECT_EQ(bob()[1].messageId, "m2");
    EXPECT_EQ(app.unreadProvider().state().dmUnreadCount("bob"), 1);
    EXPECT_TRUE(app.typingProvider().state().empty());
    EXPECT_EQ(toasts.size(), 1);
}

TEST_F(DirectMessageRoad, EditAndDeleteEventsChangeTheConversation) {
    receive("bob", "m1");
    app.eventStreamProvider().dispatch(
        dmMessageEdited("bob", "m1", "edited", std::int64_t(2000), std::nullopt, std::nullopt));
    EXPECT_EQ(bob()[0].text, "edited");
    EXPECT_EQ(bob()[0].editedAt->toMSecsSinceEpoch(), 2000);

    int changes = 0;
    QObject::connect(&app.chatProvider(), &StateHolder::changed, [&] { ++changes; });
    // Deleting an id the conversation lacks must not publish, or listeners would redraw for
    // nothing.
    app.eventStreamProvider().dispatch(dmMessageDeleted("bob", "unknown", std::int64_t(0)));
    EXPECT_EQ(changes, 0);
    app.eventStreamProvider().dispatch(dmMessageDeleted("bob", "m1", std::int64_t(0)));
    EXPECT_TRUE(bob().empty());
}

TEST_F(DirectMessageRoad, OwnMessageFromAnotherDeviceMarksSeenAndNeverNotifies) {
    // Unfocused, a message from someone else would raise a toast and count as unread, so the
    // silence below is due to the own flag alone.
    app.windowFocusedProvider().set(false);
    receive("bob", "m9", true);
    EXPECT_TRUE(toasts.isEmpty());
    EXPECT_EQ(app.unreadProvider().state().dmUnreadCount("bob"), 0);
    EXPECT_TRUE(waitUntil([&] { return core->settings["seen:dm:bob"] == "m9"; }));
}

// The first six flags set the scene; unread, notified and suppressedLine are what one message from
// bob must then cause.
struct GateCase {
    const char* name;
    bool visible, focused, bobSelected, serverSelected, atBottom, enabled;
    int unread;
    bool notified;
    bool suppressedLine;
};

// The first row meets each condition for viewing: window visible and focused, bob selected, no
// server selected, scrolled to the bottom. The next four each break one of them, which is enough
// for the message to count and notify. The muted row neither counts nor notifies, and leaves no
// suppression line, because it is the setting and not the gate that silences it.
const GateCase kGateCases[] = {
    {"viewing", true, true, true, false, true, true, 0, false, true},
    {"unfocused", true, false, true, false, true, true, 1, true, false},
    {"other conversation", true, true, false, false, true, true, 1, true, false},
    {"server selected", true, true, true, true, true, true, 1, true, false},
    {"scrolled up", true, true, true, false, false, true, 1, true, false},
    {"muted conversation", false, false, false, false, true, false, 0, false, false},
};

class DirectMessageGate : public DirectMessageRoad, public ::testing::WithParamInterface<GateCase> {};

TEST_P(DirectMessageGate, DecidesCountNotificationAndLog) {
    const GateCase& c = GetParam();
    app.windowVisibleProvider().set(c.visible);
    app.windowFocusedProvider().set(c.focused);
    app.selectedPeerProvider().set(c.bobSelected ? std::optional<QString>("bob") : std::nullopt);
    app.selectedServerProvider().set(c.serverSelected ? std::optional<QString>("s1") : std::nullopt);
    app.chatAtBottomProvider().set(c.atBottom);
    // Written only for the muted row; the others rely on notifications being on by default.
    if (!c.enabled) awaitTask(app.notificationSettingsProvider().setDmEnabled("bob", false));
    receive("bob", "m1");
    EXPECT_EQ(app.unreadProvider().state().dmUnreadCount("bob"), c.unread);
    // Visible and focused, the notification is an in-app card rather than a toast.
    EXPECT_EQ(!toasts.isEmpty() || !app.systemNotificationProvider().state().empty(), c.notified);
    // contains() compares whole lines, so the wording and both flag values must match the log
    // exactly.
    const bool suppressed =
        notifLines.contains("DM suppressed by the viewing gate — visible=true focused=true");
    EXPECT_EQ(suppressed, c.suppressedLine);
    // No unread with notifications on means the message was viewed, and then it must also be
    // marked seen. The muted row has no unread either, but says nothing about the mark.
    if (c.unread == 0 && c.enabled) {
        EXPECT_TRUE(waitUntil([&] { return core->settings["seen:dm:bob"] == "m1"; }));
    }
}

// Test names may hold only letters, digits and underscores, so "other conversation" becomes
// "other_conversation".
INSTANTIATE_TEST_SUITE_P(Cases, DirectMessageGate, ::testing::ValuesIn(kGateCases), [](const auto& info) {
    std::string n = info.param.name;
    // The cast matters because isalnum is undefined for negative char values.
    for (char& ch : n)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
    return n;
});

// The window system is asked beside the kept flags: a missed focus-out or hide still raises a toast,
// and a focus flag the window system contradicts is corrected.
TEST_F(DirectMessageRoad, TheWindowSystemsAnswerOverridesAStaleFocusOrVisibleFlag) {
    // shown and focused are the window system's answers, with nullopt for no answer;
    // focusFlagAfter is the kept flag once a message has been notified.
    struct Case {
        std::optional<bool> shown, focused;
        bool toast;
        bool focusFlagAfter;
    };
    const Case kCases[] = {
        {true, true, false, true},
        {true, false, true, false},
        {false, true, true, true},
        {true, std::nullopt, true, false},  // no answer counts as not focused
    };
    for (const Case& c : kCases) {
        // One app serves all the rows, so the toasts and the card of the previous row are removed
        // first. The card left by row one would otherwise make the emptiness check of row two
        // fail.
        toasts.clear();
        app.systemNotificationProvider().dismissCard("bob");
        // Both kept flags claim the window is in view before each row, also after a row that
        // corrected the focus flag to false.
        app.windowVisibleProvider().set(true);
        app.windowFocusedProvider().set(true);
        app.systemNotificationProvider().setWindowProbe({[&] { return c.shown; }, [&] { return c.focused; }});
        app.systemNotificationProvider().notifyDm("bob", "ping");
        // Exactly one of the two appears: a toast when the window is hidden or unfocused,
        // otherwise a card. A hidden window alone raises the toast but leaves the focus flag true,
        // as the third row shows.
        EXPECT_EQ(toasts.size(), c.toast ? 1 : 0);
        EXPECT_EQ(app.systemNotificationProvider().state().empty(), c.toast);
        EXPECT_EQ(app.windowFocusedProvider().state(), c.focusFlagAfter);
    }
}

TEST_F(DirectMessageRoad, LoadKeepsMessagesThatArrivedMeanwhileInTimeOrder) {
    // The stored times run from 0 to 2490 in steps of 10, so the live message at 1000 ties with
    // s100. The order check below accepts such ties.
    for (int i = 0; i < 250; ++i)
        core->stored["bob"].push_back(storedMessage("bob", "s" + std::to_string(i), 10 * i, false));
    // Both are held before the load, one to be dropped by it and one to survive it.
    app.chatProvider().addSendFailure("bob", "offline");
    receive("bob", "live");  // time 1000, inside the stored window
    awaitTask(app.chatProvider().loadHistory("bob"));
    const auto& list = bob();
    // A merge may exceed the 200 that appends keep, so the live message does not push out a loaded
    // one.
    ASSERT_EQ(list.size(), 201u);  // the 200 the core returned plus the live one; the failure note is gone
    EXPECT_TRUE(std::is_sorted(list.begin(), list.end(),
                               [](const auto& a, const auto& b) { return a.timestamp < b.timestamp; }));
}

TEST_F(DirectMessageRoad, AppendsKeepTheNewest200) {
    // The messages m0 to m200 share one time, so arrival order decides which is oldest: the 201st
    // append drops m0 and leaves m1 in front.
    for (int i = 0; i < 201; ++i) receive("bob", "m" + std::to_string(i));
    ASSERT_EQ(bob().size(), 200u);
    EXPECT_EQ(bob().front().messageId, "m1");
}

}  // namespace direct_message_road_test
}  // namespace tarvex::testing
