/*
 * Checks the appearance settings: scales, accent hue and presets, theme and layout choices,
 * reduced motion and transparency, and the background image. Each holder reads text from the
 * fixture's store, turns it into a typed state and writes text back through its setter. The
 * holders differ in whether they clamp on load or only on set, and in whether they publish before
 * or after saving, so the tests fix those rules one holder at a time. Reduced motion and reduced
 * transparency also feed a shared controller or flag, which must agree with what was saved.
 */
#include <QTemporaryDir>
#include <optional>
#include <string>

#include "app/providers/app_state.h"
#include "prefs_fixture.h"

namespace tarvex {
namespace appearance_preferences_test {

using testing::awaitTask;
using Text = std::optional<std::string>;

class AppearancePreferences : public testing::PrefsTest {};

TEST_F(AppearancePreferences, ScalesLoadClampedAndKeepTheStoredText) {
    struct Case {
        Text stored;
        double expected;
    };
    // The range is 0.75 to 2.0. Numbers outside it are clamped, surrounding spaces are accepted,
    // and text that is not a number, empty or absent gives 1.0.
    const Case zoom[] = {{"abc", 1.0},     {"0.5", 0.75}, {"3", 2.0},
                         {" 1.25 ", 1.25}, {"", 1.0},     {std::nullopt, 1.0}};
    for (const auto& c : zoom) {
        storeText("ui_scale", c.stored);
        UiScaleNotifier holder;
        awaitTask(holder.load());
        EXPECT_DOUBLE_EQ(holder.state(), c.expected) << c.stored.value_or("<absent>");
    }
    // Clamping on load changes only the state. The stored "0.5" or "3" stays as it was, since
    // loading never saves here.
    EXPECT_TRUE(store->saves.empty());

    AppState state;
    auto& ui = state.uiScaleProvider();
    awaitTask(ui.setScale(3));
    EXPECT_EQ(ui.state(), 2.0);
    EXPECT_EQ(store->lastSave("ui_scale"), Text("2.00"));
    const auto saves = store->saves.size();
    // The scale already sits at the upper limit, so setting 2.0 again or stepping up leaves it
    // there, and an unchanged value costs no save.
    awaitTask(ui.setScale(2.0));
    awaitTask(ui.nudge(1));
    EXPECT_EQ(store->saves.size(), saves);

    awaitTask(ui.setScale(1.12));
    // A step is 0.05, but the result must land on a multiple of it: 1.12 plus 0.05 would be 1.17,
    // and the outcome is 1.15.
    awaitTask(ui.nudge(1));
    EXPECT_DOUBLE_EQ(ui.state(), 1.15);
    EXPECT_EQ(store->lastSave("ui_scale"), Text("1.15"));

    auto& panel = state.panelScaleProvider();
    // A difference of 0.0005 from the current 1.0 counts as no change, so nothing is written.
    awaitTask(panel.setScale(1.0005));
    EXPECT_EQ(panel.state(), 1.0);
    EXPECT_FALSE(store->lastSave("panel_scale"));

    EXPECT_EQ(scalePercentLabel(1.25), "125%");
    // Divisions are the range divided by the 0.05 step: 1.25 / 0.05 = 25, 1.2 / 0.05 = 24 and 0.6
    // / 0.05 = 12.
    EXPECT_EQ(scaleDivisions(0.75, 2.0), 25);
    EXPECT_EQ(scaleDivisions(0.8, 2.0), 24);
    EXPECT_EQ(scaleDivisions(0.8, 1.4), 12);
}

TEST_F(AppearancePreferences, HueWrapsAndPresetsMatchWithinADegree) {
    AppState state;
    auto& hue = state.accentHueProvider();
    // The setter wraps into 0 up to but not including 360: -30 becomes 330 and 360 becomes 0. A
    // stored value is taken as it stands, which is why loading "400" below gives 400.
    awaitTask(hue.setHue(-30));
    EXPECT_EQ(hue.state(), 330.0);
    EXPECT_EQ(store->lastSave("accent_hue"), Text("330.0"));
    awaitTask(hue.setHue(360));
    EXPECT_EQ(hue.state(), 0.0);
    store->stored["accent_hue"] = "400";
    awaitTask(hue.load());
    EXPECT_EQ(hue.state(), 400.0);

    auto& presets = state.accentPresetsProvider();
    store->stored["accent_presets"] = "[200.0]";
    awaitTask(presets.load());
    const auto saves = store->saves.size();
    // Two hues are the same preset when they differ by less than one degree. 200.5 is 0.5 from 200
    // and is ignored without a save; 201 is exactly 1 away and is added.
    awaitTask(presets.addPreset(200.5));
    EXPECT_EQ(store->saves.size(), saves);
    awaitTask(presets.addPreset(201));
    EXPECT_EQ(presets.state(), (std::vector<double>{200.0, 201.0}));

    store->stored["accent_presets"] = "[200.0, 200.9, 150.0]";
    awaitTask(presets.load());
    // Removal uses the same tolerance and takes out each match: 200.0 is 0.4 away and 200.9 is 0.5
    // away, so both go.
    awaitTask(presets.removePreset(200.4));
    EXPECT_EQ(presets.state(), (std::vector<double>{150.0}));
    // The difference is not measured around the circle: 359.5 and 0.2 count as 359.3 apart.
    EXPECT_FALSE(AccentPresetsNotifier::samePreset(359.5, 0.2));

    // A malformed list is a failed load and keeps what was there.
    store->stored["accent_presets"] = R"([1, "two"])";
    awaitTask(presets.load());
    EXPECT_EQ(presets.state(), (std::vector<double>{150.0}));

    EXPECT_EQ(accentFromHue(168).rgba(), 0xFF0EAF8Eu);
    EXPECT_EQ(accentHoverFromHue(168).rgba(), 0xFF11D4ADu);
    // Both muted colours keep the accent's red, green and blue and change only the alpha in the
    // top byte: 0x33 is 20 percent and 0x1A about 10 percent.
    EXPECT_EQ(accentMutedFromHue(168).rgba(), 0x330EAF8Eu);
    EXPECT_EQ(accentMutedLightFromHue(168).rgba(), 0x1A0EAF8Eu);
}

TEST_F(AppearancePreferences, ChoicesReadExactNamesOnly) {
    AppState state;
    // Names are case-sensitive, so "EXPANDED" and "TRUE" are not recognised and each setting takes
    // its default.
    store->stored = {{"profile_card_style", "EXPANDED"}, {"reduce_transparency", "TRUE"}};
    awaitTask(state.themeModeProvider().load());
    awaitTask(state.layoutModeProvider().load());
    awaitTask(state.profileCardStyleProvider().load());
    EXPECT_EQ(state.themeModeProvider().state(), ThemeMode::dark);
    EXPECT_EQ(state.layoutModeProvider().state(), LayoutMode::dock);
    EXPECT_EQ(state.profileCardStyleProvider().state(), ProfileCardStyle::compact);
    EXPECT_FALSE(awaitTask(state.reduceTransparencyProvider().first()));

    // Theme and layout publish first and let a failed save reach the caller.
    store->failingSaves.insert("theme_mode");
    EXPECT_THROW(awaitTask(state.themeModeProvider().setMode(ThemeMode::light)), CoreError);
    EXPECT_EQ(state.themeModeProvider().state(), ThemeMode::light);

    // Reduce transparency saves first: a failed save changes neither the holder nor the flag.
    store->failingSaves.insert("reduce_transparency");
    EXPECT_THROW(awaitTask(state.reduceTransparencyProvider().setEnabled(true)), CoreError);
    EXPECT_FALSE(reduceTransparencyFlag().state());
    store->failingSaves.clear();
    awaitTask(state.reduceTransparencyProvider().setEnabled(true));
    EXPECT_TRUE(reduceTransparencyFlag().state());
}

TEST_F(AppearancePreferences, ReduceMotionMigratesTheOldSwitchOnce) {
    struct Case {
        Text mode;
        Text legacy;
        ReduceMotionMode expected;
        Text written;
    };
    // The old switch counts only when no mode is stored, and the result is then written so that
    // the next start finds a mode. A stored mode wins over the switch, and an unknown one reads as
    // automatic without being overwritten.
    const Case cases[] = {{std::nullopt, "true", ReduceMotionMode::on, "on"},
                          {std::nullopt, std::nullopt, ReduceMotionMode::automatic, "auto"},
                          {"off", "true", ReduceMotionMode::off, std::nullopt},
                          {"sometimes", std::nullopt, ReduceMotionMode::automatic, std::nullopt}};
    for (const auto& c : cases) {
        // Clearing the record makes lastSave speak for the current row only; otherwise the "on" of
        // the first row would still be found in the third.
        store->saves.clear();
        storeText("reduce_motion_mode", c.mode);
        storeText("disable_animations", c.legacy);
        ReduceMotionNotifier holder;
        EXPECT_EQ(awaitTask(holder.first()), c.expected);
        EXPECT_EQ(ReduceMotionController::instance().mode(), c.expected);
        EXPECT_EQ(store->lastSave("reduce_motion_mode"), c.written);
    }
    // The last row left the controller on automatic, so a mode other than on shows that the failed
    // save never reached it.
    ReduceMotionNotifier holder;
    store->failingSaves.insert("reduce_motion_mode");
    EXPECT_THROW(awaitTask(holder.setMode(ReduceMotionMode::on)), CoreError);
    EXPECT_NE(ReduceMotionController::instance().mode(), ReduceMotionMode::on);
}

TEST_F(AppearancePreferences, BackgroundKeepsTheFileAndClampsOnlyOnSet) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // These nested folders do not exist yet, so storing an image has to create them first.
    const QString data = dir.path() + "/nested/data";
    AppState state;
    auto& background = state.backgroundProvider();
    background.setDataDirectory([&] { return data; });

    store->stored["bg_panel_opacity"] = "2";
    awaitTask(background.load());
    EXPECT_EQ(background.state().panelOpacity, 2.0);
    EXPECT_FALSE(background.state().hasBackground());

    awaitTask(background.setOpacity(2));
    EXPECT_EQ(background.state().panelOpacity, 1.0);
    EXPECT_EQ(store->lastSave("bg_panel_opacity"), Text("1.0"));

    awaitTask(background.setImage(QByteArray("\x89PNG....", 8)));
    EXPECT_TRUE(background.state().hasBackground());
    // A second holder with no image in memory proves that the bytes came back from disk.
    BackgroundNotifier reread;
    reread.setDataDirectory([&] { return data; });
    awaitTask(reread.load());
    EXPECT_EQ(reread.state().imageBytes, QByteArray("\x89PNG....", 8));

    awaitTask(background.clearImage());
    EXPECT_FALSE(QFile::exists(background.imagePath()));
    // Clearing again with the file already gone must succeed quietly.
    awaitTask(background.clearImage());
    EXPECT_FALSE(background.state().imageBytes);
    // An image that is present but has no bytes does not count as a background.
    EXPECT_FALSE((BackgroundState{QByteArray(), 1.0}).hasBackground());
}

}  // namespace appearance_preferences_test
}  // namespace tarvex

namespace tarvex {
namespace appearance_preferences_test {

TEST_F(AppearancePreferences, TheDesktopsLightOrDarkIsFollowedUntilTheUserChooses) {
    struct Case {
        Text stored;
        std::optional<ThemeMode> desktop;
        ThemeMode shown;
    };
    const Case kCases[] = {
        {std::nullopt, std::nullopt, ThemeMode::dark},    {std::nullopt, ThemeMode::light, ThemeMode::light},
        {std::nullopt, ThemeMode::dark, ThemeMode::dark}, {"dark", ThemeMode::light, ThemeMode::dark},
        {"light", ThemeMode::dark, ThemeMode::light},
    };
    for (const Case& c : kCases) {
        storeText("theme_mode", c.stored);
        ThemeModeNotifier holder;
        // A desktop preference given before loading is remembered but not shown: the state stays
        // dark until load() knows whether the user has a stored choice, which would win.
        holder.setDesktopPreference(c.desktop);  // told before the stored choice is read
        EXPECT_EQ(holder.state(), ThemeMode::dark);
        awaitTask(holder.load());
        EXPECT_EQ(holder.state(), c.shown) << c.stored.value_or("<absent>");
        EXPECT_EQ(holder.userChose(), c.stored.has_value());
    }

    // Followed live, until the user's own choice.
    storeText("theme_mode", std::nullopt);
    ThemeModeNotifier holder;
    awaitTask(holder.load());
    holder.setDesktopPreference(ThemeMode::light);
    EXPECT_EQ(holder.state(), ThemeMode::light);
    // A desktop that withdraws its preference puts the theme back to the dark default.
    holder.setDesktopPreference(std::nullopt);
    EXPECT_EQ(holder.state(), ThemeMode::dark);
    holder.setDesktopPreference(ThemeMode::light);
    // Choosing dark explicitly is a choice even though dark is also the default, so the later
    // light preference is ignored.
    awaitTask(holder.setMode(ThemeMode::dark));
    holder.setDesktopPreference(ThemeMode::light);
    EXPECT_EQ(holder.state(), ThemeMode::dark);
    EXPECT_EQ(store->lastSave("theme_mode"), Text("dark"));
}

}  // namespace appearance_preferences_test
}  // namespace tarvex
