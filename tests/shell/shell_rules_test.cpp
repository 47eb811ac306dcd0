// The shell's rules with numbers: width classes, badge texts, the main pane's precedence, the
// resize band, initials, banner height, panel widths and the budget bar.

#include <gtest/gtest.h>

#include "qstring_printer.h"
#include "app/providers/shell/layout_prefs_provider.h"
#include "ui/common/shell_rules.h"
#include "ui/common/strip/strip_state.h"

namespace tarvex {
namespace shell_rules_test {

// Both limits are checked on each side: 600 is already past the phone class and 1024 already
// belongs to the wide one, so a width such as 800 is in neither.
TEST(ShellRules, WidthClassesSwitchAt600And1024) {
    EXPECT_FALSE(isPhoneWidth(600));
    EXPECT_TRUE(isPhoneWidth(599.9));
    EXPECT_TRUE(isWideWidth(1024));
    EXPECT_FALSE(isWideWidth(1023.9));
}

// Mentions take the badge over from unread messages, so 3 unread with 2 mentions gives "@2", but 2
// mentions with nothing unread give no badge. Both counts are cut off above 99.
TEST(ShellRules, StripBadges) {
    struct Case {
        int unread, mentions;
        std::optional<QString> text;
    };
    const Case kCases[] = {{120, 0, "99+"},      {3, 2, "@2"},  {5, 150, "@99+"},
                           {0, 2, std::nullopt}, {99, 0, "99"}, {0, 0, std::nullopt}};
    // The expected text is an optional, so "no badge" is told apart from an empty text. The
    // streamed counts name the failing row, since all rows share one assertion.
    for (const Case& c : kCases)
        EXPECT_EQ(stripBadgeText(c.unread, c.mentions), c.text) << c.unread << "/" << c.mentions;
}

// Unlike the strip's badge, a mention count here is written out in full ("@120") and shows even
// with nothing unread. Muting drops the plain count but keeps mentions, while the selected channel
// shows neither.
TEST(ShellRules, ChannelBadges) {
    struct Case {
        int unread, mentions;
        bool muted, selected;
        std::optional<QString> text;
    };
    const Case kCases[] = {
        {5, 0, false, false, "5"},   {150, 0, false, false, "99+"},     {99, 0, false, false, "99"},
        {12, 3, false, false, "@3"}, {0, 120, false, false, "@120"},    {7, 0, true, false, std::nullopt},
        {7, 2, true, false, "@2"},   {9, 4, false, true, std::nullopt},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(channelBadgeText(c.unread, c.mentions, c.muted, c.selected), c.text);
}

TEST(ShellRules, MainPanePrecedence) {
    // Each row changes newly made inputs, so a flag set by one row cannot leak into the next.
    const auto with = [](auto change) {
        MainPaneInputs in;
        change(in);
        return mainPaneKey(in);
    };
    struct Case {
        std::function<void(MainPaneInputs&)> set;
        QString key;
    };
    // Rows pair the expected winner with a rival of lower rank, such as share with archive, so
    // swapping the two checks in the rule fails here.
    const Case kCases[] = {
        {[](MainPaneInputs& i) {
             i.guestTabOpen = i.shareTabOpen = true;
             i.selectedChannelId = "c";
         },
         "guest"},
        {[](MainPaneInputs& i) { i.shareTabOpen = i.archiveTabOpen = true; }, "share"},
        {[](MainPaneInputs& i) { i.archiveTabOpen = i.conferenceTabOpen = true; }, "archive"},
        {[](MainPaneInputs& i) {
             i.conferenceTabOpen = true;
             i.serverSettingsOpen = true;
         },
         "conference"},
        {[](MainPaneInputs& i) {
             // The channel is set as well, so this row shows the settings of a known server
             // winning over it. The key carries the server's id.
             i.serverSettingsOpen = i.selectedServerKnown = true;
             i.selectedServerId = "s";
             i.selectedChannelId = "c";
         },
         "settings-s"},
        // Settings of a server the list does not know fall through to the ordinary content.
        {[](MainPaneInputs& i) {
             i.serverSettingsOpen = true;
             i.selectedServerId = "s";
             i.selectedChannelId = "c";
         },
         "c"},
        {[](MainPaneInputs& i) {
             // With both a channel and a peer selected, the channel wins.
             i.selectedChannelId = "c";
             i.selectedPeerId = "p";
         },
         "c"},
        {[](MainPaneInputs& i) { i.selectedPeerId = "p"; }, "p"},
        {[](MainPaneInputs&) {}, "empty"},
    };
    for (const Case& c : kCases) EXPECT_EQ(with(c.set), c.key);
}

TEST(ShellRules, ResizeEdgesAreAnEightPixelBand) {
    const QSize window(1000, 700);
    struct Case {
        QPoint at;
        Qt::Edges edges;
    };
    // In a window 1000 wide the left band is x 0 to 7 and the right band 992 to 999. A point at x
    // 1000 is already outside and gets no edge, and near a corner two edges combine.
    const Case kCases[] = {
        {{0, 300}, Qt::LeftEdge},
        {{7, 300}, Qt::LeftEdge},
        {{8, 300}, {}},
        {{992, 300}, Qt::RightEdge},
        {{991, 300}, {}},
        {{500, 0}, Qt::TopEdge},
        {{500, 699}, Qt::BottomEdge},
        {{2, 2}, Qt::LeftEdge | Qt::TopEdge},
        {{999, 699}, Qt::RightEdge | Qt::BottomEdge},
        {{1000, 300}, {}},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(resizeEdgesAt(window, c.at, false), c.edges) << c.at.x() << "," << c.at.y();
    // With the last argument true even the corner pixel gives no edge.
    EXPECT_EQ(resizeEdgesAt(window, {0, 0}, true), Qt::Edges());
}

TEST(ShellRules, InitialsBannerAndTime) {
    EXPECT_EQ(initialsFromName("Night Owls"), "NO");
    EXPECT_EQ(initialsFromName("lobby"), "LO");
    EXPECT_EQ(initialsFromName("x"), "X");
    EXPECT_EQ(initialsFromName(""), "");
    // Heights that are zero, negative, infinite or not a number fall back to 120.
    for (const double h : {0.0, -5.0, std::numeric_limits<double>::infinity(), std::nan("")})
        EXPECT_EQ(bannerHeaderHeight(h), 120);
    // The results fit 22 percent of the height held between 72 and 120: 400 gives 88, while 200
    // would give 44 and is raised, and 1000 would give 220 and is cut.
    EXPECT_EQ(bannerHeaderHeight(200), 72);
    EXPECT_DOUBLE_EQ(bannerHeaderHeight(400), 88);
    EXPECT_EQ(bannerHeaderHeight(1000), 120);
    const QDateTime now(QDate(2024, 5, 10), QTime(12, 0));
    EXPECT_EQ(formatShortTime(QDateTime(QDate(2024, 5, 10), QTime(9, 5)), now), "09:05");
    // The calendar day decides, not the time elapsed: this moment is barely twelve hours before
    // `now` yet shows as a date, month first and without padding.
    EXPECT_EQ(formatShortTime(QDateTime(QDate(2024, 5, 9), QTime(23, 59)), now), "5/9");
    EXPECT_EQ(formatShortTime(QDateTime(QDate(2024, 3, 7), QTime(1, 0)), now), "3/7");
}

TEST(ShellRules, BudgetBar) {
    EXPECT_FALSE(budgetBarVisual(5, 10).shown);
    EXPECT_EQ(budgetBarVisual(6, 10).tone, BudgetBarVisual::Tone::accent);
    EXPECT_EQ(budgetBarVisual(9, 10).tone, BudgetBarVisual::Tone::warning);
    const auto full = budgetBarVisual(10, 10);
    EXPECT_EQ(full.tone, BudgetBarVisual::Tone::danger);
    EXPECT_EQ(full.fraction, 1.0);
    // A second argument of 0 leaves no fraction to show, so the bar stays hidden.
    EXPECT_FALSE(budgetBarVisual(3, 0).shown);
}

TEST(ShellRules, PhraseWordCount) {
    QStringList words;
    for (int i = 0; i < 24; ++i) words << "w";
    // A run of mixed spaces and line breaks counts as one separator; splitting at each blank would
    // produce empty words and a wrong count.
    EXPECT_TRUE(isTwentyFourWords(words.join("  \n ")));
    EXPECT_FALSE(isTwentyFourWords(words.mid(1).join(' ')));
    EXPECT_FALSE(isTwentyFourWords((words + QStringList{"x"}).join(' ')));
}

TEST(ShellRules, DropRules) {
    // The index is the dragged item's place in the strip, and a missing server id marks a folder.
    const StripDragData server{QString("a"), 2};
    const StripDragData folder{std::nullopt, 2};
    // Gaps 2 and 3 lie on either side of the item at index 2, so a drop there would move nothing
    // and is refused.
    EXPECT_FALSE(gapAcceptsDrop(2, server));
    EXPECT_FALSE(gapAcceptsDrop(3, server));
    EXPECT_TRUE(gapAcceptsDrop(1, server));
    EXPECT_TRUE(gapAcceptsDrop(4, folder));
    EXPECT_FALSE(serverAcceptsDrop("a", server));
    EXPECT_TRUE(serverAcceptsDrop("b", server));
    EXPECT_FALSE(serverAcceptsDrop("b", folder));
    const FolderStripItem f{"f", "Folder", {"a"}};
    // The folder already holds "a", so only a server from outside it is taken; a folder cannot go
    // into another.
    EXPECT_FALSE(folderAcceptsDrop(f, server));
    EXPECT_TRUE(folderAcceptsDrop(f, StripDragData{QString("c"), 0}));
    EXPECT_FALSE(folderAcceptsDrop(f, folder));
    const auto decoded = StripDragData::decode(server.encode());
    ASSERT_TRUE(decoded);
    EXPECT_EQ(decoded->serverId, server.serverId);
    EXPECT_EQ(decoded->index, 2);
    EXPECT_FALSE(StripDragData::decode("junk"));
}

TEST(ShellRules, PanelWidthsClampAndReset) {
    ChannelSidebarWidthNotifier sidebar;
    MemberPanelWidthNotifier members;
    sidebar.setWidth(150);
    EXPECT_EQ(sidebar.state(), 180);
    sidebar.setWidth(500);
    EXPECT_EQ(sidebar.state(), 460);
    members.setWidth(500);
    EXPECT_EQ(members.state(), 420);
    // The change from 420 is only 0.3, so the state stays as it was.
    members.setWidth(419.7);  // less than half a pixel away: kept
    EXPECT_EQ(members.state(), 420);
    sidebar.reset();
    members.reset();
    EXPECT_EQ(sidebar.state(), 240);
    EXPECT_EQ(members.state(), 240);
}

TEST(ShellRules, FolderUnreadSkipsMutedServers) {
    StripState state;
    state.counts["a"] = {4, 1, false};
    state.counts["b"] = {7, 0, true};
    // Server "b" is muted, so its 7 are left out, and the one mention of "a" is not added to its
    // 4.
    EXPECT_EQ(state.folderUnread(FolderStripItem{"f", "F", {"a", "b"}}), 4);
    state.selectedServerId = "a";
    state.dmUnread = 3;
    // Direct messages count for home while a server is selected; once the selection is cleared the
    // same 3 unread give 0.
    EXPECT_EQ(state.homeUnread(), 3);
    state.selectedServerId.reset();
    EXPECT_EQ(state.homeUnread(), 0);
}

}  // namespace shell_rules_test
}  // namespace tarvex
