// The divider position: the read position a conversation had when it was first marked read
// during one viewing, kept while it is shown and dropped when it leaves the screen.

#include <gtest/gtest.h>

#include "await_task.h"
#include "app/providers/app_state.h"
#include "messaging_core_fake.h"

namespace tarvex::testing {
namespace unread_marker_test {

class UnreadMarkers : public ::testing::Test {
  protected:
    void SetUp() override { FakeCoreApi::install<MessagingCoreFake>(); }
    std::optional<QString> marker(const QString& key) {
        const auto& markers = app.unreadMarkerProvider().state();
        const auto it = markers.find(key);
        return it == markers.end() ? std::nullopt : std::optional<QString>(it->second);
    }
    void readDm(const QString& id) { awaitTask(app.unreadProvider().markDmSeen("bob", id)); }

    AppState app;
};

TEST_F(UnreadMarkers, TheFirstPositionOfAViewingStaysUntilTheConversationLeaves) {
    app.selectedPeerProvider().set(QString("bob"));
    readDm("m1");
    EXPECT_EQ(marker("dm:bob"), QString(""));  // never read before: divider before the first message
    readDm("m2");
    readDm("m2");
    EXPECT_EQ(marker("dm:bob"), QString(""));

    app.selectedPeerProvider().set(QString("carol"));
    EXPECT_EQ(marker("dm:bob"), std::nullopt);
    readDm("m3");  // read from elsewhere while not shown: no entry
    EXPECT_EQ(marker("dm:bob"), std::nullopt);

    app.selectedPeerProvider().set(QString("bob"));
    readDm("m4");
    EXPECT_EQ(marker("dm:bob"), QString("m3"));
}

TEST_F(UnreadMarkers, AChannelKeepsItsEntryOnlyWhileSelected) {
    app.selectedServerProvider().set(QString("s"));
    app.selectedChannelProvider().set(QString("general"));
    awaitTask(app.unreadProvider().markChannelSeen("s", "general", QString("c1")));
    awaitTask(app.unreadProvider().markChannelSeen("s", "random", QString("r1")));  // not shown
    EXPECT_EQ(marker("ch:s:general"), QString(""));
    EXPECT_EQ(marker("ch:s:random"), std::nullopt);

    app.selectedChannelProvider().set(QString("random"));
    EXPECT_EQ(marker("ch:s:general"), std::nullopt);
    awaitTask(app.unreadProvider().markChannelSeen("s", "random", QString("r2")));
    EXPECT_EQ(marker("ch:s:random"), QString("r1"));
    app.selectedServerProvider().set(std::nullopt);
    EXPECT_TRUE(app.unreadMarkerProvider().state().empty());
}

// The split view's right pane is on screen too: its conversation keeps the divider while the main
// pane moves, and loses it when the right pane moves on or closes.
TEST_F(UnreadMarkers, TheRightPaneOfTheSplitViewKeepsItsDivider) {
    app.splitViewProvider().openSplit();
    app.splitViewProvider().navigateRightToPeer("bob");
    readDm("m1");
    EXPECT_EQ(marker("dm:bob"), QString(""));
    app.selectedPeerProvider().set(QString("carol"));
    app.selectedPeerProvider().set(std::nullopt);
    readDm("m2");
    EXPECT_EQ(marker("dm:bob"), QString(""));

    app.splitViewProvider().navigateRightToServer("s", QString("general"));
    EXPECT_EQ(marker("dm:bob"), std::nullopt);
    awaitTask(app.unreadProvider().markChannelSeen("s", "general", QString("c1")));
    EXPECT_EQ(marker("ch:s:general"), QString(""));
    // The main pane opening the same channel and leaving it again does not take the divider away.
    app.selectedServerProvider().set(QString("s"));
    app.selectedChannelProvider().set(QString("general"));
    app.selectedServerProvider().set(std::nullopt);
    EXPECT_EQ(marker("ch:s:general"), QString(""));
    app.splitViewProvider().closeSplit();
    EXPECT_EQ(marker("ch:s:general"), std::nullopt);
}

}  // namespace unread_marker_test
}  // namespace tarvex::testing
