// The desktop layout at its smallest window (600 x 500) against the real core through a live
// switch of theme: the settings window's Audio & Video section lays every label out whole beside
// its control with each combo box's arrow inside its field, its texts read, and the icons, dots
// and glyphs of the section and of the window behind it, built in the other theme, paint in the
// new one.

#include <gtest/gtest.h>

#include <QDir>
#include <QTemporaryDir>

#include "free_udp_port.h"
#include "own_process_steps.h"
#include "qstring_printer.h"
#include "running_shell.h"
#include "ui/common/shell_rules.h"
#include "root/tarvex_app.h"
#include "shell/tarvex_shell.h"
#include "theme_checks.h"
#include "ui/user_settings/settings_controls.h"
#include "ui/user_settings/user_settings_dialog.h"

namespace tarvex {
namespace desktop_theme_test {

namespace {

using testing::RunningShell;
using testing::waitUntil;
using namespace theme_checks;

// With TARVEX_SCREENSHOT_DIR naming a folder, the window as it stands is saved there as `name`.png.
void savePicture(RunningShell& shell, const QString& name) {
    const QString folder = qEnvironmentVariable("TARVEX_SCREENSHOT_DIR");
    if (!folder.isEmpty()) shell.window.grab().save(QDir(folder).filePath(name + ".png"));
}

}  // namespace

TEST(DesktopTheme, TheAudioSectionFitsTheSmallestWindowThroughALiveSwitch) {
    QTemporaryDir root;
    testing::prepareLoopbackInstallation(root.filePath("a"), testing::freeUdpPort(), {});
    RunningShell shell{testing::loopbackHost()};
    ASSERT_TRUE(waitUntil([&] { return shell.settled(); }, 30000));
    ASSERT_TRUE(waitUntil([&] { return !shell.state.identityProvider().state().ownId().isEmpty(); }));
    shell.window.setMinimumSize(360, 500);
    shell.window.resize(int(kPhoneWidthLimit), 500);
    QCoreApplication::processEvents();
    ASSERT_FALSE(shell.app->shell()->showsPhoneShell());
    switchTheme(shell.state, ThemeMode::light);
    for (ThemeMode mode : {ThemeMode::dark, ThemeMode::light}) {
        const char* name = mode == ThemeMode::dark ? "dark" : "light";
        const TarvexTheme was = themeOf(mode == ThemeMode::dark ? ThemeMode::light : ThemeMode::dark);
        // Opened in the other theme, then switched.
        showUserSettingsDialog(&shell.window, shell.state, nullptr,
                               {.toggle = false, .category = SettingsCategory::audio});
        ASSERT_TRUE(waitUntil([] { return openUserSettingsWindow() != nullptr; }));
        UserSettingsWindow* settings = openUserSettingsWindow();
        ASSERT_TRUE(waitUntil([&] { return settings->content() && settings->content()->isVisible(); }));
        QTest::qWait(400);
        switchTheme(shell.state, mode);
        QWidget* section = settings->content();
        // The rows' names and the controls beside them, each scrolled into view as a user would.
        int names = 0;
        for (SettingsText* text : section->findChildren<SettingsText*>()) {
            if (!text->property("rowName").toBool() || !text->isVisibleTo(section)) continue;
            ++names;
            testing_support::scrollIntoView(text);
            EXPECT_TRUE(testing_support::shownOnScreen(text)) << name << ": " << text->text().toStdString();
        }
        EXPECT_GE(names, 4) << name;
        for (const char* shown : {"Audio quality", "Release delay"}) {
            SettingsText* label = nullptr;
            for (SettingsText* text : section->findChildren<SettingsText*>())
                if (text->text() == QLatin1String(shown)) label = text;
            ASSERT_TRUE(label) << shown;
            testing_support::scrollIntoView(label);
            EXPECT_TRUE(testing_support::shownOnScreen(label)) << name << ": " << shown;
        }
        expectControlsFit(section, name, true);
        savePicture(shell, QStringLiteral("audio-settings-%1-end").arg(name));
        expectEveryTextReads(&shell.window, section, name);
        expectPaintedInksFollow(section, was, themeOf(mode), name);
        shell.closeDialogs();
        ASSERT_TRUE(waitUntil([] { return openUserSettingsWindow() == nullptr; }));
        // What the window showed behind it all along.
        EXPECT_GT(expectPaintedInksFollow(shell.app, was, themeOf(mode), name), 0) << name;
    }
    testing::stopNodeQuietly();
}

}  // namespace desktop_theme_test
}  // namespace tarvex
