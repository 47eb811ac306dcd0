#pragma once
// Checks of a screen through a live switch of theme, against what the window paints: every text
// label reads on what is behind it, no label is cut by the control beside it, every combo box
// keeps its arrow inside its field, and nothing that paints in a theme colour (icons, status
// dots, glyphs) keeps a colour of the theme it was built in.

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QHash>
#include <QLabel>
#include <QStyleOptionComboBox>
#include <QTest>

#include "app/providers/app_state.h"
#include "await_task.h"
#include "on_screen.h"
#include "running_shell.h"
#include "ui/common/frame/app_theme.h"
#include "theme/contrast.h"
#include "theme/tarvex_theme.h"
#include "ui/components/kit_icon_view.h"
#include "ui/components/status_dot.h"
#include "ui/phone/calls/mobile_call_visuals.h"

namespace tarvex::theme_checks {

inline TarvexTheme themeOf(ThemeMode mode) {
    return mode == ThemeMode::dark ? TarvexTheme::dark() : TarvexTheme::light();
}

// Sets the mode and waits until the fade has ended and the mode's own palette is in force.
inline void switchTheme(AppState& state, ThemeMode mode) {
    testing::awaitTask(state.themeModeProvider().setMode(mode));
    const TarvexTheme want = themeOf(mode);
    // Its text colours: a custom background makes the page colours translucent.
    ASSERT_TRUE(
        testing::waitUntil([&] { return TarvexTheme::applicationTheme().textPrimary == want.textPrimary; }));
    QTest::qWait(AppThemeBinding::kFadeMs);
}

// The colour most of the box's pixels show: what lies behind a label's text.
inline QColor behind(const QImage& window, const QRect& box) {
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
inline void expectEveryTextReads(QWidget* window, QWidget* root, const char* where) {
    QCoreApplication::processEvents();
    const QImage shot = window->grab().toImage();
    const double scale = shot.width() / double(window->width());
    int checked = 0;
    for (QLabel* label : root->findChildren<QLabel*>()) {
        if (!label->isVisible() || !label->isEnabled() || label->text().trimmed().isEmpty()) continue;
        if (label->textFormat() == Qt::RichText || Qt::mightBeRichText(label->text())) continue;
        // Only the part a parent (a scrolled list) does not cut away.
        const QRect seenPart = label->visibleRegion().boundingRect();
        if (seenPart.isEmpty()) continue;
        const QRect box(label->mapTo(window, seenPart.topLeft()) * scale, seenPart.size() * scale);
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

// No label is cut by the control beside it, and every combo box keeps its arrow in its field;
// with `scroll`, each combo box is scrolled into view first.
inline void expectControlsFit(QWidget* root, const char* where, bool scroll = false) {
    for (QLabel* label : root->findChildren<QLabel*>()) {
        if (!label->isVisible() || label->text().isEmpty() || label->wordWrap()) continue;
        if (label->minimumWidth() == 1 || label->sizePolicy().horizontalPolicy() == QSizePolicy::Ignored)
            continue;
        EXPECT_GE(label->width(), label->minimumSizeHint().width())
            << where << ": \"" << label->text().toStdString() << "\" is cut";
    }
    for (QComboBox* combo : root->findChildren<QComboBox*>()) {
        if (!combo->isVisible()) continue;
        if (scroll) testing_support::scrollIntoView(combo);
        QStyleOptionComboBox option;
        option.initFrom(combo);
        option.editable = combo->isEditable();
        const QRect arrow =
            combo->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxArrow, combo);
        EXPECT_TRUE(combo->rect().contains(arrow)) << where << ": " << combo->objectName().toStdString();
        EXPECT_TRUE(testing_support::shownOnScreen(combo)) << where;
    }
}

inline bool sameInk(const QColor& a, const QColor& b) {
    return a.rgb() == b.rgb();
}

// Whether `color` is one of `was`'s colours that `now` does not have: a colour kept from the
// theme the widget was built in.
inline bool keptFrom(const QColor& color, const TarvexTheme& was, const TarvexTheme& now) {
    const auto in = [&](const TarvexTheme& t) {
        for (const QColor& c : t.colors())
            if (sameInk(c, color)) return true;
        return false;
    };
    return in(was) && !in(now);
}

// Every shown icon, status dot and glyph under `root` paints in a colour of the theme in force,
// not one kept from `was`. Returns how many it looked at.
inline int expectPaintedInksFollow(QWidget* root, const TarvexTheme& was, const TarvexTheme& now,
                                   const char* where) {
    int checked = 0;
    const auto check = [&](QWidget* w, const QColor& color) {
        if (!w->isVisible()) return;
        ++checked;
        EXPECT_FALSE(keptFrom(color, was, now))
            << where << ": " << testing_support::widgetName(w).toStdString() << " under "
            << (w->parentWidget() ? testing_support::widgetName(w->parentWidget()).toStdString() : "")
            << " keeps " << color.name().toStdString();
    };
    // By their C++ type: the icon and glyph views carry no meta-object of their own.
    for (QWidget* w : root->findChildren<QWidget*>()) {
        if (auto* v = dynamic_cast<KitIconView*>(w)) check(v, v->color());
        if (auto* v = dynamic_cast<StatusDot*>(w)) check(v, v->color());
        if (auto* v = dynamic_cast<CallGlyphView*>(w)) check(v, v->color());
    }
    return checked;
}

}  // namespace tarvex::theme_checks
