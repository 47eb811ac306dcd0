/*
 * Checks the rules that turn a pane's state into titles, connection stages, tooltips, button looks
 * and the set of visible header items. The tests pass plain values in and compare the returned
 * values, without building a widget. Several rules return an optional, and an empty one stands for
 * nothing to show, such as the tooltip for no pinned messages. The retry gate at the end differs
 * from the rest: it remembers an earlier call, so the order and times of its calls matter.
 */
#include <gtest/gtest.h>

#include "qstring_printer.h"
#include "theme/tarvex_theme.h"
#include "ui/chat/pane_header_rules.h"
#include "ui/chat/pane_status_rules.h"

namespace tarvex {
namespace pane_header_rules_test {

TEST(PaneHeaderRules, TitleBlock) {
    // With an empty name the id becomes the title. Its 17 characters are cut to the first 16 plus
    // dots, while an id of exactly 16 stays whole.
    EXPECT_EQ(dmHeaderTitle(false, "", "12345678901234567", std::nullopt).first, "1234567890123456...");
    EXPECT_EQ(dmHeaderTitle(false, "", "1234567890123456", std::nullopt).first, "1234567890123456");
    // The last argument here is an optional that holds an empty string, not an empty optional. It
    // still counts as no nickname, so the name keeps the title and there is no second text.
    EXPECT_EQ(dmHeaderTitle(false, "Ann", "id", QString()), (HeaderTitle{"Ann", std::nullopt}));
    // A nickname takes over the title and pushes the name into the second place. With the first
    // argument true both give way to the fixed title.
    EXPECT_EQ(dmHeaderTitle(false, "Ann", "id", QString("Annie")), (HeaderTitle{"Annie", QString("Ann")}));
    EXPECT_EQ(dmHeaderTitle(true, "Ann", "id", QString("Annie")),
              (HeaderTitle{"Saved messages", std::nullopt}));
}

TEST(PaneHeaderRules, ConnectionStage) {
    // In these three cases the second argument separates encrypted from the other two stages, and
    // the third then tells customNetwork from offline.
    EXPECT_EQ(dmConnectionStage(true, false, false), ConnectionStage::encrypted);
    EXPECT_EQ(dmConnectionStage(true, true, true), ConnectionStage::customNetwork);
    EXPECT_EQ(dmConnectionStage(true, true, false), ConnectionStage::offline);
    EXPECT_EQ(dmConnectionTooltip(ConnectionStage::offline),
              QString("This person isn't reachable right now"));
    EXPECT_FALSE(dmConnectionTooltip(ConnectionStage::encrypted));
}

TEST(PaneHeaderRules, TheProfilePanelStandsBesideOnlyWhereTheConversationKeepsItsWidth) {
    constexpr int panel = 240;
    // The smallest width that holds the panel and the narrowest allowed conversation side by side.
    // It is built from the constant, so the cases below stay on the boundary if that changes.
    const int roomy = panel + kMinConversationWidth;
    struct Case {
        int width;
        bool flag, askedOver;
        ProfilePanelPlace place;
    };
    // At the roomy width the flag alone decides, and one pixel below it only the ask counts. So a
    // set flag without an ask gives none there, and an ask without the flag gives over.
    const Case cases[] = {
        {roomy, true, false, ProfilePanelPlace::beside},
        {roomy, false, false, ProfilePanelPlace::none},
        // An ask made in a narrow pane means nothing once it is roomy: the flag rules there.
        {roomy, false, true, ProfilePanelPlace::none},
        {roomy - 1, true, false, ProfilePanelPlace::none},
        {roomy - 1, true, true, ProfilePanelPlace::over},
        {roomy - 1, false, true, ProfilePanelPlace::over},
        {0, true, false, ProfilePanelPlace::none},
    };
    for (const Case& c : cases)
        EXPECT_EQ(profilePanelPlace(c.width, panel, c.flag, c.askedOver), c.place) << c.width << c.flag;
}

TEST(PaneHeaderRules, CallButtons) {
    struct Case {
        bool online, busy, here;
        HeaderButtonLook voice;
    };
    // A call can start only when online and not busy. Being busy elsewhere gives the same look as
    // being offline, and being busy here changes both texts to "In call" and sets the last value.
    const Case cases[] = {
        {true, false, false, {"Start voice call", "Start voice call", true, false}},
        {true, true, false, {"Voice call", "Start voice call", false, false}},
        {true, true, true, {"In call", "In call", false, true}},
        {false, false, false, {"Voice call", "Start voice call", false, false}},
    };
    for (const Case& c : cases) EXPECT_EQ(voiceCallButtonLook(c.online, c.busy, c.here), c.voice);
    EXPECT_FALSE(videoCallButtonLook(true, true).enabled);
    EXPECT_EQ(videoCallButtonLook(true, false).tooltip, "Start video call");
}

TEST(PaneHeaderRules, ToggleAndPinnedTexts) {
    // The tooltip names what a click will do, so true stands for notifications that are still on.
    EXPECT_EQ(muteToggleTooltip(true), "Mute notifications");
    EXPECT_EQ(muteToggleTooltip(false), "Unmute notifications");
    EXPECT_EQ(profileToggleTooltip(true), "Hide profile");
    EXPECT_EQ(splitToggleTooltip(false), "Split view");
    EXPECT_EQ(pinnedButtonTooltip(1), QString("1 pinned message"));
    EXPECT_EQ(pinnedButtonTooltip(3), QString("3 pinned messages"));
    // Zero has no text at all, and one takes the singular.
    EXPECT_FALSE(pinnedButtonTooltip(0));
    EXPECT_EQ(startCallDialogBody(QString("general")),
              "Starting this call will disconnect you from #general.");
    // Without a channel name the sentence falls back to "voice" behind the same # sign.
    EXPECT_EQ(startCallDialogBody(std::nullopt), "Starting this call will disconnect you from #voice.");
}

TEST(PaneHeaderRules, ChannelRowByWidth) {
    const auto wide = channelHeaderItems(400, false, true, 2, true);
    EXPECT_TRUE(wide.connectionStatus && wide.splitToggle && wide.nsfwBadge && wide.pinnedButton &&
                wide.memberToggle);
    // At 250 the badge and the pinned button also have nothing to show, with nullopt and 0 passed
    // in. The connection status and the split toggle are what tell of the width here.
    const auto narrow = channelHeaderItems(250, false, std::nullopt, 0, true);
    EXPECT_FALSE(narrow.connectionStatus || narrow.nsfwBadge || narrow.pinnedButton);
    EXPECT_TRUE(narrow.splitToggle);
    // The split toggle is still there at 250 and gone at 199, so its limit lies between the two.
    EXPECT_FALSE(channelHeaderItems(199, false, false, 0, true).splitToggle);
    // The same 400 that shows the member and split toggles for a channel hides them for a meeting,
    // so their absence does not come from the width.
    const auto meeting = channelHeaderItems(400, isConferenceServer("conf:x"), false, 0, true);
    EXPECT_TRUE(meeting.ephemeralChip);
    EXPECT_FALSE(meeting.memberToggle || meeting.splitToggle);
    // The last argument can take the split toggle away even when there is room for it.
    EXPECT_FALSE(channelHeaderItems(400, false, false, 0, false).splitToggle);
}

TEST(PaneStatusRules, StageSyncAndVault) {
    // A false first argument outweighs the other two. The second has three states: false gives
    // alone, while an empty one is not taken for false and gives customNetwork.
    EXPECT_EQ(channelConnectionStage(false, true, true), ConnectionStage::offline);
    EXPECT_EQ(channelConnectionStage(true, false, false), ConnectionStage::alone);
    EXPECT_EQ(channelConnectionStage(true, std::nullopt, true), ConnectionStage::customNetwork);
    EXPECT_EQ(channelConnectionStage(true, true, true), ConnectionStage::encrypted);

    const TarvexTheme theme = TarvexTheme::dark();
    EXPECT_FALSE(syncIndicatorLook(ServerSyncStatus::connecting, std::nullopt, theme));
    EXPECT_EQ(syncIndicatorLook(ServerSyncStatus::syncing, std::nullopt, theme)->text, "Syncing...");
    // Known progress replaces the plain text with its counts.
    EXPECT_EQ(syncIndicatorLook(ServerSyncStatus::syncing, SyncProgress{4, 12}, theme)->text,
              "Syncing 4/12...");
    const auto failed = syncIndicatorLook(ServerSyncStatus::failed, std::nullopt, theme);
    EXPECT_EQ(failed->text, "Sync failed");
    EXPECT_TRUE(failed->retryButton);
    EXPECT_EQ(failed->color, theme.danger);

    // The first argument has to exceed 5 before anything is told, even with transfers under way.
    // The cases after it use 6 to get past that limit.
    EXPECT_FALSE(vaultHealthText(5, {"uploading"}, 1));
    // A complete upload is not counted, which leaves the one download. A failed one is not counted
    // either, so the last case has nothing to report.
    EXPECT_EQ(vaultHealthText(6, {"complete"}, 1), QString("1 file downloading"));
    EXPECT_EQ(vaultHealthText(6, {"a", "b"}, 0), QString("2 files distributing"));
    // When both directions are active the text switches to a shorter wording that joins the two
    // counts.
    EXPECT_EQ(vaultHealthText(6, {"a"}, 3), QString("1 uploading, 3 downloading"));
    EXPECT_FALSE(vaultHealthText(6, {"failed"}, 0));
}

TEST(PaneStatusRules, RetryAtMostOncePerThreeSeconds) {
    SyncRetryGate gate;
    const QDateTime t0 = QDateTime::fromMSecsSinceEpoch(1'000'000);
    EXPECT_TRUE(gate.tryRetry(t0));
    // One millisecond short of the limit is refused. The refusal must not restart the wait: the
    // next try comes only 1 ms after it but 3000 ms after the accepted one, and passes.
    EXPECT_FALSE(gate.tryRetry(t0.addMSecs(2999)));
    EXPECT_TRUE(gate.tryRetry(t0.addMSecs(3000)));
}

}  // namespace pane_header_rules_test
}  // namespace tarvex
