// Guest mode's saved servers (their stored form, the real-time limit, what a mode change asks of
// the core), the guest state's channel map and message merge, and the relay figures and naming.

#include <gtest/gtest.h>

#include <QJsonDocument>

#include "../prefs/settings_store_fake.h"
#include "app/providers/app_state.h"
#include "await_task.h"
#include "loopback_web_server.h"
#include "wait_for.h"
#include "app/providers/servers/guest_mode_notifier.h"
#include "app/providers/network/relay_network_notifier.h"

namespace tarvex::testing {
namespace guest_and_relay_test {

// The same key fills the store before a load, reads back what was written and selects the write
// that should fail.
const std::string kGuestKey = SavedGuestServersNotifier::kSettingKey;

class GuestServers : public ::testing::Test {
  protected:
    void SetUp() override { store = &FakeCoreApi::install<SettingsStoreFake>(); }

    // A holder with `realtime` servers r0.. in real time and `manual` servers m0.. in manual.
    std::unique_ptr<SavedGuestServersNotifier> withServers(int realtime, int manual) {
        QList<SavedGuestServer> servers;
        for (int i = 0; i < realtime; ++i)
            servers << SavedGuestServer{QString("r%1").arg(i), {}, GuestFetchMode::realtime, {}};
        for (int i = 0; i < manual; ++i)
            servers << SavedGuestServer{QString("m%1").arg(i), {}, GuestFetchMode::manual, {}};
        // The servers go through the stored form and load(), so the holder starts as it would from
        // a saved list and not from a state set by hand.
        store->stored[kGuestKey] = savedGuestServersToJson(servers).toStdString();
        auto holder = std::make_unique<SavedGuestServersNotifier>();
        // These functions only note the request, with the server id after the kind. They capture
        // the fixture, so a holder must not be used after its test.
        holder->requestChannels = [this](const QString& id) { asked << "request:" + id; };
        holder->leaveRoom = [this](const QString& id) { asked << "leave:" + id; };
        awaitTask(holder->load());
        // Whatever happened up to here is forgotten, so a test sees only the writes it caused
        // itself.
        store->saves.clear();
        return holder;
    }

    SettingsStoreFake* store = nullptr;
    QStringList asked;
};

TEST_F(GuestServers, StoredListReadsBackAndBrokenListsLoadEmpty) {
    // The 123 ms at the end would be lost in a form that keeps whole seconds, so the equality
    // below checks the precision of the time as well.
    const QDateTime at = QDateTime::fromMSecsSinceEpoch(1700000000123);
    const QList<SavedGuestServer> servers{{"s1", "Lantern", GuestFetchMode::periodic15m, at}};
    EXPECT_EQ(savedGuestServersFromJson(savedGuestServersToJson(servers)), servers);

    struct Case {
        const char* stored;
        int count;
        GuestFetchMode mode;
        const char* name;
    };
    // An unknown mode falls back to real time and a null name reads as empty, with the server
    // kept. A missing or non-text id is worse: the third row loads nothing, although its first
    // entry is valid.
    const Case cases[] = {
        {R"([{"server_id":"a","fetch_mode":"weekly"}])", 1, GuestFetchMode::realtime, ""},
        {R"([{"server_id":"a","server_name":null,"fetch_mode":"manual","saved_at":5}])", 1,
         GuestFetchMode::manual, ""},
        {R"([{"server_id":"a"},{"server_name":"no id"}])", 0, {}, ""},
        {R"([{"server_id":7}])", 0, {}, ""},
        {"not json", 0, {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored);
        const auto list = savedGuestServersFromJson(c.stored);
        ASSERT_EQ(list.size(), c.count);
        // For an empty list there is no first entry to look at, so mode and name in those rows
        // mean nothing.
        if (c.count) {
            EXPECT_EQ(list[0].fetchMode, c.mode);
            EXPECT_EQ(list[0].serverName, c.name);
        }
    }
}

TEST_F(GuestServers, SevenRealTimeServersAtMost) {
    // Seven real-time servers fill the limit exactly, so the next one in real time is the first to
    // be refused.
    auto holder = withServers(7, 0);
    EXPECT_FALSE(awaitTask(holder->addServer("x", GuestFetchMode::realtime)));
    EXPECT_TRUE(awaitTask(holder->addServer("x", GuestFetchMode::manual)));
    // The limit also holds for a server that is already saved, or adding it as manual and
    // switching afterwards would get round it. The refusal leaves the mode as it was.
    EXPECT_FALSE(awaitTask(holder->updateFetchMode("x", GuestFetchMode::realtime)));
    EXPECT_EQ(holder->find("x")->fetchMode, GuestFetchMode::manual);
    EXPECT_FALSE(awaitTask(holder->addServer("x", GuestFetchMode::manual))) << "already saved";
    // Seven servers and "x" make eight, counted in the store: the limit is on real-time servers
    // and not on the length of the list.
    EXPECT_EQ(savedGuestServersFromJson(QString::fromStdString(store->stored[kGuestKey])).size(), 8);
}

TEST_F(GuestServers, ModeChangesAskTheCoreOnlyWhatTheyNeed) {
    auto holder = withServers(1, 1);
    struct Case {
        const char* server;
        GuestFetchMode mode;
        const char* asked;  // empty: nothing
        bool writes;
    };
    // The rows share one holder and build on each other: r0 goes from real time to manual, to
    // on-launch and back to manual. Changing their order changes what each row should ask.
    const Case cases[] = {
        {"r0", GuestFetchMode::realtime, "", false},       // already so
        {"r0", GuestFetchMode::manual, "leave:r0", true},  // leaves its room
        {"r0", GuestFetchMode::onLaunch, "request:r0", true},
        {"r0", GuestFetchMode::manual, "", true},  // from on-launch: nothing asked
        {"m0", GuestFetchMode::periodic15m, "request:m0", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.server) + " to " + guestFetchModeName(c.mode).toStdString());
        // Both records are emptied for each row, or the requests and writes of the row before
        // would count again.
        asked.clear();
        store->saves.clear();
        // The change to the mode already set also returns true: false is for a refusal, not for
        // nothing to do.
        EXPECT_TRUE(awaitTask(holder->updateFetchMode(c.server, c.mode)));
        // Comparing the joined list also catches an additional request, not just a missing one.
        EXPECT_EQ(asked.join(','), c.asked);
        EXPECT_EQ(!store->saves.empty(), c.writes);
    }
}

TEST_F(GuestServers, AFailedWriteKeepsTheList) {
    auto holder = withServers(0, 1);
    // Only writes under this key fail. The addition must then throw and leave the one server it
    // had, so the state does not show a server that was not stored.
    store->failingSaves.insert(kGuestKey);
    EXPECT_THROW(awaitTask(holder->addServer("y", GuestFetchMode::manual)), std::exception);
    EXPECT_EQ(holder->state().size(), 1);
}

TEST(GuestState, ChannelsMergeAndAChannelGoingPrivateLeavesTheSelection) {
    GuestModeNotifier guest;
    guest.setChannels("s", {{"c1", "general"}});
    // c1 is already there, so this adds nothing; with c2 the map holds two channels and not three.
    guest.addChannel("s", {"c1", "general"});
    guest.addChannel("s", {"c2", "news"});
    EXPECT_EQ(guest.state().channels.at("s").size(), 2);

    const auto message = [](const char* id, qint64 ms) {
        ChannelChatMessage m;
        m.messageId = id;
        m.text = id;
        m.timestamp = QDateTime::fromMSecsSinceEpoch(ms);
        return m;
    };
    // This is the newer page, merged first; the older one follows, as when a user scrolls back.
    // "b" is in both and must appear once.
    guest.mergeMessages("s", "c1", {message("b", 2000), message("c", 3000)}, true);
    // "a2" comes after "b" but shares its millisecond with a smaller id: it goes before it.
    guest.mergeMessages("s", "c1", {message("a", 1000), message("b", 2000), message("a2", 2000)}, false);
    QStringList ids;
    // Messages are kept under the server and channel ids joined by a colon. They are ordered by
    // time and then by id, so at 2000 ms "a2" comes before "b".
    for (const auto& m : guest.state().messages("s:c1")) ids << m.messageId;
    EXPECT_EQ(ids.join(','), "a,a2,b,c");
    // The older page was merged with false, which replaces the true of the first merge.
    EXPECT_FALSE(guest.state().hasMore.at("s:c1"));

    guest.select("s", "c1");
    // Channel ids are compared together with their server, so this removal must not touch the
    // selection in "s".
    guest.removeChannel("t", "c1");  // the same id in another server
    EXPECT_EQ(guest.state().selectedChannel, "c1");
    guest.removeChannel("s", "c1");
    EXPECT_FALSE(guest.state().selectedChannel);
    EXPECT_EQ(guest.state().selectedServer, "s");
    EXPECT_TRUE(guest.state().messages("s:c1").empty());
}

TEST(RelayFigures, ReadFromANodeOrARelayServerAndRefuseNonNumbers) {
    const auto parse = [](const char* json) {
        return RelayStats::fromJson(QJsonDocument::fromJson(json).object());
    };
    // A DHT node's own answer.
    const RelayStats node = parse(R"({"node_id":"ab","ipv4":{"good":3,"dubious":1,"table_depth":4},
                                      "ipv6":{"good":1},"storage_values":12,"storage_size":2048,"ongoing_ops":2})");
    // The good and dubious nodes of both address families are added: 3 + 1 + 1 = 5. The missing
    // dubious count of ipv6 is taken as 0.
    EXPECT_EQ(node.knownNodes, 5);
    EXPECT_EQ(node.networkSize, 128);
    EXPECT_EQ(node.storedValues, 12);
    EXPECT_EQ(node.storageBytes, 2048);
    // The answer names no cap, so this is the default.
    EXPECT_EQ(node.bandwidthCapMbps, 1000);

    const RelayStats server =
        parse(R"({"mem_total_kb":2048,"mem_used_kb":1024,"rx_mbps":10.04,"tx_mbps":2.5,"online_users":42})");
    // Kilobytes are divided by 1024: 1024 and 2048 become 1 and 2 MB.
    EXPECT_EQ(server.memLabel(), "1 / 2 MB");
    EXPECT_DOUBLE_EQ(server.memUsagePercent(), 0.5);
    // Both directions are added and rounded to one decimal: 10.04 + 2.5 = 12.54 is shown as 12.5,
    // against the default cap.
    EXPECT_EQ(server.bandwidthLabel(), "12.5 / 1000 Mbps");
    EXPECT_EQ(server.onlineUsers, 42);
    // A total of 0 gives 0 instead of a division by zero.
    EXPECT_EQ(parse(R"({"mem_total_kb":0,"mem_used_kb":5})").memUsagePercent(), 0);
    EXPECT_THROW(parse(R"({"online_users":"many"})"), std::exception);
}

TEST(RelayFigures, RelayAddresses) {
    struct Case {
        const char* text;
        bool ok;
    };
    // The port is optional and outer spaces are ignored. A port must lie between 1 and 65535, so 0
    // and 70000 fail; a scheme, an inner space or a semicolon fails too.
    const Case cases[] = {
        {"relay.example", true}, {"127.0.0.1:4222", true}, {" 127.0.0.1:4222 ", true}, {"", false},
        {"host:0", false},       {"host:70000", false},    {"http://host", false},     {"a b", false},
        {"host;rm", false}};
    for (const Case& c : cases) EXPECT_EQ(isRelayAddress(c.text), c.ok) << c.text;
}

TEST(RelayNaming, TheNamedRelayIsSavedForTheNextStartAndBadAddressesAreRefused) {
    auto& store = FakeCoreApi::install<SettingsStoreFake>();
    store.stored["relay_domain_list"] = "a.example";
    RelayNetworkNotifier relay;
    // The argument is the relay the program is running with. As long as no other one is named, no
    // restart is due.
    awaitTask(relay.load("a.example"));
    EXPECT_FALSE(relay.state().restartNeeded());
    // The address is stored without its outer spaces and appended to the known relays. The relay
    // in use stays the old one until the restart.
    awaitTask(relay.nameRelay(" 127.0.0.1:4300 "));
    EXPECT_EQ(store.stored["relay_domain"], "127.0.0.1:4300");
    EXPECT_EQ(store.stored["relay_domain_list"], "a.example,127.0.0.1:4300");
    EXPECT_TRUE(relay.state().restartNeeded());
    EXPECT_EQ(relay.state().relayInUse, "a.example");
    // Both refusals throw, and the check after them shows that the relay named before is still
    // stored.
    EXPECT_THROW(awaitTask(relay.nameRelay("not a relay")), std::exception);
    EXPECT_THROW(awaitTask(relay.setStatsUrl("file:///etc/passwd")), std::exception);
    EXPECT_EQ(store.stored["relay_domain"], "127.0.0.1:4300");
}

// The figures are read while a view watches and the window shows: hidden to the tray the 7 s poll
// stops, and showing the window again reads them at once.
TEST(RelayFigures, ThePollStopsWhileTheWindowIsHidden) {
    WebServer web;
    web.serve("/stats", {200, "", R"({"online_users":3})"});
    auto& store = FakeCoreApi::install<SettingsStoreFake>();
    store.stored["relay_stats_url"] = web.url("/stats");
    // The window's visibility reaches the notifier through the whole app state, so a notifier on
    // its own would not do here.
    AppState app;
    RelayNetworkNotifier& relay = app.relayNetworkProvider();
    awaitTask(relay.load("a.example"));
    relay.watch();
    // The figures come over HTTP from the local server, so the first reading has to be waited for.
    ASSERT_TRUE(waitUntil([&] { return relay.state().stats.onlineUsers == 3; }));
    EXPECT_TRUE(relay.polling());

    app.windowVisibleProvider().set(false);
    EXPECT_FALSE(relay.polling());
    // Counted while hidden, so that the one request caused by showing the window can be told from
    // the earlier ones.
    const std::size_t seen = web.requests().size();
    // A different number makes the new reading distinguishable from the old state.
    web.serve("/stats", {200, "", R"({"online_users":5})"});
    app.windowVisibleProvider().set(true);
    EXPECT_TRUE(relay.polling());
    ASSERT_TRUE(waitUntil([&] { return relay.state().stats.onlineUsers == 5; }));
    // Exactly one more request: showing the window reads once and does not catch up on polls
    // missed while hidden.
    EXPECT_EQ(web.requests().size(), seen + 1);
    // The window is visible here, so the end of the watching alone must stop the poll.
    relay.unwatch();
    EXPECT_FALSE(relay.polling());
}

}  // namespace guest_and_relay_test
}  // namespace tarvex::testing
