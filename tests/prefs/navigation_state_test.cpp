/*
 * Checks navigation and session state held in AppState: shell tabs, media playback, composer
 * requests and collapsed member groups. The first three live in memory and are tested through the
 * holders that a change must update together. Collapsed groups are stored as text and saved on
 * each toggle. The last test makes several loads fail and expects each holder to keep its default
 * without an error reaching the caller.
 */
#include <optional>
#include <string>

#include "app/providers/app_state.h"
#include "prefs_fixture.h"

namespace tarvex {
namespace navigation_state_test {

using testing::awaitTask;
using Text = std::optional<std::string>;

class NavigationState : public testing::PrefsTest {};

TEST_F(NavigationState, OpeningAShellTabClosesTheOtherThree) {
    AppState state;
    EXPECT_FALSE(state.anyShellTabOpenProvider().state());
    state.setShellTab(ShellTab::guest);
    EXPECT_TRUE(state.guestTabOpenProvider().state());
    EXPECT_TRUE(state.anyShellTabOpenProvider().state());

    // Switching straight from guest to archive must clear guest in the same call; no closing step
    // comes between them. Passing nullopt closes whichever tab is open.
    state.setShellTab(ShellTab::archive);
    EXPECT_FALSE(state.guestTabOpenProvider().state());
    EXPECT_FALSE(state.shareTabOpenProvider().state());
    EXPECT_TRUE(state.archiveTabOpenProvider().state());
    EXPECT_FALSE(state.conferenceTabOpenProvider().state());

    state.setShellTab(std::nullopt);
    EXPECT_FALSE(state.archiveTabOpenProvider().state());
    EXPECT_FALSE(state.anyShellTabOpenProvider().state());
}

TEST_F(NavigationState, PlayingAudioStopsVideo) {
    AppState state;
    startVideoPlayback(state.currentlyPlayingVideoProvider(), "v1");
    // The video holder is passed as well so that starting audio can clear it.
    startAudioPlayback(state.currentlyPlayingAudioProvider(), state.currentlyPlayingVideoProvider(), "a1");
    EXPECT_EQ(state.currentlyPlayingAudioProvider().state(), Text("a1"));
    EXPECT_EQ(state.currentlyPlayingVideoProvider().state(), std::nullopt);
}

TEST_F(NavigationState, EqualComposerRequestsAreStillTwo) {
    AppState state;
    auto& insert = state.composerInsertProvider();
    int seen = 0;
    QObject context;
    QObject::connect(&insert, &StateHolder::changed, &context, [&] { ++seen; });
    insert.request(ComposerInsert::channelScope("S", "C"), "@ann ");
    insert.request(ComposerInsert::channelScope("S", "C"), "@ann ");
    EXPECT_EQ(seen, 2);
    // The serial makes two requests with the same scope and text differ as states. Without it the
    // second would equal the first, and no change would be signalled.
    EXPECT_EQ(insert.state()->serial, 2);
    EXPECT_EQ(insert.state()->scope, CollapsedMemberGroupsNotifier::groupKey("S", "C"));
}

TEST_F(NavigationState, CollapsedGroupsToggleAndSaveEachStep) {
    // Groups are stored one per line as two parts joined by a colon. Blank lines are skipped on
    // load and are not written back, and the stored order is kept.
    store->stored["collapsed_member_groups"] = "s1:a\n\n\ns1:b\n";
    AppState state;
    auto& groups = state.collapsedMemberGroupsProvider();
    awaitTask(groups.load());
    EXPECT_EQ(groups.state(), (std::vector<std::string>{"s1:a", "s1:b"}));

    awaitTask(groups.toggle("S", "G"));
    EXPECT_EQ(store->lastSave("collapsed_member_groups"), Text("s1:a\ns1:b\nS:G"));
    // The second toggle removes exactly the key that the first appended, and each step saves the
    // whole list.
    awaitTask(groups.toggle("S", "G"));
    EXPECT_EQ(store->lastSave("collapsed_member_groups"), Text("s1:a\ns1:b"));
    EXPECT_EQ(groups.state(), (std::vector<std::string>{"s1:a", "s1:b"}));

    // A failed save keeps the toggled set published.
    store->failingSaves.insert("collapsed_member_groups");
    // The save error is not passed to the caller here: the toggle completes, and s1:a stays
    // expanded for this session.
    awaitTask(groups.toggle("s1", "a"));
    EXPECT_FALSE(groups.isCollapsed("s1", "a"));
}

TEST_F(NavigationState, FailedLoadKeepsDefaults) {
    for (const char* key :
         {"collapsed_member_groups", "theme_mode", "ui_scale", "accent_hue", "layout_mode"}) {
        store->failingLoads.insert(key);
    }
    AppState state;
    // These holders complete load() normally even when reading fails, so each call is awaited
    // without expecting an exception.
    awaitTask(state.collapsedMemberGroupsProvider().load());
    awaitTask(state.themeModeProvider().load());
    awaitTask(state.uiScaleProvider().load());
    awaitTask(state.accentHueProvider().load());
    awaitTask(state.layoutModeProvider().load());
    EXPECT_TRUE(state.collapsedMemberGroupsProvider().state().empty());
    EXPECT_EQ(state.themeModeProvider().state(), ThemeMode::dark);
    EXPECT_EQ(state.uiScaleProvider().state(), 1.0);
    EXPECT_EQ(state.accentHueProvider().state(), 168.0);
    EXPECT_EQ(state.layoutModeProvider().state(), LayoutMode::dock);
}

}  // namespace navigation_state_test
}  // namespace tarvex
