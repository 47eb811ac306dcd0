// The phone layout at 420 x 800 against the real core through a live switch of theme: every text
// on the open page and on the chats tab keeps reading on what is painted behind it, labels are not
// cut by their controls and combo boxes keep their arrows inside; a page over a custom background
// hides the tab beneath it.

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QComboBox>
#include <QHash>
#include <QLabel>
#include <QStyleOptionComboBox>
#include <QTest>

#include "app/providers/app_state.h"
#include "await_task.h"
#include "on_screen.h"
#include "phone_settings_steps.h"
#include "qstring_printer.h"
#include "ui/common/frame/app_theme.h"
#include "theme/contrast.h"
#include "theme/tarvex_theme.h"
#include "ui/phone/mobile_chats_tab.h"

namespace tarvex {
namespace phone_settings_test {

namespace {

// Sets the mode and waits until the fade has ended and the mode's own palette is in force.
void switchTheme(AppState& state, ThemeMode mode) {
    testing::awaitTask(state.themeModeProvider().setMode(mode));
    const TarvexTheme want = mode == ThemeMode::dark ? TarvexTheme::dark() : TarvexTheme::light();
    // Its text colours: a custom background makes the page colours translucent.
    ASSERT_TRUE(waitUntil([&] { return TarvexTheme::applicationTheme().textPrimary == want.textPrimary; }));
    QTest::qWait(AppThemeBinding::kFadeMs);
}

// The colour most of the label's own pixels show: what lies behind its text.
QColor behind(const QImage& window, const QRect& box) {
    QHash<QRgb, int> counts;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) ++counts[window.pixel(x, y) | 0xFF000000u];
    QRgb best = 0;
    int most = -1;
    for (auto it = counts.cbegin(); it != counts.cend(); ++it)
        if (it.value() > most) best = it.key(), most = it.value();
    return QColor::fromRgb(best);
}

// Every shown text label under `root` against what the window paints behind it.
void expectEveryTextReads(QWidget* window, QWidget* root, const char* where) {
    QCoreApplication::processEvents();
    const QImage shot = window->grab().toImage();
    const double scale = shot.width() / double(window->width());
    int checked = 0;
    for (QLabel* label : root->findChildren<QLabel*>()) {
        if (!label->isVisible() || !label->isEnabled() || label->text().trimmed().isEmpty()) continue;
        if (label->textFormat() == Qt::RichText || Qt::mightBeRichText(label->text())) continue;
        const QRect box(label->mapTo(window, QPoint(0, 0)) * scale, label->size() * scale);
        const QRect shown = box.intersected(shot.rect());
        if (shown.width() < 4 || shown.height() < 4) continue;
        const QColor ink = label->palette().color(QPalette::Active, label->foregroundRole());
        const QColor back = behind(shot, shown);
        // An ink with alpha lands blended on what is behind it.
        const QColor seen = lerpColor(back, QColor(ink.red(), ink.green(), ink.blue()), ink.alphaF());
        EXPECT_GE(Contrast::ratio(seen, back), Contrast::kTextRatio)
            << where << ": \"" << label->text().toStdString() << "\" (" << label->objectName().toStdString()
            << ") " << seen.name().toStdString() << " on " << back.name().toStdString();
        ++checked;
    }
    EXPECT_GT(checked, 0) << where;
}

// No label is cut by the control beside it, and every combo box keeps its arrow in its field.
void expectControlsFit(QWidget* root, const char* where) {
    for (QLabel* label : root->findChildren<QLabel*>()) {
        if (!label->isVisible() || label->text().isEmpty() || label->wordWrap()) continue;
        if (label->minimumWidth() == 1 || label->sizePolicy().horizontalPolicy() == QSizePolicy::Ignored)
            continue;
        EXPECT_GE(label->width(), label->minimumSizeHint().width())
            << where << ": \"" << label->text().toStdString() << "\" is cut";
    }
    for (QComboBox* combo : root->findChildren<QComboBox*>()) {
        if (!combo->isVisible()) continue;
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.editable = combo->isEditable();
        const QRect arrow =
            combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, combo);
        EXPECT_TRUE(combo->rect().contains(arrow)) << where << ": " << combo->objectName().toStdString();
        EXPECT_TRUE(testing_support::shownOnScreen(combo)) << where;
    }
}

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
        expectEveryTextReads(&s.shell.window, page, name);
        expectControlsFit(page, name);
        s.back();
        expectEveryTextReads(&s.shell.window, s.tab, name);
        // The chats tab, built before the switch.
        QTest::mouseClick(s.phone->navBar()->tab(0), Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return s.phone->tab(0)->isVisible(); }));
        expectEveryTextReads(&s.shell.window, s.phone->tab(0), name);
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
