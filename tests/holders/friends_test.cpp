// Friends merged per identity, the friends bar, the favourites and the local nicknames, fed by a
// core in memory and by friend events through the hub.

#include <gtest/gtest.h>

#include "await_task.h"
#include "app/providers/app_state.h"
#include "holders_core_fake.h"

namespace tarvex::testing {
namespace friends_test {

namespace ev = wire::network_event;

// The fourth field is 1 in every record, so the records of a test differ only in peer, status,
// direction and `second`.
wire::FriendFfi record(const std::string& peer, const std::string& status, const std::string& direction,
                       std::int64_t second) {
    return wire::FriendFfi{peer, status, direction, 1, second};
}

// Keeps the order of the input, so a comparison with the result checks the sorting as well as who
// is in the list.
QStringList ids(const std::vector<FriendInfo>& friends) {
    QStringList out;
    for (const auto& f : friends) out << f.peerId;
    return out;
}

class Friends : public ::testing::Test {
  protected:
    void SetUp() override {
        // The fixture borrows the installed core and never deletes it. As a member, `app` is
        // already constructed at this point; what the tests ask of it comes later and meets this
        // fake.
        core = &FakeCoreApi::install<HoldersCoreFake>();
        // b1 and b2 are devices of the identity b.
        app.peerDirectory().identityOf = [](const QString& id) {
            return id.startsWith("b") ? QString("b") : id;
        };
        // The names are chosen so that code-unit order (Bea, amy, zed) differs from an order that
        // ignores case (amy, Bea, zed). Only the identity "b" has a name: asked for "b1" this
        // returns "b1", which would sort after "amy".
        app.peerDirectory().displayNameFor = [](const QString& id) {
            return id == "a" ? QString("zed") : id == "b" ? QString("Bea") : id == "c" ? QString("amy") : id;
        };
    }
    HoldersCoreFake* core = nullptr;
    AppState app;
};

TEST_F(Friends, AcceptedRecordsMergePerIdentityOnlineFirstThenByName) {
    // Seven records go in and six stay: only the peer id "a" repeats. b1 and b2 remain two records
    // here and become one friend in the sorted list.
    core->friends = {record("a", "accepted", "outgoing", 5), record("b1", "accepted", "incoming", 7),
                     record("c", "accepted", "incoming", 1), record("b2", "accepted", "outgoing", 7),
                     record("p", "pending", "incoming", 9),  record("q", "pending", "outgoing", 9),
                     record("a", "accepted", "incoming", 6)};
    awaitTask(app.friendsProvider().loadAll());
    // The repeated "a" keeps its first place and takes the later record.
    ASSERT_EQ(app.friendsProvider().state().friends.size(), 6u);
    EXPECT_EQ(app.friendsProvider().state().friends[0].direction, "incoming");

    const auto& sorted = app.sortedFriendsProvider().state();
    // By code unit: "Bea" < "amy" < "zed"; the pending records are left out.
    EXPECT_EQ(ids(sorted), (QStringList{"b", "c", "a"}));
    // Equal numbers: the later device record supplies the fields.
    EXPECT_EQ(sorted[0].direction, "outgoing");
    // Only "p" counts: "q" is pending too, but it is our own outgoing request and waits for the
    // other side.
    EXPECT_EQ(app.pendingFriendCountProvider().state(), 1);

    // An added peer counts as online. The sorted list follows without a reload: "a" moves from
    // last to first, and the two offline friends keep their order by name.
    app.peersProvider().addPeer("a", {});
    EXPECT_EQ(ids(app.sortedFriendsProvider().state()), (QStringList{"a", "b", "c"}));
}

TEST_F(Friends, TheBarShowsFavouritesByIdentityInTheirOrder) {
    core->friends = {record("a", "accepted", "outgoing", 1), record("b1", "accepted", "incoming", 1),
                     record("c", "accepted", "incoming", 1)};
    awaitTask(app.friendsProvider().loadAll());
    // Without favourites the bar shows the accepted friends in their sorted order.
    EXPECT_EQ(ids(app.friendsBarDisplayProvider().state()), (QStringList{"b", "c", "a"}));
    // Only b1 has a friend record, so this favourite can be matched through the shared identity b
    // alone.
    awaitTask(app.favouriteFriendsProvider().add("b2"));
    awaitTask(app.favouriteFriendsProvider().add("x"));   // not a friend
    awaitTask(app.favouriteFriendsProvider().add("b1"));  // the same identity again
    awaitTask(app.favouriteFriendsProvider().add("a"));
    // b2 and b1 both resolve to b, which is shown once; x has no friend record and drops out. Now
    // that there are favourites, c is no longer shown.
    EXPECT_EQ(ids(app.friendsBarDisplayProvider().state()), (QStringList{"b", "a"}));
}

TEST_F(Friends, AFailingRequestIsLoggedReachesTheCallerAndReloadsNothing) {
    core->requestError = "peer unreachable";
    EXPECT_THROW(awaitTask(app.friendsProvider().sendRequest("z")), CoreError);
    // The counter map yields 0 for an operation that was never asked, so this holds only if the
    // failed request skipped the reload.
    EXPECT_EQ(core->calls["loadFriends"], 0);
    core->requestError.clear();
    core->friends = {record("z", "pending", "outgoing", 1)};
    awaitTask(app.friendsProvider().sendRequest("z"));
    // The test never calls loadAll here: the record can only have come from the reload that
    // follows a successful request.
    EXPECT_EQ(app.friendsProvider().state().friends.size(), 1u);
}

TEST_F(Friends, FriendAndDeviceEventsReloadTheRecords) {
    // The last two events concern devices, not friendships, yet they reload too, as records are
    // merged by the identity behind each device.
    const std::vector<wire::NetworkEventRef> events = {
        ev::friendRequestReceived("z"),
        ev::friendRequestAccepted("z"),
        ev::friendRequestRejected("z"),
        ev::friendRemoved("z"),
        ev::friendsBackfilled(std::uint32_t(2)),
        ev::deviceListUpdated("z"),
        ev::linkComplete("l1", std::uint32_t(1), std::uint32_t(2), std::uint32_t(3)),
    };
    int expected = 0;
    for (const auto& e : events) {
        app.eventStreamProvider().dispatch(e);
        // The counter is read straight after dispatch, without waiting, so the request must go out
        // before dispatch returns. The exact count also catches an event that reloads twice.
        EXPECT_EQ(core->calls["loadFriends"], ++expected) << e->toString();
    }
}

TEST_F(Friends, RemovingTheOpenFriendClosesTheConversation) {
    app.selectedPeerProvider().set(QString("z"));
    // The removal of somebody else must leave the open conversation alone.
    app.eventStreamProvider().dispatch(ev::friendRemoved("y"));
    EXPECT_EQ(app.selectedPeerProvider().state(), QString("z"));
    app.eventStreamProvider().dispatch(ev::friendRemoved("z"));
    EXPECT_FALSE(app.selectedPeerProvider().state());
}

// `to` is an index in the list after the entry was taken out. For 0 to 2, removing "a" leaves b,
// c, and index 2 is the end: b, c, a. Counted before the removal it would give b, a, c.
struct ReorderCase {
    int from, to;
    QStringList result;
};

TEST_F(Friends, FavouritesReorderAddRemoveAndSaveAsCompactJson) {
    const ReorderCase cases[] = {
        {0, 2, {"b", "c", "a"}}, {2, 0, {"c", "a", "b"}},
        {1, 1, {"a", "b", "c"}}, {0, 9, {"b", "c", "a"}},  // past the end appends
        {3, 0, {"a", "b", "c"}},                           // no such entry: unchanged
    };
    FavouriteFriendsNotifier& favourites = app.favouriteFriendsProvider();
    for (const auto& c : cases) {
        // A reorder changes the list, so each case stores and loads a, b, c again.
        core->settings["favourite_friends"] = R"(["a","b","c"])";
        awaitTask(favourites.load());
        awaitTask(favourites.reorder(c.from, c.to));
        EXPECT_EQ(favourites.state(), c.result) << c.from << "->" << c.to;
    }
    // The last case left a, b, c in place, so this move gives b, c, a, which must be stored
    // without any spaces.
    awaitTask(favourites.reorder(0, 2));
    EXPECT_EQ(core->settings["favourite_friends"], R"(["b","c","a"])");

    // Adding a present entry or removing an absent one changes nothing and must not write either.
    const int saves = core->calls["saveSetting"];
    awaitTask(favourites.add("a"));
    awaitTask(favourites.remove("nobody"));
    EXPECT_EQ(core->calls["saveSetting"], saves);
    awaitTask(favourites.toggle("a"));
    EXPECT_EQ(favourites.state(), (QStringList{"b", "c"}));

    // A failed save keeps the change; a broken stored value keeps the list.
    core->saveError = "disk full";
    // No exception is expected here: favourites keep a save error to themselves, unlike the
    // nicknames below.
    awaitTask(favourites.toggle("z"));
    EXPECT_EQ(favourites.state(), (QStringList{"b", "c", "z"}));
    core->settings["favourite_friends"] = R"({"a":1})";
    awaitTask(favourites.load());
    EXPECT_EQ(favourites.state(), (QStringList{"b", "c", "z"}));
}

TEST_F(Friends, LocalNicknamesNameThePeerEverywhereAndFallBackWhenCleared) {
    // The fixture's name function would return this peer's id whatever nickname is set, so a
    // second state without that override is needed. It talks to the same installed core.
    AppState named;  // with the directory's own names: nickname, profile name, short id
    LocalNicknameNotifier& nicknames = named.localNicknameProvider();
    const QString peer = "12D3KooWPeerLongId";
    // The short id is the first eight characters and three dots.
    EXPECT_EQ(named.peerDirectory().displayNameFor(peer), "12D3KooW...");
    awaitTask(nicknames.setNickname(peer, "  Pal "));
    EXPECT_EQ(named.peerDirectory().displayNameFor(peer), "  Pal ");
    EXPECT_EQ(core->settings["local_nicknames"], R"({"12D3KooWPeerLongId":"  Pal "})");
    // An empty name removes the entry instead of storing an empty text, so the saved map becomes
    // "{}".
    awaitTask(nicknames.setNickname(peer, ""));
    EXPECT_EQ(named.peerDirectory().displayNameFor(peer), "12D3KooW...");
    EXPECT_EQ(core->settings["local_nicknames"], "{}");

    // A stored array is not a nickname map: logged and ignored.
    core->settings["local_nicknames"] = R"(["x"])";
    awaitTask(nicknames.loadAll());
    EXPECT_TRUE(nicknames.state().empty());
    core->settings["local_nicknames"] = R"({"p1":"One"})";
    awaitTask(nicknames.loadAll());
    EXPECT_EQ(named.peerDirectory().displayNameFor("p1"), "One");

    // A failed save reaches the caller; the name stays in use.
    core->saveError = "disk full";
    EXPECT_THROW(awaitTask(nicknames.setNickname("p2", "Two")), CoreError);
    EXPECT_EQ(named.peerDirectory().displayNameFor("p2"), "Two");
}

TEST_F(Friends, ANicknameThatCannotBeResolvedSaysWhy) {
    QStringList toasts;
    // The error flag becomes an "E:" prefix, so one comparison checks texts, flags and order
    // together.
    app.eventStreamProvider().toast = [&](const QString& text, bool error) {
        toasts << (error ? "E:" : "") + text;
    };
    // The reason "not_found" has a sentence of its own; another reason, as in the next event, is
    // shown as it came.
    app.eventStreamProvider().dispatch(ev::nicknameResolveFailed("sam", "not_found"));
    app.eventStreamProvider().dispatch(ev::nicknameResolveFailed("sam", "relay offline"));
    EXPECT_EQ(toasts, (QStringList{"E:Nickname 'sam' not found. It may have expired",
                                   "E:Couldn't look up 'sam': relay offline"}));
}

}  // namespace friends_test
}  // namespace tarvex::testing
