// The per-server and per-channel values: own grants and mutes with their end times, the lists
// they come from, the adult-content flag, server nicknames, visible channels and posting rights.

#include <gtest/gtest.h>

#include "await_task.h"
#include "app/providers/app_state.h"
#include "holders_core_fake.h"

namespace tarvex::testing {
namespace channel_access_test {

// Stands in for the clock in the mute test, so the end times there are exact offsets from it and
// don't depend on how long the test takes.
constexpr qint64 kNow = 1'000'000;

class ChannelAccess : public ::testing::Test {
  protected:
    void SetUp() override {
        core = &FakeCoreApi::install<HoldersCoreFake>();
        app.identityProvider().setPeerId("me-laptop");
        // Both "me-laptop" and "me-phone" resolve to the identity "me", while "bob" resolves to
        // himself. This is what lets a record that names another device count as the user's own.
        app.peerDirectory().identityOf = [](const QString& id) {
            return id.startsWith("me-") ? QString("me") : id;
        };
    }
    // A watched value arrives asynchronously, so tests wait up to 2 s for data before they
    // dereference `value`. Callers assert the result, since the reads that follow need the value
    // to be there.
    template <typename Member>
    static bool loaded(const std::shared_ptr<Member>& m) {
        return waitUntil([&] { return m->state().hasData(); }, 2000);
    }
    HoldersCoreFake* core = nullptr;
    AppState app;
};

struct MuteCase {
    const char* name;
    wire::MutedMemberFfi record;
    bool own;
    int refreshMs;  // -1: none
};

TEST_F(ChannelAccess, TheOwnMuteHoldsUntilItEndsAndIsAskedAgainAfter) {
    app.channelAccess().now = [] { return kNow; };
    // A record lasting for good carries the end time 0, which must not be read as long past. The
    // one ending at kNow - 1 must count as no mute even though the core still lists it, and it
    // arms no timer.
    const MuteCase cases[] = {
        {"this device, ending in 10 s", {"me-laptop", kNow + 10'000, false}, true, 10'500},
        {"another device of the identity", {"me-phone", kNow + 10'000, false}, true, 10'500},
        {"the identity, for good", {"me", 0, true}, true, -1},
        {"ended, still listed", {"me-laptop", kNow - 1, false}, false, -1},
        {"somebody else", {"bob", kNow + 10'000, false}, false, -1},
    };
    for (const auto& c : cases) {
        core->muted = {c.record};
        auto mute = app.myMuteStatusProvider().watch("s1");
        mute->reload();
        ASSERT_TRUE(loaded(mute)) << c.name;
        EXPECT_EQ(mute->state().value->has_value(), c.own) << c.name;
        // The 10'500 is the 10'000 ms left at kNow plus 500 ms, so the question is put again only
        // once the mute is over. The tolerance of 50 leaves room for time spent between arming the
        // timer and reading it.
        EXPECT_NEAR(mute->refreshPendingMs(), c.refreshMs, 50) << c.name;
    }
}

TEST_F(ChannelAccess, AnEndingGrantReloadsTheChannelsAndItselfAndDroppingItCancels) {
    app.selectedServerProvider().set(QString("s1"));
    // No clock is injected here, so the grant runs on real time: it ends after 100 ms and is asked
    // for again at about 600 ms. Bob's lasting grant keeps the list from being empty, and shows
    // that the own grant is picked out of several.
    core->grants = {{"me-phone", QDateTime::currentMSecsSinceEpoch() + 100, false}, {"bob", 0, true}};
    auto grants = app.channelGrantsProvider().watch({"c1", "s1"});
    auto mine = app.myChannelGrantProvider().watch({"c1", "s1"});
    ASSERT_TRUE(loaded(grants) && loaded(mine));
    EXPECT_EQ(grants->state().value->size(), 2u);
    ASSERT_TRUE(mine->state().value->has_value());
    EXPECT_EQ((*mine->state().value)->peerId, "me-phone");

    // 500 ms after the end: the selected server's channels, then the grant, asked again.
    const int channelLoads = core->calls["getServerChannels"];
    // While a reload runs there may be no data, so hasData is tested before `value` is
    // dereferenced. The 3000 ms leave ample room beyond the roughly 600 ms the reload needs.
    ASSERT_TRUE(
        waitUntil([&] { return mine->state().hasData() && !mine->state().value->has_value(); }, 3000));
    // The count was taken before the grant ended, so exactly one more load means the end caused
    // it, and that it had gone out by the time the grant was seen to be gone.
    EXPECT_EQ(core->calls["getServerChannels"], channelLoads + 1);
    // The list's own timer fires too and finds nothing ahead.
    EXPECT_TRUE(waitUntil([&] { return grants->refreshPendingMs() == -1; }, 2000));

    // A dropped value is gone with its timer; the next reader loads afresh.
    core->grants = {{"me-laptop", QDateTime::currentMSecsSinceEpoch() + 60'000, false}};
    // The provider keeps a value only while somebody holds the pointer that watch returned. Both
    // pointers are released here, the list's as well as the own grant's, so nothing loaded earlier
    // can answer the next reader.
    grants.reset();
    mine.reset();
    EXPECT_FALSE(app.myChannelGrantProvider().contains({"c1", "s1"}));
    const int asked = core->calls["getChannelGrants"];
    mine = app.myChannelGrantProvider().watch({"c1", "s1"});
    ASSERT_TRUE(loaded(mine));
    // One call is enough for the new reader, and it returns the grant set just above rather than
    // the ended one.
    EXPECT_EQ(core->calls["getChannelGrants"], asked + 1);
    EXPECT_TRUE(mine->state().value->has_value());
}

TEST_F(ChannelAccess, LookupsThatFailGiveNothingAndTheIdentityIsWatched) {
    // This state has no identityOf mapping of its own, so the later grant names the very id that
    // is set as its peer id.
    AppState fresh;  // no identity yet: no own grant, and nothing asked
    auto early = fresh.myChannelGrantProvider().watch({"c1", "s1"});
    ASSERT_TRUE(loaded(early));
    EXPECT_FALSE(early->state().value->has_value());
    EXPECT_EQ(core->calls["getChannelGrants"], 0);
    core->grants = {{"late-device", 0, true}};
    // `early` is neither reloaded nor watched again: setting the identity alone must make the held
    // value ask the core and find the grant.
    fresh.identityProvider().setPeerId("late-device");
    ASSERT_TRUE(
        waitUntil([&] { return early->state().hasData() && early->state().value->has_value(); }, 2000));

    // Against a core that serves no lists an error is an empty list.
    FakeCoreApi::install<FakeCoreApi>();
    // Lookups now go to the newly installed core and no longer to the one behind `core`. No value
    // for s9 was held before, so its first load meets the failure.
    auto muted = app.mutedMembersProvider().watch("s9");
    ASSERT_TRUE(loaded(muted));
    EXPECT_TRUE(muted->state().value->empty());
}

TEST_F(ChannelAccess, TheAdultFlagIsOnlyTheExactText) {
    const std::pair<const char*, bool> cases[] = {{"true", true}, {"True", false}, {"1", false}, {"", false}};
    int n = 0;
    for (const auto& [text, expected] : cases) {
        // Each case gets its own server, s0 to s3, so a flag loaded for one text can't answer for
        // the next.
        const std::string server = "s" + std::to_string(n++);
        core->serverSettings[server + "/is_nsfw"] = text;
        auto flag = app.serverIsNsfwProvider().watch(QString::fromStdString(server));
        ASSERT_TRUE(loaded(flag));
        EXPECT_EQ(*flag->state().value, expected) << text;
    }
}

TEST_F(ChannelAccess, AServerNicknameCountsAsAMentionOnceTheMembersAreLoaded) {
    core->members["s1"] = {wire::MemberFfi{"me-laptop", "Me", "member", "Captain", "", {}},
                           wire::MemberFfi{"bob", "Bob", "member", "", "", {}}};
    // The pointer is kept to the end of the test, so the member list stays loaded while the
    // nicknames, the messages and the join below rely on it.
    auto members = app.serverMembersProvider().watch("s1");
    ASSERT_TRUE(loaded(members));
    // Bob's nickname is empty, so he has no entry at all rather than an entry with empty text.
    EXPECT_EQ(app.serverNicknames("s1"), (std::map<QString, QString>{{"me-laptop", "Captain"}}));
    awaitTask(app.notificationSettingsProvider().setServerLevel("s1", NotificationLevel::mentions));
    app.windowFocusedProvider().set(false);
    // The number passed with each message is the length of its id, so "m1" carries 2 and "m22"
    // carries 3. Two ids of equal length would carry the same number.
    auto say = [&](const std::string& id, const std::string& text) {
        app.eventStreamProvider().dispatch(wire::network_event::channelMessageReceived(
            "s1", "c1", "bob", text, std::int64_t(id.size()), id, std::string(), std::nullopt, std::nullopt,
            std::nullopt, false, false));
    };
    say("m1", "hello all");
    say("m22", "ahoy @Captain");
    // Only the second message counts: "@Captain" matches the nickname, while "hello all" names
    // nobody. The display name "Me" plays no part.
    EXPECT_EQ(app.unreadProvider().state().channelMentions("s1", "c1"), 1);

    // A member joining asks the core for the list again.
    const int loads = core->calls["getServerMembers"];
    app.eventStreamProvider().dispatch(wire::network_event::memberJoined("s1", "carl"));
    // There is no wait before this check, so the request has to go out during the dispatch itself.
    EXPECT_EQ(core->calls["getServerMembers"], loads + 1);
}

TEST_F(ChannelAccess, VisibleChannelsAndPostingRightsFollowTheMap) {
    // The last argument hides c2 from the user. Posting is then switched off for c1, so each
    // channel tests one right.
    core->channels["s1"] = {channelRecord("c1", "open"), channelRecord("c2", "hidden", "text", false)};
    core->channels["s1"][0].canPost = false;
    app.selectedServerProvider().set(QString("s1"));
    awaitTask(app.channelListProvider().loadForServer("s1"));
    EXPECT_EQ(app.visibleChannelsProvider().state().size(), 1u);
    EXPECT_FALSE(app.canPostInChannel("c1", "s1"));
    // A channel the map doesn't know counts as open for posting; only a loaded record can forbid
    // it.
    EXPECT_TRUE(app.canPostInChannel("elsewhere", "s2"));
    // The callback gets the present record and returns a changed copy, which the holder stores
    // under the same id.
    app.channelListProvider().updateChannel(
        "c1", [](const ChannelInfo& c) { return c.copyWith({.name = "renamed"}); });
    EXPECT_EQ(app.channelListProvider().state().at("c1").name, "renamed");
    app.selectedServerProvider().set(std::nullopt);
    // With no server selected the list isn't filtered, so the hidden c2 is counted along with c1.
    EXPECT_EQ(app.visibleChannelsProvider().state().size(), 2u);
}

}  // namespace channel_access_test
}  // namespace tarvex::testing
