// The server icon, animated icon and banner holders against a fake core.

#include <gtest/gtest.h>

#include <QElapsedTimer>

#include "await_task.h"
#include "app/providers/servers/server_avatar_anim_provider.h"
#include "app/providers/servers/server_avatar_provider.h"
#include "app/providers/servers/server_banner_provider.h"
#include "media_core_fake.h"

namespace tarvex::testing {
namespace server_media_holders_test {

// Two different hashes are all these tests need; the fake does not check them against the bytes.
const std::string kHashA(64, 'a');
const std::string kHashB(64, 'b');

class ServerMediaTest : public ::testing::Test {
  protected:
    void SetUp() override { core = &FakeCoreApi::install<MediaCoreFake>(); }

    // Counts the change signals sent while run() executes, so run() has to finish its work before
    // it returns. The connection ends with the local context object, before the counter it refers
    // to goes away.
    static int changesDuring(StateHolder& holder, const std::function<void()>& run) {
        int changes = 0;
        QObject context;
        QObject::connect(&holder, &StateHolder::changed, &context, [&] { ++changes; });
        run();
        return changes;
    }

    MediaCoreFake* core = nullptr;
};

// An empty list must not touch the core. "s3" has no icon, so three ids give two entries.
TEST_F(ServerMediaTest, StillIconsLoadInOrderAndAMissingIconRemovesTheEntry) {
    core->serverAvatars = {{"s1", bytesOf("one")}, {"s2", bytesOf("two")}};
    ServerAvatarNotifier icons;
    awaitTask(icons.loadAll({}));
    EXPECT_TRUE(core->reads.empty());
    awaitTask(icons.loadAll({"s1", "s2", "s3"}));
    EXPECT_EQ(icons.state().size(), 2u);
    EXPECT_TRUE(icons.state().at("s2").sameItems(bytesOf("two")));

    // Empty bytes count as no icon, just like a missing one.
    core->serverAvatars["s1"] = wire::Bytes{};
    awaitTask(icons.loadAvatar("s1"));
    EXPECT_FALSE(icons.state().count("s1"));

    core->failing.insert("serverAvatar");
    // A successful read would now find no icon and drop the entry, so its staying shows that the
    // failure changed nothing.
    core->serverAvatars.erase("s2");
    awaitTask(icons.loadAvatar("s2"));
    EXPECT_TRUE(icons.state().count("s2")) << "a failed read keeps the icon";
}

TEST_F(ServerMediaTest, AMediumNotYetHeldKeepsThePreviousPictureAndReloadsWhenItArrives) {
    core->serverAnims["s"] = {kHashA, bytesOf("first")};
    ServerAvatarAnimNotifier anims;
    awaitTask(anims.loadAnim("s"));
    ASSERT_EQ(anims.state().at("s").hash, kHashA);

    // The server has moved on to hash B, whose bytes the core does not hold. The picture of hash A
    // stays, the bytes are requested, and awaitingServer() maps B to "s" so that their arrival can
    // be matched to the server.
    core->serverAnims["s"] = {kHashB, std::nullopt};
    awaitTask(anims.loadAnim("s"));
    EXPECT_EQ(anims.state().at("s").hash, kHashA);
    ASSERT_TRUE(waitUntil([&] { return core->requested.size() == 1; }));
    EXPECT_EQ(core->requested[0], "avatar:" + kHashB + ":s");
    EXPECT_EQ(anims.awaitingServer().at(kHashB), "s");

    anims.onAssetsReceived({kHashA});  // nobody waits for it
    // Both reads come from the two loadAnim() calls; the arrival of hash A added none.
    EXPECT_EQ(core->readsOf("serverAnim", "s"), 2);

    core->serverAnims["s"] = {kHashB, bytesOf("second")};
    anims.onAssetsReceived({kHashB});
    ASSERT_TRUE(waitUntil([&] { return anims.state().at("s").hash == kHashB; }));
    EXPECT_TRUE(anims.state().at("s").bytes.sameItems(bytesOf("second")));
    EXPECT_TRUE(anims.awaitingServer().empty());
}

TEST_F(ServerMediaTest, BannersAskPeersWithTheBannerKindAndAReadBackOfTheSameHashPublishesNothing) {
    core->serverBanners["s"] = {kHashA, false, bytesOf("banner")};
    ServerBannerNotifier banners;
    awaitTask(banners.loadBanner("s"));
    // The hash is unchanged, so the second load must not send a change signal.
    EXPECT_EQ(changesDuring(banners, [&] { awaitTask(banners.loadBanner("s")); }), 0);

    core->serverBanners["s"] = {kHashB, true, std::nullopt};
    awaitTask(banners.loadBanner("s"));
    ASSERT_TRUE(waitUntil([&] { return core->requested.size() == 1; }));
    EXPECT_EQ(core->requested[0], "banner:" + kHashB + ":s");

    // With no banner data at all, the load removes the entry.
    core->serverBanners.erase("s");
    awaitTask(banners.loadBanner("s"));
    EXPECT_FALSE(banners.state().count("s"));
}

// Each local write shows its bytes at once with an empty hash and puts the read-back off until
// kReadBackMs after the last write. While one is pending, loads caused by events must not read,
// because they could bring back the picture from before the write.
TEST_F(ServerMediaTest, OverlappingLocalWritesReadBackOnceAfterTheLastAndKeepEventLoadsAway) {
    core->serverAnims["s"] = {kHashA, bytesOf("stored")};
    ServerAvatarAnimNotifier anims;
    QElapsedTimer clock;
    clock.start();
    anims.applyLocalWrite("s", bytesOf("draft"));
    EXPECT_EQ(anims.state().at("s").hash, "");
    // The gap of 600 ms tells the two timers apart: a read-back counted from the first write would
    // come about 600 ms too early and fail the time check below.
    ASSERT_TRUE(waitUntil([&] { return clock.elapsed() >= 600; }));
    anims.applyLocalWrite("s", bytesOf("stored"));
    const qint64 secondWrite = clock.elapsed();

    awaitTask(anims.loadAnim("s"));  // a server-updated event meanwhile
    EXPECT_EQ(core->readsOf("serverAnim", "s"), 0);
    EXPECT_TRUE(anims.state().at("s").bytes.sameItems(bytesOf("stored")));
    EXPECT_EQ(anims.state().at("s").hash, "");

    ASSERT_TRUE(waitUntil([&] { return core->readsOf("serverAnim", "s") > 0; }, 5000));
    // The 50 ms allow for timers that fire a little early.
    EXPECT_GE(clock.elapsed() - secondWrite, ServerAvatarAnimNotifier::kReadBackMs - 50);
    // The hash comes from the core's entry, so its appearance shows that the read-back has
    // replaced the local one.
    ASSERT_TRUE(waitUntil([&] { return anims.state().at("s").hash == kHashA; }));
    EXPECT_FALSE(anims.hasPendingLocalWrite("s"));
    // Let the first write's timer (already past) prove it did nothing more.
    ASSERT_TRUE(waitUntil([&] { return clock.elapsed() - secondWrite >= 1500; }, 5000));
    // Still one read, so the two writes together caused a single read-back.
    EXPECT_EQ(core->readsOf("serverAnim", "s"), 1);
}

TEST_F(ServerMediaTest, RemovingLocallyDropsTheEntryAtOnce) {
    core->serverAvatars["s"] = bytesOf("icon");
    ServerAvatarNotifier icons;
    awaitTask(icons.loadAvatar("s"));
    // Erased in the core first, so that the read-back finds no icon either. nullopt in the next
    // call stands for removal, which shows without any wait.
    core->serverAvatars.erase("s");
    icons.applyLocalWrite("s", std::nullopt);
    EXPECT_FALSE(icons.state().count("s"));
    EXPECT_TRUE(icons.hasPendingLocalWrite("s"));
    // The pending mark outlasts the removal and clears by itself later.
    ASSERT_TRUE(waitUntil([&] { return !icons.hasPendingLocalWrite("s"); }, 5000));
}

}  // namespace server_media_holders_test
}  // namespace tarvex::testing
