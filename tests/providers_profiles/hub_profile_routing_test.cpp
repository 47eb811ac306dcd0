// The hub's arms for profile changes, arrived media and the revocation of this device, fed with
// events against a fake core.

#include <gtest/gtest.h>

#include "await_task.h"
#include "app/providers/app_state.h"
#include "media_core_fake.h"

namespace tarvex::testing {
namespace hub_profile_routing_test {

namespace ev = wire::network_event;

// Adds the storage call that marks the data for wiping to the media fake, with a counter and a
// switch that makes it fail.
class WipeCoreFake : public MediaCoreFake {
  public:
    int stashes = 0;
    bool stashFails = false;
    // The count goes up before the outcome is decided, so a failed attempt counts too. The flag is
    // passed as a parameter because the coroutine then keeps its own copy, which does not depend
    // on the lambda object living on.
    ApiResult<wire::ops::StashPendingWipe> coreApiStorageStashPendingWipe(
        wire::ops::StashPendingWipe::Args) override {
        ++stashes;
        return [](bool fails) -> QCoro::Task<wire::Unit> {
            if (fails) throw CoreError("store closed");
            co_return wire::Unit{};
        }(stashFails);
    }
};

// The hub's toast and restart callbacks are replaced with recorders, so a test can count them
// while its own process runs on.
class HubProfileRouting : public ::testing::Test {
  protected:
    void SetUp() override {
        core = &FakeCoreApi::install<WipeCoreFake>();
        // The prefix puts the severity into the text, so one comparison of the list checks
        // wording, severity and number of toasts together.
        hub().toast = [this](const QString& text, bool isError) {
            toasts << (isError ? "error: " : "info: ") + text;
        };
        hub().relaunch = [this]() -> QCoro::Task<void> {
            ++relaunches;
            co_return;
        };
    }
    EventStreamNotifier& hub() { return app.eventStreamProvider(); }

    WipeCoreFake* core = nullptr;
    AppState app;
    QStringList toasts;
    int relaunches = 0;
};

// Both caches are filled first, so that the event has old values to replace. The reloads may still
// be running when dispatch() returns, hence the waits.
TEST_F(HubProfileRouting, AProfileUpdateReloadsTheNameAndTheShownAvatar) {
    core->profiles = {profileOf("p1", "Old")};
    core->avatars["p1"] = bytesOf("old face");
    awaitTask(app.profileProvider().loadAll());
    awaitTask(app.avatarProvider().loadAvatar("p1"));
    ASSERT_EQ(app.profileProvider().state().at("p1").displayName, "Old");

    core->profiles = {profileOf("p1", "New")};
    core->avatars["p1"] = bytesOf("new face");
    hub().dispatch(ev::profileUpdated(std::string("p1")));
    ASSERT_TRUE(waitUntil([&] { return app.profileProvider().state().at("p1").displayName == "New"; }));
    // count() comes before at() because at() would throw if the avatar has no entry while it is
    // being read again.
    ASSERT_TRUE(waitUntil([&] {
        const auto& avatars = app.avatarProvider().state();
        return avatars.count("p1") && avatars.at("p1").sameItems(bytesOf("new face"));
    }));
    // One read comes from the first load and one from the event; a doubled reload would make it 3.
    EXPECT_EQ(core->readsOf("avatar", "p1"), 2);
}

TEST_F(HubProfileRouting, ArrivedAssetsReloadWhatWaitedForThemAndAnEmptyListDoesNothingElse) {
    const std::string hash(64, 'c');
    // A hash without bytes: the server has an animation, but the core does not hold it yet. The
    // load then leaves the hash in awaitingServer().
    core->serverAnims["s"] = {hash, std::nullopt};
    awaitTask(app.serverAvatarAnimProvider().loadAnim("s"));
    ASSERT_EQ(app.serverAvatarAnimProvider().awaitingServer().count(hash), 1u);

    hub().dispatch(ev::emoteAssetsReceived(wire::List<std::string>(std::vector<std::string>{})));
    EXPECT_EQ(core->readsOf("serverAnim", "s"), 1);

    // The bytes must be in the map before the event goes out, because the fake picks its answer at
    // the moment of the call.
    core->serverAnims["s"] = {hash, bytesOf("moving")};
    hub().dispatch(ev::emoteAssetsReceived(wire::List<std::string>(std::vector<std::string>{hash})));
    ASSERT_TRUE(waitUntil([&] { return app.serverAvatarAnimProvider().state().count("s") == 1; }));
    EXPECT_TRUE(app.serverAvatarAnimProvider().state().at("s").bytes.sameItems(bytesOf("moving")));
    EXPECT_TRUE(app.serverAvatarAnimProvider().awaitingServer().empty());
}

// The wipe runs once however often the event comes, and reaches the restart whether or not the
// core could mark the data.
struct RevokeCase {
    // Becomes the suffix of the test's name, where GoogleTest accepts only letters, digits and
    // underscores.
    const char* name;
    bool stashFails;
};
const RevokeCase kRevokeCases[] = {{"marked", false}, {"mark_failed", true}};

class HubRevocation : public HubProfileRouting, public ::testing::WithParamInterface<RevokeCase> {};

TEST_P(HubRevocation, MarksTheWipeWarnsOnceAndRestarts) {
    core->stashFails = GetParam().stashFails;
    // The second event follows without waiting for the first wipe, the third comes after the
    // restart. Neither may mark, warn or restart again.
    hub().dispatch(ev::selfRevoked());
    hub().dispatch(ev::selfRevoked());
    EXPECT_TRUE(hub().selfWipeStarted());
    ASSERT_TRUE(waitUntil([&] { return relaunches == 1; }, 5000));
    hub().dispatch(ev::selfRevoked());
    EXPECT_EQ(core->stashes, 1);
    // The list is the same for both cases, so a failed mark adds no toast of its own.
    EXPECT_EQ(toasts, QStringList{"error: This device was removed from your identity. Resetting…"});
    EXPECT_EQ(relaunches, 1);
}

INSTANTIATE_TEST_SUITE_P(Cases, HubRevocation, ::testing::ValuesIn(kRevokeCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace hub_profile_routing_test
}  // namespace tarvex::testing
