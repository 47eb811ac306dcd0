// The road of a direct message through the holders against the test build of the real core: the
// hub subscribed to the core's event stream, peers' payloads handed to the core as the node would.

#include <gtest/gtest.h>

#include "await_task.h"
#include "app/providers/app_state.h"
#include "testing_core.h"
#include "wait_for.h"

namespace tarvex {
namespace core_road_test {

using testing::awaitTask;
using testing::waitUntil;

class CoreRoad : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(_core.open());
        app = std::make_unique<AppState>();
        app->systemNotificationProvider().toasts().showDm = [this](QString text, QString peer, QString) {
            toasts << peer + ":" + text;
        };
        app->eventStreamProvider().start();
        ASSERT_TRUE(app->eventStreamProvider().subscribed());
        ASSERT_TRUE(_core.waitForEventStream());
    }
    void TearDown() override {
        if (app) app->eventStreamProvider().stop();
        app.reset();
    }

    bool deliver(const std::string& kind, const std::string& json) {
        return _core.deliver("peer-b", kind, json);
    }
    const std::vector<ChatMessage>& conversation() { return app->chatProvider().state().messages("peer-b"); }

    std::unique_ptr<AppState> app;
    QStringList toasts;

  private:
    testing::TestingCore _core;
};

TEST_F(CoreRoad, ADirectMessageGoesOutComesInChangesAndGoes) {
    app->windowFocusedProvider().set(false);

    // Sent: the own message is in the conversation when the send returns.
    const QString sent = awaitTask(app->chatProvider().sendMessage("peer-b", "hello"));
    ASSERT_EQ(conversation().size(), 1u);
    EXPECT_EQ(conversation()[0].messageId, sent);
    EXPECT_TRUE(conversation()[0].isOwn);

    // Received through the event stream: counted unread and let through the gate once. Dated
    // long before the own message, it takes its place before it.
    const std::string payload = R"({"id":"p1","text":"from b","ts":1000})";
    ASSERT_TRUE(deliver("dm", payload));
    ASSERT_TRUE(waitUntil([&] { return conversation().size() == 2; }));
    EXPECT_EQ(conversation()[0].text, "from b");
    EXPECT_FALSE(conversation()[0].isOwn);
    EXPECT_EQ(app->unreadProvider().state().dmUnreadCount("peer-b"), 1);
    ASSERT_TRUE(waitUntil([&] { return toasts.size() == 1; }));
    EXPECT_EQ(toasts[0], "peer-b:from b");

    // A resend of the same payload changes nothing; the edit after it shows that the stream
    // carried on past it.
    ASSERT_TRUE(deliver("dm", payload));
    ASSERT_TRUE(deliver("dm-edit", R"({"id":"p1","text":"from b, edited","editedAt":2000})"));
    ASSERT_TRUE(
        waitUntil([&] { return conversation().size() == 2 && conversation()[0].text == "from b, edited"; }));
    EXPECT_EQ(conversation()[0].editedAt->toMSecsSinceEpoch(), 2000);
    EXPECT_EQ(app->unreadProvider().state().dmUnreadCount("peer-b"), 1);
    EXPECT_EQ(toasts.size(), 1);

    ASSERT_TRUE(deliver("dm-delete", R"({"id":"p1","deletedAt":3000})"));
    ASSERT_TRUE(waitUntil([&] { return conversation().size() == 1; }));
    EXPECT_EQ(conversation()[0].messageId, sent);

    // A new load from the store gives the same conversation.
    awaitTask(app->chatProvider().loadHistory("peer-b"));
    ASSERT_EQ(conversation().size(), 1u);
    EXPECT_EQ(conversation()[0].text, "hello");
}

TEST_F(CoreRoad, TheGateKeepsQuietWhileTheConversationIsInView) {
    app->windowVisibleProvider().set(true);
    app->windowFocusedProvider().set(true);
    app->selectedPeerProvider().set(QString("peer-b"));
    app->chatAtBottomProvider().set(true);
    ASSERT_TRUE(deliver("dm", R"({"id":"p7","text":"seen at once","ts":1000})"));
    ASSERT_TRUE(waitUntil([&] { return conversation().size() == 1; }));
    EXPECT_EQ(app->unreadProvider().state().dmUnreadCount("peer-b"), 0);
    EXPECT_TRUE(toasts.isEmpty());
    EXPECT_TRUE(app->systemNotificationProvider().state().empty());
}

}  // namespace core_road_test
}  // namespace tarvex
