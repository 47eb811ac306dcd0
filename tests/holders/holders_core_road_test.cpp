// Friends, blocked users, the channel layout and grants through the holders against the test
// build of the real core: the hub subscribed to its events, a peer's request handed to the core
// as the node would.

#include <gtest/gtest.h>

#include "await_task.h"
#include "bridge/api/crdt.h"
#include "app/providers/app_state.h"
#include "testing_core.h"
#include "wait_for.h"
#include "bridge/core_errors.h"

namespace tarvex {
namespace holders_core_road_test {

using testing::awaitTask;
using testing::waitUntil;

// `_core` is declared after `app` and would therefore be destroyed first. TearDown resets the app
// explicitly, so the holders are gone before the core is.
class HoldersCoreRoad : public ::testing::Test {
  protected:
    void SetUp() override {
        // A fatal failure inside open() only leaves that function; the macro makes it end SetUp
        // too.
        ASSERT_NO_FATAL_FAILURE(_core.open());
        app = std::make_unique<AppState>();
        app->identityProvider().setPeerId(QString::fromStdString(_core.peerId));
        app->eventStreamProvider().start();
        ASSERT_TRUE(app->eventStreamProvider().subscribed());
        // The core's side of the stream must be ready before a test delivers anything, or the
        // first event could pass unheard.
        ASSERT_TRUE(_core.waitForEventStream());
    }
    void TearDown() override {
        // SetUp may have stopped before the app was made.
        if (app) app->eventStreamProvider().stop();
        app.reset();
    }

    // The payload is an empty JSON object, so sender and kind are all that a message carries.
    bool deliver(const std::string& from, const std::string& kind) { return _core.deliver(from, kind, "{}"); }

    std::unique_ptr<AppState> app;

  private:
    testing::TestingCore _core;
};

TEST_F(HoldersCoreRoad, AFriendRequestArrivesIsAcceptedAndTheFriendCanBeBlocked) {
    ASSERT_TRUE(deliver("peer-b", "friend.request"));
    // The hub reloads the records on the request's event.
    ASSERT_TRUE(waitUntil([&] { return app->pendingFriendCountProvider().state() == 1; }));
    EXPECT_TRUE(app->sortedFriendsProvider().state().empty());

    // The records are checked right after this without waiting, so accepting has to include the
    // reload.
    awaitTask(app->friendsProvider().acceptRequest("peer-b"));
    ASSERT_EQ(app->sortedFriendsProvider().state().size(), 1u);
    EXPECT_EQ(app->sortedFriendsProvider().state()[0].peerId, "peer-b");
    EXPECT_EQ(app->pendingFriendCountProvider().state(), 0);
    // The core refuses a second acceptance; the records stay.
    EXPECT_THROW(awaitTask(app->friendsProvider().acceptRequest("peer-b")), CoreError);
    EXPECT_EQ(app->friendsProvider().state().friends.size(), 1u);

    awaitTask(app->blockedUsersProvider().block("peer-b"));
    // A second holder starts with nothing in memory, so finding the peer in it shows that the
    // block was stored.
    BlockedUsersNotifier reloaded;
    awaitTask(reloaded.load());
    EXPECT_TRUE(reloaded.contains("peer-b"));
}

TEST_F(HoldersCoreRoad, ALayoutEditAndAGrantReachTheServersState) {
    const QString server = QString::fromStdString(awaitTask(api::createServer("Lantern Club")));
    const auto voice = awaitTask(api::createChannel(server.toStdString(), "hangout", std::nullopt, "voice"));
    const auto text = awaitTask(api::createChannel(server.toStdString(), "Alpha", std::nullopt, "text"));
    app->selectedServerProvider().set(server);
    awaitTask(app->channelListProvider().loadForServer(server));
    const ChannelMap channels = app->channelListProvider().state();
    ASSERT_TRUE(channels.count(QString::fromStdString(voice)));

    // The voice channel moves to the top; the saved text is what the next load shows.
    app->channelLayoutProvider().mutate(server, channels, [&](QList<LayoutItem> items) {
        // An entry of the layout need not be a channel; get_if gives null for the other kinds,
        // which are kept. Removing the channel before putting it on top prevents a second entry.
        items.removeIf([&](const LayoutItem& i) {
            const auto* c = std::get_if<ChannelItem>(&i);
            return c && c->channelId == QString::fromStdString(voice);
        });
        items.prepend(ChannelItem{QString::fromStdString(voice)});
        return items;
    });
    const QString edited = app->channelLayoutProvider().state();
    // The holder shows the edit at once while the save is still running, so the core is asked
    // until it returns the same text.
    ASSERT_TRUE(waitUntil(
        [&] { return awaitTask(api::getChannelLayout(server.toStdString())) == edited.toStdString(); }));
    ChannelLayoutNotifier fresh;
    awaitTask(fresh.loadForServer(server));
    EXPECT_EQ(fresh.state(), edited);
    // The voice channel now comes first and has to be skipped for a text channel to be found.
    EXPECT_EQ(firstTextChannelInLayout(channels, edited).has_value(), true);

    // The grant goes to our own id, or the holder of our grants would not show it. The final 0
    // sets no end, which the last check reads as until revoked.
    awaitTask(api::grantChannelAccess(
        server.toStdString(), text, app->identityProvider().state().ownId().toStdString(), std::int64_t{0}));
    auto mine = app->myChannelGrantProvider().watch({QString::fromStdString(text), server});
    ASSERT_TRUE(waitUntil([&] { return mine->state().hasData(); }));
    // There are two levels: the outer value says that the lookup has finished, the inner one that
    // a grant exists.
    ASSERT_TRUE(mine->state().value->has_value());
    EXPECT_TRUE((*mine->state().value)->untilRevoked);
}

}  // namespace holders_core_road_test
}  // namespace tarvex
