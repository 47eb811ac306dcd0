// The split view holder's operations over their edge cases, and the side panels' stored widths.

#include <QCoreApplication>
#include <QObject>
#include <functional>
#include <optional>
#include <string>

#include "app/providers/app_state.h"
#include "prefs_fixture.h"
#include "qstring_printer.h"
#include "wait_for.h"

namespace tarvex {
namespace split_view_test {

using testing::awaitTask;
using testing::waitUntil;

// A pane shows either a peer or a server with an optional channel, so each of these two helpers
// leaves the other's fields unset.
PaneContext peer(const QString& id) {
    return {std::nullopt, std::nullopt, id, false};
}
PaneContext channel(const QString& server, std::optional<QString> id) {
    return {server, std::move(id), std::nullopt, false};
}

// The defaults describe what openSplit gives an unsplit holder: focus on the right pane, 1, and
// the divider in the middle.
SplitViewState splitOn(PaneContext right, int focus = 1, double divider = 0.5) {
    SplitViewState s;
    s.rightPane = std::move(right);
    s.focusedPane = focus;
    s.dividerPosition = divider;
    return s;
}

// Puts the holder in `start` through its own operations.
void reach(SplitViewNotifier& split, const SplitViewState& start) {
    split.closeSplit();
    // A pending migration cannot be set directly. It arises when the left pane, 0, is closed while
    // the right one is open, so the right pane is filled first and then left behind by
    // closePane(0).
    if (start.pendingMigration) {
        split.navigateRightToPeer(start.pendingMigration->peerId.value_or(QString()));
        // Navigating to a server clears the peer set just above, so the order of the two calls
        // decides which context is left pending.
        if (start.pendingMigration->serverId) {
            split.navigateRightToServer(*start.pendingMigration->serverId, start.pendingMigration->channelId);
        }
        split.closePane(0);
    }
    // This follows the migration step because openSplit keeps a pending migration, whereas a right
    // pane opened earlier would itself be carried off by closePane(0).
    if (start.rightPane) {
        // Opening first leaves an empty right pane, which is the wanted start when the context
        // names neither server nor peer.
        split.openSplit();
        if (start.rightPane->serverId)
            split.navigateRightToServer(*start.rightPane->serverId, start.rightPane->channelId);
        else if (start.rightPane->peerId)
            split.navigateRightToPeer(*start.rightPane->peerId);
        // Focus comes after openSplit, which moves it to the right pane.
        split.setFocus(start.focusedPane);
        split.setDividerPosition(start.dividerPosition);
    }
}

TEST(SplitView, OperationsFollowTheirRules) {
    SplitViewState migrated;
    migrated.pendingMigration = peer("P");
    SplitViewState migratedThenOpen = splitOn(PaneContext{});
    migratedThenOpen.pendingMigration = peer("P");
    // Built by hand rather than with splitOn, which would put the focus on the right; here it
    // keeps its default.
    SplitViewState rightPeerUnfocused;
    rightPeerUnfocused.rightPane = peer("Q");
    struct Case {
        const char* name;
        SplitViewState start;
        std::function<void(SplitViewNotifier&)> act;
        SplitViewState expected;
        // Whether the operation emits changed at all; an operation without effect must stay
        // silent.
        bool publishes;
    };
    // Each row is a start, one operation and the full state expected after it, so fields the
    // operation should leave alone are checked too. For example, closing the left pane of a split
    // showing P with the divider at 0.65 must leave P pending, no right pane and the divider back
    // at its default.
    const Case kCases[] = {
        {"open focuses an empty right pane", {}, [](auto& s) { s.openSplit(); }, splitOn({}), true},
        {"open while split empties the right pane and keeps the divider", splitOn(peer("P"), 0, 0.6),
         [](auto& s) { s.openSplit(); }, splitOn({}, 1, 0.6), true},
        {"open keeps a pending migration", migrated, [](auto& s) { s.openSplit(); }, migratedThenOpen, true},
        {"closing the left pane leaves the right one pending", splitOn(peer("P"), 1, 0.65),
         [](auto& s) { s.closePane(0); }, migrated, true},
        {"closing the right pane ends the split",
         splitOn(peer("P"), 1, 0.65),
         [](auto& s) { s.closePane(1); },
         {},
         true},
        {"closing a pane while unsplit changes nothing", {}, [](auto& s) { s.closePane(0); }, {}, false},
        {"the pending migration is cleared", migrated, [](auto& s) { s.clearPendingMigration(); }, {}, true},
        {"clearing nothing publishes nothing", {}, [](auto& s) { s.clearPendingMigration(); }, {}, false},
        {"a peer while unsplit opens the split and leaves the focus left",
         {},
         [](auto& s) { s.navigateRightToPeer("Q"); },
         rightPeerUnfocused,
         true},
        {"a peer after a channel clears server and channel", splitOn(channel("S", "c")),
         [](auto& s) { s.navigateRightToPeer("Q"); }, splitOn(peer("Q")), true},
        {"a server without a channel clears the peer", splitOn(peer("Q")),
         [](auto& s) { s.navigateRightToServer("S"); }, splitOn(channel("S", std::nullopt)), true},
        {"a right channel keeps the server", splitOn(channel("S", "a")),
         [](auto& s) { s.setRightChannel("b"); }, splitOn(channel("S", "b")), true},
        {"a right channel while unsplit changes nothing",
         {},
         [](auto& s) { s.setRightChannel("b"); },
         {},
         false},
        {"the divider stops at 0.7", splitOn({}), [](auto& s) { s.setDividerPosition(0.9); },
         splitOn({}, 1, 0.7), true},
        {"the divider stops at 0.3", splitOn({}), [](auto& s) { s.setDividerPosition(0.1); },
         splitOn({}, 1, 0.3), true},
        {"no number leaves the divider", splitOn({}), [](auto& s) { s.setDividerPosition(std::nan("")); },
         splitOn({}), false},
        {"focusing the focused pane publishes nothing", splitOn({}), [](auto& s) { s.setFocus(1); },
         splitOn({}), false},
        {"focus moves left", splitOn({}), [](auto& s) { s.setFocus(0); }, splitOn({}, 0), true},
        {"the toggle opens while unsplit", {}, [](auto& s) { s.togglePane(0); }, splitOn({}), true},
        {"the right pane's toggle ends the split",
         splitOn(peer("P")),
         [](auto& s) { s.togglePane(1); },
         {},
         true},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        SplitViewNotifier split;
        reach(split, c.start);
        // Checks reach() itself: without it a start that was never attained would be blamed on the
        // operation. A failure here ends the whole test, not just the row.
        ASSERT_EQ(split.state(), c.start);
        int published = 0;
        // Declared after the counter and the holder, so it is destroyed first and cuts the
        // connection before the counter goes. Connecting after reach() keeps the setup's own
        // signals out of the count.
        QObject context;
        QObject::connect(&split, &StateHolder::changed, &context, [&] { ++published; });
        c.act(split);
        EXPECT_EQ(split.state(), c.expected);
        // Only publishing or not is compared, so an operation may emit more than once.
        EXPECT_EQ(published > 0, c.publishes);
    }
}

TEST(SplitView, PaneWeightsFollowTheDivider) {
    const struct {
        double divider;
        int left, right;
    } kCases[] = {{0.5, 500, 500}, {0.55, 550, 450}, {0.3, 300, 700}, {0.7, 700, 300}};
    // Weights are thousandths of the width and add up to 1000. The 0.55 row guards the rounding:
    // in doubles (1 - 0.55) * 1000 lies just under 450, and cutting off the fraction would give
    // 449.
    for (const auto& c : kCases) {
        SplitViewState s;
        s.dividerPosition = c.divider;
        EXPECT_EQ(s.leftWeight(), c.left) << c.divider;
        EXPECT_EQ(s.rightWeight(), c.right) << c.divider;
    }
}

class PanelWidths : public testing::PrefsTest {};

TEST_F(PanelWidths, StoredWidthsLoadClamped) {
    struct Case {
        std::string key;
        std::optional<std::string> text;
        double expected;
    };
    // The two panels have their own limits: 500 comes down to 420 for the members and 100 goes up
    // to 180 for the sidebar. A fraction within the limits, 300.5, is kept, and a word gives 240.
    const Case kCases[] = {
        {"member_panel_width", "500", 420},     {"channel_sidebar_width", "100", 180},
        {"channel_sidebar_width", "wide", 240}, {"member_panel_width", "300.5", 300.5},
        {"channel_sidebar_width", "", 240},     {"member_panel_width", std::nullopt, 240},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.key + "=" + c.text.value_or("<none>"));
        storeText(c.key, c.text);
        AppState state;
        // The two providers have different types, so one branch is cast to the shared base to give
        // the conditional a common type.
        PanelWidthNotifier& holder = c.key == "member_panel_width"
                                         ? static_cast<PanelWidthNotifier&>(state.memberPanelWidthProvider())
                                         : state.channelSidebarWidthProvider();
        // Moved away from the default first, so that a load that changes nothing shows.
        awaitTask(holder.setWidth(333));
        // setWidth(333) has just saved its own text under this key, so the case's text, or its
        // absence, is put back before loading.
        storeText(c.key, c.text);
        awaitTask(holder.load());
        // An empty or absent text leaves the held width alone, so 333 stays. An unreadable one
        // such as "wide" does replace it, with 240.
        EXPECT_EQ(holder.state(), c.text && !c.text->empty() ? c.expected : 333);
    }
}

TEST_F(PanelWidths, SetWidthPublishesExactlyAndStoresWholePixels) {
    AppState state;
    auto& width = state.channelSidebarWidthProvider();
    // A change from 240 to 240.3 is dropped: the state stays at 240 and nothing is saved. The next
    // line asks with count() because operator[] would create the missing key.
    awaitTask(width.setWidth(240.3));
    EXPECT_EQ(width.state(), 240);
    EXPECT_EQ(store->stored.count("channel_sidebar_width"), 0u);
    awaitTask(width.setWidth(300.6));
    // The state keeps the fraction while the saved text is rounded, so 300.6 is stored as 301.
    EXPECT_EQ(width.state(), 300.6);
    EXPECT_EQ(store->stored["channel_sidebar_width"], "301");
    // A failed save keeps the new width.
    store->failingSaves.insert("channel_sidebar_width");
    // The failure does not reach the caller; state and store differ until a later save succeeds.
    awaitTask(width.setWidth(350));
    EXPECT_EQ(width.state(), 350);
    EXPECT_EQ(store->stored["channel_sidebar_width"], "301");
    store->failingSaves.clear();
    // Resetting writes the default as a text and does not erase the key.
    awaitTask(width.reset());
    EXPECT_EQ(width.state(), 240);
    EXPECT_EQ(store->stored["channel_sidebar_width"], "240");
}

// Writes of two keys that finish on the same turn, with later writes of each key waiting for
// them: every write lands once, in the order of its key, also when the holders that started
// them are gone by then.
TEST_F(PanelWidths, WritesOfTwoKeysFinishingTogetherLandOnceInOrder) {
    // Each save now waits for a turn of the event loop, so the later writes below are started
    // while the first is still under way.
    store->deferSaves = true;
    {
        ChannelSidebarWidthNotifier sidebar;
        MemberPanelWidthNotifier members;
        // The returned tasks are dropped on purpose: the writes must finish without anyone
        // awaiting them and after the holders are destroyed at the end of this block.
        sidebar.setWidth(150);
        sidebar.setWidth(500);
        members.setWidth(500);
        sidebar.reset();
        members.reset();
    }
    // Three sidebar writes and two member writes make five.
    ASSERT_TRUE(waitUntil([&] { return store->saves.size() == 5; }));
    QCoreApplication::sendPostedEvents();  // nothing is written twice, nothing resumes late
    EXPECT_EQ(store->saves.size(), 5u);
    std::vector<std::string> sidebar, members;
    // Order is promised within a key and not between keys, so the log is split before comparing.
    // The sidebar's 150, 500 and reset land as 180, 460 and 240, the members' 500 and reset as 420
    // and 240.
    for (const auto& [key, value] : store->saves)
        (key == "channel_sidebar_width" ? sidebar : members).push_back(value);
    EXPECT_EQ(sidebar, (std::vector<std::string>{"180", "460", "240"}));
    EXPECT_EQ(members, (std::vector<std::string>{"420", "240"}));
}

}  // namespace split_view_test
}  // namespace tarvex
