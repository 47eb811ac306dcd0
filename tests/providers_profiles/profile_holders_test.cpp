// The profile map, display names, the avatar cache and the banner family against a fake core.

#include <gtest/gtest.h>

#include "await_task.h"
#include "app/providers/people/avatar_provider.h"
#include "app/providers/people/banner_provider.h"
#include "app/providers/people/profile_provider.h"
#include "media_core_fake.h"

namespace tarvex::testing {
namespace profile_holders_test {

class ProfileHoldersTest : public ::testing::Test {
  protected:
    void SetUp() override {
        core = &FakeCoreApi::install<MediaCoreFake>();
        // The nicknames are set through a free function and not on an object of the test, so they
        // are cleared here to keep one test's names out of the next.
        setLocalNicknames({});
    }
    MediaCoreFake* core = nullptr;
};

// For profileName, nullopt means that there is no profile at all, while an empty string means a
// profile with an empty name; both must fall through to the id.
struct NameCase {
    const char* what;
    NicknameMap nicknames;
    std::optional<std::string> profileName;
    std::string peerId;
    std::string serverNickname;
    std::string expected;
};

// The order is server nickname, local nickname, profile name, then the peer id. An empty text
// counts as not set at each step. An id of up to 8 characters is shown whole; "abcdefghi" has 9
// and becomes its first 8 plus three dots.
TEST_F(ProfileHoldersTest, DisplayNamesFollowTheirOrderOfRules) {
    const std::vector<NameCase> cases = {
        {"nickname first", {{"peer123456", "Bestie"}}, "Alice", "peer123456", "", "Bestie"},
        {"empty nickname falls through", {{"peer123456", ""}}, "Alice", "peer123456", "", "Alice"},
        {"empty profile name falls to the id", {}, "", "abc", "", "abc"},
        {"8 characters whole", {}, std::nullopt, "abcdefgh", "", "abcdefgh"},
        {"9 characters shortened", {}, std::nullopt, "abcdefghi", "", "abcdefgh..."},
        {"server nickname wins", {{"peer123456", "Bestie"}}, "Alice", "peer123456", "Captain", "Captain"},
        {"empty server nickname", {{"peer123456", "Bestie"}}, "Alice", "peer123456", "", "Bestie"},
    };
    for (const NameCase& c : cases) {
        setLocalNicknames(c.nicknames);
        ProfileMap map;
        if (c.profileName) map[c.peerId] = profileOf(c.peerId, *c.profileName);
        EXPECT_EQ(serverDisplayNameFor(map, c.peerId, c.serverNickname), c.expected) << c.what;
        // A null pointer is how the variant without a map is told that the peer has no profile.
        // Both variants must give the same name.
        const UserProfile* p = map.count(c.peerId) ? &map.at(c.peerId) : nullptr;
        EXPECT_EQ(serverDisplayNameForPeer(p, c.peerId, c.serverNickname), c.expected) << c.what;
        // displayNameFor() takes no server nickname, so its result can be compared only in the
        // cases without one.
        if (c.serverNickname.empty()) {
            EXPECT_EQ(displayNameFor(map, c.peerId), c.expected) << c.what;
        }
    }
}

// Peer "a" comes twice in the list, so three profiles give two entries, and the later name stays.
TEST_F(ProfileHoldersTest, LoadAllKeysByPeerAndTheLaterProfileWins) {
    core->profiles = {profileOf("a", "First"), profileOf("b", "Bob"), profileOf("a", "Second")};
    ProfileNotifier profiles;
    awaitTask(profiles.loadAll());
    ASSERT_EQ(profiles.state().size(), 2u);
    EXPECT_EQ(profiles.state().at("a").displayName, "Second");

    // The core's list is emptied as well, so a load that ignored the failure would leave an empty
    // map. The failure does not reach the caller.
    core->failing.insert("profiles");
    core->profiles.clear();
    awaitTask(profiles.loadAll());
    EXPECT_EQ(profiles.state().size(), 2u) << "a failed load keeps the map";
}

TEST_F(ProfileHoldersTest, ReloadReplacesOnePeerAndKeepsThoseTheCoreDoesNotKnow) {
    core->profiles = {profileOf("a", "Alice"), profileOf("b", "Bob")};
    ProfileNotifier profiles;
    awaitTask(profiles.loadAll());
    // The core now knows "a" under a new name and no longer knows "b". The reload of "b" finds
    // nothing and must leave the cached entry alone.
    core->profiles = {profileOf("a", "Alicia")};
    awaitTask(profiles.reloadProfile("a"));
    awaitTask(profiles.reloadProfile("b"));
    EXPECT_EQ(profiles.state().at("a").displayName, "Alicia");
    EXPECT_EQ(profiles.state().at("b").displayName, "Bob");

    core->failing.insert("profile");
    // This name would show up only if the failed read were published after all.
    core->profiles = {profileOf("a", "Gone")};
    awaitTask(profiles.reloadProfile("a"));
    EXPECT_EQ(profiles.state().at("a").displayName, "Alicia");
}

// The update carries the profile texts together with the board, so they have to be taken from the
// cached profile; that is why loadAll() must run first.
TEST_F(ProfileHoldersTest, ShowcaseBoardRepublishesTheCachedTextsAndUpdatesTheCachedBoard) {
    core->profiles = {profileOf("me", "Me")};
    ProfileNotifier profiles;
    awaitTask(profiles.loadAll());
    const wire::List<wire::ShowcaseAsset> assets{wire::ShowcaseAsset{std::string(64, 'a'), bytesOf("img")}};
    awaitTask(profiles.updateShowcaseBoard("me", "{\"left\":[]}", assets));

    ASSERT_TRUE(core->lastUpdate);
    const auto& sent = *core->lastUpdate;
    EXPECT_EQ(sent.displayName, "Me");
    EXPECT_EQ(sent.status, "status of Me");
    EXPECT_EQ(sent.about, "about Me");
    EXPECT_EQ(sent.twitchUsername, "tw_Me");
    EXPECT_EQ(sent.showcaseBoard, std::optional<std::string>("{\"left\":[]}"));
    ASSERT_TRUE(sent.showcaseAssets);
    EXPECT_EQ(sent.showcaseAssets->size(), 1u);
    // Beside the texts only the board and its assets are sent; the picture fields stay unset.
    EXPECT_FALSE(sent.avatar || sent.banner || sent.avatarFrame || sent.avatarAnimation ||
                 sent.bannerAnimation);
    // The core's own list still holds the profile without a board, so this value can only come
    // from the update itself and not from a reload.
    EXPECT_EQ(profiles.state().at("me").showcaseBoard, "{\"left\":[]}");
    EXPECT_EQ(profiles.state().at("me").displayName, "Me");
}

// Without a cached profile there are no texts to send, so the call must throw before it reaches
// the core.
TEST_F(ProfileHoldersTest, ShowcaseBoardWithoutCachedProfileOrWithAFailingCoreChangesNothing) {
    ProfileNotifier profiles;
    EXPECT_ANY_THROW(awaitTask(profiles.updateShowcaseBoard("me", "{}", {})));
    EXPECT_FALSE(core->lastUpdate) << "empty texts would wipe the published profile";

    core->profiles = {profileOf("me", "Me")};
    awaitTask(profiles.loadAll());
    core->failing.insert("update");
    // Unlike the loads, this call passes the core's failure on to its caller, and the cached board
    // stays as it was.
    EXPECT_THROW(awaitTask(profiles.updateShowcaseBoard("me", "{}", {})), CoreError);
    EXPECT_EQ(profiles.state().at("me").showcaseBoard, "");
}

TEST_F(ProfileHoldersTest, ConcurrentAvatarLoadsReadOnce) {
    core->avatars["p"] = bytesOf("png");
    // The wait keeps the first read open while the second load begins; without it the first could
    // be finished before the second call and nothing would overlap.
    core->delay = std::chrono::milliseconds(20);
    AvatarNotifier avatars;
    // A QCoro task starts running when it is called, not when it is awaited, so both loads are
    // under way here and isLoading() is already true.
    auto first = avatars.loadAvatar("p");
    auto second = avatars.loadAvatar("p");
    EXPECT_TRUE(avatars.isLoading("p"));
    awaitTask(std::move(first));
    awaitTask(std::move(second));
    EXPECT_EQ(core->readsOf("avatar", "p"), 1);
    EXPECT_TRUE(avatars.state().at("p").sameItems(bytesOf("png")));
    EXPECT_FALSE(avatars.isLoading("p"));
}

// An answer of "no avatar" is remembered and stops further reads until invalidate() clears it. A
// failed read says nothing about the avatar, so it leaves no mark and the next load asks again:
// two loads of "broken" make two reads.
TEST_F(ProfileHoldersTest, MissingAvatarIsNotAskedAgainUntilInvalidatedButAFailureIs) {
    AvatarNotifier avatars;
    awaitTask(avatars.loadAvatar("none"));
    awaitTask(avatars.loadAvatar("none"));
    EXPECT_EQ(core->readsOf("avatar", "none"), 1);
    avatars.invalidate("none");
    awaitTask(avatars.loadAvatar("none"));
    EXPECT_EQ(core->readsOf("avatar", "none"), 2);

    core->failing.insert("avatar");
    awaitTask(avatars.loadAvatar("broken"));
    awaitTask(avatars.loadAvatar("broken"));
    EXPECT_EQ(core->readsOf("avatar", "broken"), 2);
    EXPECT_FALSE(avatars.isMissing("broken"));
}

// sameItems() compares the content, identity() the buffer behind it. invalidate() takes the entry
// out of the state, yet the holder still remembers the last bytes and publishes that buffer again
// when the new read has equal content.
TEST_F(ProfileHoldersTest, InvalidatedUnchangedAvatarComesBackAsTheSameBuffer) {
    core->avatars["p"] = bytesOf("png");
    AvatarNotifier avatars;
    awaitTask(avatars.loadAvatar("p"));
    const wire::Bytes before = avatars.state().at("p");
    avatars.invalidate("p");
    EXPECT_FALSE(avatars.state().count("p"));
    core->avatars["p"] = bytesOf("png");  // equal content, a new buffer
    awaitTask(avatars.loadAvatar("p"));
    EXPECT_EQ(avatars.state().at("p").identity(), before.identity());

    core->avatars["p"] = bytesOf("new");
    avatars.invalidate("p");
    awaitTask(avatars.loadAvatar("p"));
    EXPECT_TRUE(avatars.state().at("p").sameItems(bytesOf("new")));
}

// The first read has already picked "old" and sleeps for 30 ms. The invalidation makes the next
// load start a read of its own instead of joining the first, and that one picks "new". Both tasks
// are awaited before the check, so a late "old" would show.
TEST_F(ProfileHoldersTest, AReadOvertakenByAnInvalidationIsDropped) {
    core->avatars["p"] = bytesOf("old");
    core->delay = std::chrono::milliseconds(30);
    AvatarNotifier avatars;
    auto stale = avatars.loadAvatar("p");
    avatars.invalidate("p");
    core->avatars["p"] = bytesOf("new");
    awaitTask(avatars.loadAvatar("p"));
    awaitTask(std::move(stale));
    EXPECT_TRUE(avatars.state().at("p").sameItems(bytesOf("new")));
}

// An avatar set directly must also lift the mark left by an earlier load that found nothing.
TEST_F(ProfileHoldersTest, SetAvatarClearsTheMissingMark) {
    AvatarNotifier avatars;
    awaitTask(avatars.loadAvatar("guest"));
    ASSERT_TRUE(avatars.isMissing("guest"));
    avatars.setAvatar("guest", bytesOf("gif"));
    EXPECT_FALSE(avatars.isMissing("guest"));
    EXPECT_TRUE(avatars.state().at("guest").sameItems(bytesOf("gif")));
}

TEST_F(ProfileHoldersTest, BannerMemberReadsOnceAndAgainWhenInvalidated) {
    core->banners["p"] = bytesOf("jpg");
    BannerFamily banners;
    // Asking for a member creates it and starts its read. The reference is used again after each
    // invalidation, so the member must stay in place and reload itself.
    BannerValue& member = banners("p");
    ASSERT_TRUE(waitUntil([&] { return member.state().hasData(); }));
    // The value is optional twice: the outer level says that a result is there, the inner one that
    // the peer has a banner.
    const wire::Bytes first = **member.state().value;
    banners("p");
    EXPECT_EQ(core->readsOf("banner", "p"), 1);

    core->banners["p"] = bytesOf("jpg");
    banners.invalidate("p");
    // The read count is checked too, since hasData() alone could still be true from the first
    // read.
    ASSERT_TRUE(waitUntil([&] { return member.state().hasData() && core->readsOf("banner", "p") == 2; }));
    EXPECT_EQ((*member.state().value)->identity(), first.identity()) << "unchanged banner, same buffer";

    core->failing.insert("banner");
    banners.invalidate("p");
    ASSERT_TRUE(waitUntil([&] { return member.state().hasError(); }));
    banners.invalidate("nobody");  // no member: nothing is read
    EXPECT_EQ(core->readsOf("banner", "nobody"), 0);
}

// The map remembers the last bytes for each key. Equal content returns the remembered buffer;
// anything else is returned as it came and remembered in its place.
TEST(ReuseIfUnchanged, DifferentLengthOrContentReplacesTheRememberedBytes) {
    LastBytesMap last;
    const wire::Bytes a = bytesOf("abc");
    EXPECT_EQ(reuseIfUnchanged(last, "p", a).identity(), a.identity());
    EXPECT_EQ(reuseIfUnchanged(last, "p", bytesOf("abc")).identity(), a.identity());
    const wire::Bytes longer = bytesOf("abcd");
    EXPECT_EQ(reuseIfUnchanged(last, "p", longer).identity(), longer.identity());
    // Has the same length as "abcd" and differs only in its last byte, so comparing lengths would
    // not be enough.
    const wire::Bytes other = bytesOf("abce");
    EXPECT_EQ(reuseIfUnchanged(last, "p", other).identity(), other.identity());
}

}  // namespace profile_holders_test
}  // namespace tarvex::testing
