// Channel messages, hints, typing, pins, servers and sync events fed into the hub.

#include <gtest/gtest.h>

#include "await_task.h"
#include "app/providers/app_state.h"
#include "messaging_core_fake.h"

namespace tarvex::testing {
namespace hub_routing_test {

namespace ev = wire::network_event;

class HubRouting : public ::testing::Test {
  protected:
    void SetUp() override {
        core = &FakeCoreApi::install<MessagingCoreFake>();
        // "Ann" is the own name that the mention cases and the hints are matched against; other
        // ids serve as their own names.
        app.peerDirectory().displayNameFor = [](const QString& id) {
            return id == "me" ? QString("Ann") : id;
        };
        app.identityProvider().setPeerId("me");
        app.windowFocusedProvider().set(false);
        // The callback gets the body first and the title fourth; a toast is kept as "title|body".
        app.systemNotificationProvider().toasts().showChannel =
            [this](QString body, QString, QString, QString title, QString) { toasts << title + "|" + body; };
    }
    void channelMessage(const std::string& id, const std::string& text, const std::string& from = "bob",
                        bool replyToOwn = false) {
        // The time rises by one with each call, from 1000 on. Equal texts from one sender
        // therefore never share a time and are not dropped as duplicates.
        hub().dispatch(ev::channelMessageReceived("s1", "c1", from, text, std::int64_t(1000 + _clock++), id,
                                                  std::string(), std::nullopt, std::nullopt, std::nullopt,
                                                  replyToOwn, false));
    }
    // Feeds a notification hint, which carries the sender, the message id and the mentioned names
    // but no text.
    void hint(const std::string& id, std::vector<std::string> names = {}, const std::string& from = "bob") {
        hub().dispatch(
            ev::channelNotificationHint("s1", "c1", from, id, false, wire::List<std::string>(names), false));
    }
    EventStreamNotifier& hub() { return app.eventStreamProvider(); }
    int unread() const {
        // The cast lets this const helper go through the accessor of the non-const AppState.
        return const_cast<AppState&>(app).unreadProvider().state().channelUnreadCount("s1", "c1");
    }

    MessagingCoreFake* core = nullptr;
    AppState app;
    QStringList toasts;
    int _clock = 0;
};

struct MentionCase {
    const char* text;
    bool replyToOwn;
    NotificationLevel level;
    // The three expected counts after a single message, so each is 0 or 1.
    int unread;
    int mentions;
    int toasts;
};

// Each row is one message from bob under one server level. At the mentions level "hey @Annabel"
// counts because it contains "@Ann", and "no at sign" counts only because it replies to an own
// message. At the nothing level even "@everyone" leaves all three counts at 0.
const MentionCase kMentionCases[] = {
    {"hello there", false, NotificationLevel::all, 1, 0, 1},
    {"hello there", false, NotificationLevel::mentions, 0, 0, 0},
    {"hi all @everyone", false, NotificationLevel::mentions, 1, 1, 1},
    {"hey @Annabel", false, NotificationLevel::mentions, 1, 1, 1},  // substring test
    {"no at sign", true, NotificationLevel::mentions, 1, 1, 1},
    {"@everyone", false, NotificationLevel::nothing, 0, 0, 0},
};

// HubRouting is a plain fixture that TEST_F also uses, so the parameter is mixed in here for
// TEST_P.
class ChannelGate : public HubRouting, public ::testing::WithParamInterface<MentionCase> {};

TEST_P(ChannelGate, CountsMentionsAndNotifiesByLevel) {
    const MentionCase& c = GetParam();
    // The level has to be in place before the message is dispatched, because the message is judged
    // as it arrives.
    awaitTask(app.notificationSettingsProvider().setServerLevel("s1", c.level));
    channelMessage("x1", c.text, "bob", c.replyToOwn);
    EXPECT_EQ(unread(), c.unread);
    EXPECT_EQ(app.unreadProvider().state().channelMentions("s1", "c1"), c.mentions);
    // The channel is not in the selected server's map: its name comes from the core (none here).
    EXPECT_TRUE(waitUntil([&] { return toasts.size() == c.toasts; }, c.toasts ? 5000 : 50));
    if (c.toasts) {
        // "Server" and "#channel" are the fallback names, as the fake holds no channels for s1.
        EXPECT_EQ(toasts[0], "Server • #channel|bob: " + QString(c.text));
    }
    // The id is remembered in every case, also where the level kept the message from being
    // counted.
    EXPECT_TRUE(hub().hasSeenChannelMessage("x1"));
}

INSTANTIATE_TEST_SUITE_P(Cases, ChannelGate, ::testing::ValuesIn(kMentionCases));

TEST_F(HubRouting, BlockedSenderIsNeitherCountedNorNotifiedButSeen) {
    awaitTask(app.blockedUsersProvider().block("bob"));
    // "@everyone" would count as a mention from any other sender, so only the block can keep the
    // count at 0.
    channelMessage("x1", "@everyone");
    EXPECT_EQ(unread(), 0);
    EXPECT_TRUE(hub().hasSeenChannelMessage("x1"));
    // A new id, so the hint cannot be skipped as already seen; the block must stop it too.
    hint("x2");
    EXPECT_EQ(unread(), 0);
}

TEST_F(HubRouting, AnOwnMessageFromAnotherDeviceIsNeitherCountedNorNotified) {
    channelMessage("x1", "@everyone", "me");
    EXPECT_EQ(unread(), 0);
    EXPECT_TRUE(hub().hasSeenChannelMessage("x1"));
    // Here the wait is meant to run out: no toast may turn up within 50 ms.
    EXPECT_FALSE(waitUntil([&] { return !toasts.isEmpty(); }, 50));
    // The message still belongs in the conversation, which is keyed "server:channel"; only the
    // count and the toast are withheld.
    EXPECT_EQ(app.channelChatProvider().state().messages("s1:c1").size(), 1u);
}

TEST_F(HubRouting, HintsCountOnlyWhatNoMessageCountedAndNeverNotify) {
    channelMessage("x1", "hello");
    hint("x1");  // already counted by the message
    EXPECT_EQ(unread(), 1);
    // An id no message has brought, so it raises the count from 1 to 2. The next hint comes from
    // "me" and leaves it there.
    hint("x2");
    hint("x3", {}, "me");  // the user's own device
    EXPECT_EQ(unread(), 2);
    // From here a hint needs the own name to count: x4 names nobody and is passed over, x5 names
    // Ann and brings the count to 3.
    awaitTask(app.notificationSettingsProvider().setServerLevel("s1", NotificationLevel::mentions));
    hint("x4");
    hint("x5", {"Ann"});
    EXPECT_EQ(unread(), 3);
    EXPECT_EQ(toasts.size(), 1);  // x1 only
    // Server and channel are both set, since together they make s1:c1 the open channel.
    app.selectedServerProvider().set(QString("s1"));
    app.selectedChannelProvider().set(QString("c1"));
    hint("x6", {"Ann"});  // the selected channel, even with the window unfocused
    EXPECT_EQ(unread(), 3);
}

TEST_F(HubRouting, SeenIdsAreTrimmedToTheNewest251) {
    // This sends 501 messages, id0 to id500. The newest 251 of them are id250 to id500, so id249
    // is the last one forgotten and id250 the first one kept.
    for (int i = 0; i <= 500; ++i) channelMessage("id" + std::to_string(i), "t" + std::to_string(i));
    EXPECT_EQ(hub().seenChannelMessageCount(), 251u);
    EXPECT_FALSE(hub().hasSeenChannelMessage("id249"));
    EXPECT_TRUE(hub().hasSeenChannelMessage("id250"));
}

TEST_F(HubRouting, ChannelDuplicatesAreDroppedBySenderTextAndTime) {
    // Dispatches directly because channelMessage() moves the time on with each call, while
    // duplicates need one fixed time, here 7.
    auto send = [&](const std::string& id, const std::string& text) {
        hub().dispatch(ev::channelMessageReceived("s1", "c1", "bob", text, std::int64_t(7), id, std::string(),
                                                  std::nullopt, std::nullopt, std::nullopt, false, false));
    };
    send("a", "same");
    // A new id does not save a message whose sender, text and time are already held.
    send("b", "same");
    // The reverse case: the id is used already, but the text differs, so the message is kept. Two
    // of the three remain.
    send("a", "other");
    const auto& list = app.channelChatProvider().state().messages("s1:c1");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].text, "other");
}

TEST_F(HubRouting, TypingMarksByIdentityOrChannelAndPins) {
    // With empty server and channel ids the mark goes under the sender's identity; with both given
    // it goes under "s1:c1".
    hub().dispatch(ev::typingStarted("bob", "", ""));
    hub().dispatch(ev::typingStarted("carl", "s1", "c1"));
    EXPECT_TRUE(app.typingProvider().state().at("bob").contains("bob"));
    EXPECT_TRUE(app.typingProvider().state().at("s1:c1").contains("carl"));
    hub().dispatch(ev::messagePinned("s1", "c1", "p1"));
    // Pinning the same message again must not list it twice.
    hub().dispatch(ev::messagePinned("s1", "c1", "p1"));
    EXPECT_EQ(app.pinnedProvider().state().at("s1:c1"), QStringList{"p1"});
    hub().dispatch(ev::messageUnpinned("s1", "c1", "p1"));
    // Removing the last pin removes the channel's entry itself, so no empty list stays behind.
    EXPECT_FALSE(app.pinnedProvider().state().count("s1:c1"));
}

TEST_F(HubRouting, LeavingTheSelectedServerClearsTheSelection) {
    app.serverListProvider().onServerCreated("s1", "One");  // refresh fails against this core: ignored
    app.selectedServerProvider().set(QString("s1"));
    app.selectedChannelProvider().set(QString("c1"));
    // Another member's leaving does not touch the selection; only the own id, set to "me" in
    // SetUp, does.
    hub().dispatch(ev::memberLeft("s1", "bob"));
    EXPECT_EQ(app.selectedServerProvider().state(), QString("s1"));
    hub().dispatch(ev::memberLeft("s1", "me"));
    // find() gives a null pointer for a server that is no longer listed.
    EXPECT_EQ(app.serverListProvider().state().find("s1"), nullptr);
    EXPECT_FALSE(app.selectedServerProvider().state());
    EXPECT_FALSE(app.selectedChannelProvider().state());
}

TEST_F(HubRouting, ChannelEventsChangeOnlyTheSelectedServersList) {
    app.selectedServerProvider().set(QString("s1"));
    hub().dispatch(ev::channelAdded("s1", "c1", "general", "text"));
    // s2 is not selected, so c9 must not appear in the list. That is why the size below is 1 and
    // not 2.
    hub().dispatch(ev::channelAdded("s2", "c9", "elsewhere", "text"));
    hub().dispatch(ev::channelRenamed("s1", "c1", "lobby"));
    ASSERT_EQ(app.channelListProvider().state().size(), 1u);
    EXPECT_EQ(app.channelListProvider().state().at("c1").name, "lobby");
    hub().dispatch(ev::channelRemoved("s1", "c1"));
    EXPECT_TRUE(app.channelListProvider().state().empty());
}

struct SyncCase {
    const char* name;
    std::vector<wire::NetworkEventRef> events;
    ServerSyncStatus status;
    // Whether a watchdog is expected for s1 after the last event. In these cases it is there only
    // when the last event is a sync start.
    bool watchdog;
};

TEST_F(HubRouting, SyncEventsMoveTheServerStatus) {
    // The events of a case run in order, and the earlier ones matter: a start alone gives syncing,
    // while a start after a failure gives retrying. A failure whose text is "session re-keying"
    // also gives retrying, but without a watchdog.
    const SyncCase cases[] = {
        {"start", {ev::messageSyncStarted("s1", "bob")}, ServerSyncStatus::syncing, true},
        {"complete",
         {ev::messageSyncStarted("s1", "bob"), ev::messageSyncCompleted("s1", std::uint32_t(0))},
         ServerSyncStatus::synced,
         false},
        {"fail", {ev::messageSyncFailed("s1", "timeout")}, ServerSyncStatus::failed, false},
        {"retry after failure",
         {ev::messageSyncFailed("s1", "x"), ev::messageSyncStarted("s1", "bob")},
         ServerSyncStatus::retrying,
         true},
        {"re-keying", {ev::messageSyncFailed("s1", "session re-keying")}, ServerSyncStatus::retrying, false},
    };
    for (const auto& c : cases) {
        // A new AppState for each case, as the status depends on what came before and would carry
        // over.
        AppState fresh;
        for (const auto& e : c.events) fresh.eventStreamProvider().dispatch(e);
        EXPECT_EQ(fresh.syncStatusProvider().statusOf("s1"), c.status) << c.name;
        EXPECT_EQ(fresh.eventStreamProvider().hasSyncWatchdog("s1"), c.watchdog) << c.name;
    }
    hub().dispatch(ev::messageSyncStarted("s1", "bob"));
    hub().dispatch(ev::messageSyncProgress("s1", "c1", std::uint32_t(5), std::uint32_t(10)));
    hub().dispatch(ev::messageSyncProgress("s1", "c2", std::uint32_t(1), std::uint32_t(2)));
    // Progress is summed over the server's channels: 5 + 1 = 6 done of 10 + 2 = 12.
    EXPECT_EQ(app.syncProgressProvider().state().at("s1"), (SyncProgress{6, 12}));
    hub().dispatch(ev::messageSyncCompleted("s1", std::uint32_t(3)));
    // Completion leaves a lasting mark that s1 has synced, while its progress and syncing-peer
    // entries are removed, not set to zero.
    EXPECT_TRUE(hub().syncedOnce("s1"));
    EXPECT_FALSE(app.syncProgressProvider().state().count("s1"));
    EXPECT_FALSE(app.syncingPeersProvider().state().count("s1"));
}

TEST_F(HubRouting, AnArmThatThrowsIsLoggedAndTheNextEventIsHandled) {
    // Kept so that the working lookup can be put back for the second message.
    auto lookup = app.peerDirectory().identityOf;
    app.peerDirectory().identityOf = [](const QString&) -> QString {
        throw std::runtime_error("lookup failed");
    };
    channelMessage("x1", "first");  // the gate throws after the message was stored
    EXPECT_EQ(app.channelChatProvider().state().messages("s1:c1").size(), 1u);
    app.peerDirectory().identityOf = lookup;
    // A null event must be tolerated, as must the expiry of a peer nobody has discovered.
    hub().dispatch(nullptr);
    hub().dispatch(ev::peerExpired("nobody"));
    channelMessage("x2", "second");
    // Only x2 is counted. The exception cut x1 off after it was stored and before it was counted.
    EXPECT_EQ(unread(), 1);
}

// The line of a failed arm names the event's kind and message id; the text never leaves.
TEST_F(HubRouting, AFailedArmIsLoggedByKindAndIdWithoutTheMessageText) {
    // Static because the handler below is a lambda without captures and can reach only static
    // storage; cleared because it outlives one run of the test.
    static QStringList lines;
    lines.clear();
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext&, const QString& line) { lines << line; });
    app.peerDirectory().identityOf = [](const QString&) -> QString {
        throw std::runtime_error("lookup failed");
    };
    channelMessage("x7", "meet me at the old mill");
    // Put back before the checks, so a failing ASSERT that returns early cannot leave the handler
    // installed.
    qInstallMessageHandler(previous);
    const QStringList failures = lines.filter("Unhandled dispatch error");
    ASSERT_EQ(failures.size(), 1) << lines.join('\n').toStdString();
    EXPECT_EQ(failures[0],
              "[TARVEX] Unhandled dispatch error: lookup failed\nNetworkEvent.channelMessageReceived id=x7");
    // Looks through all captured lines, not just the failure line, for a piece of the message
    // text.
    EXPECT_FALSE(lines.join('\n').contains("old mill"));
}

}  // namespace hub_routing_test
}  // namespace tarvex::testing
