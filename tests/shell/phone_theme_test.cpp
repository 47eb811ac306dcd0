// The phone layout at 420 x 800 against the real core through a live switch of theme: every text
// on the open page and on the chats tab keeps reading on what is painted behind it, labels are not
// cut by their controls, combo boxes keep their arrows inside and icons, dots and glyphs built
// before the switch paint in the new theme; a page over a custom background hides the tab beneath
// it.

#include <gtest/gtest.h>

#include <QBuffer>
#include <QTest>

#include "phone_settings_steps.h"
#include "qstring_printer.h"
#include "theme_checks.h"
#include "ui/phone/mobile_chats_tab.h"

namespace tarvex {
namespace phone_settings_test {

namespace {

using theme_checks::expectControlsFit;
using theme_checks::expectEveryTextReads;
using theme_checks::expectPaintedInksFollow;
using theme_checks::switchTheme;
using theme_checks::themeOf;

}  // namespace

TEST(PhoneTheme, PagesAndChatsFollowALiveSwitchBothWays) {
    PhoneSettings s;
    ASSERT_TRUE(s.open());
    AppState& state = s.shell.state;
    switchTheme(state, ThemeMode::light);
    for (ThemeMode mode : {ThemeMode::dark, ThemeMode::light}) {
        const char* name = mode == ThemeMode::dark ? "dark" : "light";
        SettingsSubPage* page = s.openPage("audio");
        ASSERT_TRUE(page);
        switchTheme(state, mode);
        const TarvexTheme was = themeOf(mode == ThemeMode::dark ? ThemeMode::light : ThemeMode::dark);
        const TarvexTheme now = themeOf(mode);
        expectEveryTextReads(&s.shell.window, page, name);
        expectControlsFit(page, name);
        expectPaintedInksFollow(page, was, now, name);
        s.back();
        expectEveryTextReads(&s.shell.window, s.tab, name);
        expectPaintedInksFollow(s.tab, was, now, name);
        // The chats tab, built before the switch.
        QTest::mouseClick(s.phone->navBar()->tab(0), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return s.phone->tab(0)->isVisible(); }));
        expectEveryTextReads(&s.shell.window, s.phone->tab(0), name);
        expectPaintedInksFollow(s.phone->tab(0), was, now, name);
        QTest::mouseClick(s.phone->navBar()->tab(3), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return s.tab->isVisible(); }));
        // Back to the other mode for the next round, with this page built in it.
        switchTheme(state, mode == ThemeMode::dark ? ThemeMode::light : ThemeMode::dark);
    }
}

TEST(PhoneTheme, APageOverACustomBackgroundHidesTheTabBeneath) {
    PhoneSettings s;
    ASSERT_TRUE(s.open());
    AppState& state = s.shell.state;
    // A picture of loud stripes: whatever of it shows, it is not the tab.
    QImage picture(420, 800, QImage::Format_RGB32);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, (x / 20 + y / 20) % 2 ? qRgb(200, 30, 160) : qRgb(20, 160, 40));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    picture.save(&buffer, "PNG");
    testing::awaitTask(state.backgroundProvider().setImage(bytes));
    testing::awaitTask(state.backgroundProvider().setOpacity(0.5));
    ASSERT_TRUE(waitUntil([&] { return state.backgroundProvider().state().hasBackground(); }));
    for (ThemeMode mode : {ThemeMode::light, ThemeMode::dark}) {
        switchTheme(state, mode);
        SettingsSubPage* page = s.openPage("appearance");
        ASSERT_TRUE(page);
        QTest::qWait(300);
        const QImage over = s.shell.window.grab().toImage();
        // The same page with nothing beneath it.
        s.tab->hide();
        QCoreApplication::processEvents();
        const QImage alone = s.shell.window.grab().toImage();
        s.tab->show();
        QCoreApplication::processEvents();
        ASSERT_EQ(over.size(), alone.size());
        const QRect area(page->mapTo(&s.shell.window, QPoint(0, 0)), page->size());
        int differing = 0;
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (over.pixel(x, y) != alone.pixel(x, y)) ++differing;
        EXPECT_EQ(differing, 0) << (mode == ThemeMode::dark ? "dark" : "light");
        // The picture still shows behind the page: its stripes differ from one another.
        EXPECT_NE(over.pixel(area.left() + 5, area.bottom() - 5),
                  over.pixel(area.left() + 25, area.bottom() - 5));
        expectEveryTextReads(&s.shell.window, page, "over the picture");
        s.back();
    }
    testing::awaitTask(state.backgroundProvider().clearImage());
}

}  // namespace phone_settings_test
}  // namespace tarvex
