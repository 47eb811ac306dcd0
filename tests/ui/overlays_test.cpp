#include <QLabel>
#include <QSignalSpy>
#include <QLineEdit>
#include <QPainter>
#include <QTest>

#include "kit_fixture.h"
#include "ui/components/overlay_anchor.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_dialog.h"
#include "ui/components/tarvex_dialog_route.h"
#include "ui/components/tarvex_menu.h"
#include "ui/components/tarvex_toast.h"
#include "ui/components/tarvex_tooltip.h"

namespace tarvex {
namespace overlays_test {

using testing::KitTest;
using testing::waitUntil;

struct DialogOutcome {
    bool closed = false;
    std::optional<QVariant> result;
};

TarvexDialogRoute* openDialog(QWidget* context, DialogOutcome& outcome, bool dismissible = true) {
    return showTarvexDialog(
        [](TarvexDialogRoute* route) {
            auto* ok = new TarvexButton("OK", TarvexButtonVariant::filled, [route] { route->close(42); });
            return new TarvexDialog("Title", new QLabel("Body"), {ok});
        },
        context,
        [&outcome](std::optional<QVariant> r) {
            outcome.closed = true;
            outcome.result = std::move(r);
        },
        dismissible);
}

TEST_F(KitTest, DialogClosesOnEscapeWithNoValue) {
    DialogOutcome outcome;
    TarvexDialogRoute* route = openDialog(window.get(), outcome);
    ASSERT_NE(route, nullptr);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
    ASSERT_TRUE(waitUntil([&] { return outcome.closed; }, 3000));
    EXPECT_FALSE(outcome.result.has_value());
}

TEST_F(KitTest, DialogActionClosesWithItsValueAndBarrierRules) {
    DialogOutcome outcome;
    TarvexDialogRoute* route = openDialog(window.get(), outcome);
    auto* ok = route->dialog()->findChild<TarvexButton*>();
    ASSERT_NE(ok, nullptr);
    QTest::mouseClick(ok, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return outcome.closed; }, 3000));
    EXPECT_EQ(outcome.result, QVariant(42));

    // Not dismissible: neither the barrier nor Escape closes it.
    DialogOutcome kept;
    route = openDialog(window.get(), kept, false);
    QTest::mouseClick(route, Qt::LeftButton, {}, QPoint(3, 3));
    QTest::keyClick(route, Qt::Key_Escape);
    QTest::qWait(0);
    EXPECT_FALSE(route->isClosing());
    // Dismissible: a barrier click closes with no value.
    DialogOutcome barrier;
    auto* second = openDialog(window.get(), barrier);
    QTest::mouseClick(second, Qt::LeftButton, {}, QPoint(3, 3));
    ASSERT_TRUE(waitUntil([&] { return barrier.closed; }, 3000));
    EXPECT_FALSE(barrier.result.has_value());
}

// A window whose content is red while wide and blue once narrower than 600.
class WidthColouredContent : public QWidget {
  public:
    using QWidget::QWidget;

  protected:
    void paintEvent(QPaintEvent*) override {
        QPainter(this).fillRect(rect(), window()->width() < 600 ? Qt::blue : Qt::red);
    }
};

// The window behind an open dialog changes with a resize: the dialog's blurred backdrop shows it.
TEST_F(KitTest, ADialogsBackdropFollowsTheWindowItsResizedTo) {
    auto* content = new WidthColouredContent(window.get());
    content->setGeometry(0, 0, 2000, 2000);
    content->show();
    DialogOutcome outcome;
    TarvexDialogRoute* route = openDialog(window.get(), outcome);
    const auto corner = [&] { return route->grab(QRect(2, 2, 1, 1)).toImage().pixelColor(0, 0); };
    ASSERT_TRUE(waitUntil([&] { return corner().red() > 200; }, 3000));
    window->resize(420, 700);
    EXPECT_TRUE(waitUntil([&] { return corner().blue() > 200 && corner().red() < 50; }, 1000))
        << corner().name().toStdString();
}

TEST(DialogLayoutTest, WidthLimits) {
    struct Case {
        double window, min, max;
    };
    const Case kCases[] = {{500, 452, 452}, {1000, 300, 600}, {600, 300, 552}, {30, 0, 0}};
    for (const Case& c : kCases) {
        EXPECT_DOUBLE_EQ(TarvexDialog::minWidthFor(c.window), c.min) << c.window;
        EXPECT_DOUBLE_EQ(TarvexDialog::maxWidthFor(c.window), c.max) << c.window;
    }
}

TEST_F(KitTest, ToastExpiresAndANewOneReplacesTheOld) {
    TarvexToast::show(window.get(), "Copied to clipboard", TarvexToastType::success, 60000);
    QPointer<QWidget> first = TarvexToast::current();
    ASSERT_TRUE(first);
    TarvexToast::show(window.get(), "File saved", TarvexToastType::info, 50);
    QPointer<QWidget> second = TarvexToast::current();
    EXPECT_NE(first.data(), second.data());
    EXPECT_TRUE(!first || !first->isVisible());
    ASSERT_TRUE(waitUntil([&] { return second.isNull(); }, 3000));
    EXPECT_EQ(TarvexToast::current(), nullptr);
}

TEST_F(KitTest, ToastSitsAboveThePhoneBarInNarrowWindows) {
    EXPECT_DOUBLE_EQ(TarvexToast::bottomGap(800), 32);
    EXPECT_DOUBLE_EQ(TarvexToast::bottomGap(500, 10), 98);
    TarvexToast::show(window.get(), QString("Failed to join server: ").repeated(12), TarvexToastType::error,
                      60000);
    QWidget* card = TarvexToast::current();
    ASSERT_NE(card, nullptr);
    EXPECT_LE(card->width(), TarvexToast::kMaxWidth);
    EXPECT_GT(card->height(), 60);  // wrapped onto several lines
    EXPECT_EQ(card->geometry().bottom() + 1, window->height() - 32);
    EXPECT_NEAR(card->geometry().center().x(), window->width() / 2.0, 1);
}

TEST(TooltipPlacementTest, BelowAboveAndClamped) {
    struct Case {
        QSizeF overlay, bubble;
        QPointF target;
        double offset;
        QPointF expected;
    };
    const Case kCases[] = {
        // Room below.
        {{800, 600}, {100, 30}, {400, 100}, 26, {350, 126}},
        // A 40-high control 20 above the bottom edge: above, y = ty - 26 - h.
        {{800, 600}, {100, 30}, {400, 580}, 26, {350, 524}},
        // At the left edge: clamped to 8.
        {{800, 600}, {100, 30}, {10, 100}, 26, {8, 126}},
        // Almost as wide as the overlay: centred.
        {{800, 600}, {790, 30}, {10, 100}, 26, {5, 126}},
        // Fits nowhere: below, pulled up to the margin.
        {{800, 60}, {100, 50}, {400, 30}, 26, {350, 52}},
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(TarvexTooltip::place(c.overlay, c.bubble, c.target, c.offset), c.expected) << c.target.y();
    }
}

TEST_F(KitTest, TooltipWaitsForTheHoverDelay) {
    auto* button = place(new TarvexButton("Icon", TarvexButtonVariant::ghost, [] {}));
    auto* tip = new TarvexTooltip(button, "Mute");
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(button, &enter);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(button, &leave);  // passed over quickly
    QTest::qWait(TarvexTooltip::kHoverDelayMs + 100);
    EXPECT_FALSE(tip->isShown());
    QApplication::sendEvent(button, &enter);
    ASSERT_TRUE(waitUntil([&] { return tip->isShown(); }, 3000));
    EXPECT_TRUE(tip->bubble()->testAttribute(Qt::WA_TransparentForMouseEvents));
    tip->setMessage("Unmute");
    EXPECT_FALSE(tip->isShown());
}

// A press on the control takes its bubble away, and it stays away while the pointer rests there,
// so it never covers what the press opened (a tab's first button, a search bar's clear button).
TEST_F(KitTest, APressTakesTheTooltipAwayUntilTheNextHover) {
    auto* button = place(new TarvexButton("Icon", TarvexButtonVariant::ghost, [] {}));
    auto* tip = new TarvexTooltip(button, "Search");
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(button, &enter);
    ASSERT_TRUE(waitUntil([&] { return tip->isShown(); }, 3000));
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_FALSE(tip->isShown());
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(2, 2));
    QTest::qWait(TarvexTooltip::kHoverDelayMs + 100);
    EXPECT_FALSE(tip->isShown());
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(button, &leave);
    QApplication::sendEvent(button, &enter);
    EXPECT_TRUE(waitUntil([&] { return tip->isShown(); }, 3000));
}

TEST(MenuPlacementTest, OpensAwayFromEdges) {
    struct Case {
        QSizeF overlay, panel;
        QPointF anchor, expected;
    };
    const Case kCases[] = {
        {{1000, 700}, {320, 200}, {100, 100}, {100, 100}},
        // 100 from the right edge: opens to the left of the click.
        {{1000, 700}, {320, 200}, {900, 100}, {580, 100}},
        // Near the bottom: opens upward.
        {{1000, 700}, {320, 200}, {100, 650}, {100, 450}},
        // Taller than fits either way: clamped to the margin.
        {{1000, 300}, {320, 284}, {100, 150}, {100, 8}},
    };
    for (const Case& c : kCases) EXPECT_EQ(TarvexMenu::place(c.overlay, c.panel, c.anchor), c.expected);
}

TEST(MenuResolveTest, StalePathsFallBackToTheTopLevel) {
    TarvexMenuItem leaf{.label = "Leaf", .action = [] {}};
    TarvexMenuItem parent{.label = "Move to folder", .submenu = {leaf}};
    const QList<TarvexMenuEntry> top = {TarvexMenuSection{"Server"}, parent, TarvexMenuDivider{}};
    auto [inside, title] = TarvexMenu::resolve(top, {1});
    EXPECT_EQ(inside.size(), 1);
    EXPECT_EQ(title, "Move to folder");
    for (const QList<int>& stale : {QList<int>{0}, QList<int>{7}, QList<int>{1, 0}}) {
        auto [entries, t] = TarvexMenu::resolve(top, stale);
        EXPECT_EQ(entries.size(), 3);
        EXPECT_TRUE(t.isEmpty());
    }
}

TEST_F(KitTest, MenuItemRunsItsActionAfterTheMenuHasClosed) {
    int runs = 0;
    bool menuGoneWhenRun = false;
    QPointer<TarvexMenu> menu;
    menu = showTarvexMenu(
        QPointF(50, 50),
        [&] {
            return QList<TarvexMenuEntry>{
                TarvexMenuItem{.label = "Inert"},
                TarvexMenuItem{.label = "Copy ID",
                               .action =
                                   [&] {
                                       ++runs;
                                       // Off screen already: a dialog the action opens takes a
                                       // picture of the window for its backdrop.
                                       menuGoneWhenRun = !menu || !menu->isVisible();
                                   }},
                TarvexMenuItem{.label = "More", .submenu = {TarvexMenuItem{.label = "Deeper"}}},
            };
        },
        window.get());
    ASSERT_TRUE(menu);
    // Clicks land once the row has been laid out, as a user's would.
    const auto click = [&](int row) {
        QWidget* w = menu->rows()[row];
        ASSERT_TRUE(waitUntil([&] { return w->height() > 0; }, 2000));
        QTest::mouseClick(w, Qt::LeftButton);
    };
    ASSERT_EQ(menu->rows().size(), 3);
    click(0);  // neither action nor submenu
    EXPECT_FALSE(menu->isClosing());
    click(2);
    EXPECT_EQ(menu->title(), "More");
    ASSERT_EQ(menu->rows().size(), 3);  // back row, its line, the entry
    click(0);
    EXPECT_TRUE(menu->title().isEmpty());
    click(1);
    EXPECT_EQ(runs, 0);  // not before the menu is gone
    ASSERT_TRUE(waitUntil([&] { return runs == 1; }, 3000));
    EXPECT_TRUE(menuGoneWhenRun);
    ASSERT_TRUE(waitUntil([&] { return menu.isNull() || !menu->isVisible(); }, 3000));
}

// Escape closes the menu even while a field of the window keeps the keyboard focus; a second
// menu opened over the first closes first.
TEST_F(KitTest, EscapeClosesTheTopMenuWhereverTheFocusIs) {
    auto* field = new QLineEdit(window.get());
    field->show();
    const auto entries = [] {
        return QList<TarvexMenuEntry>{TarvexMenuItem{.label = "One", .action = [] {}}};
    };
    QPointer<TarvexMenu> first = showTarvexMenu(QPointF(50, 50), entries, window.get());
    QPointer<TarvexMenu> second = showTarvexMenu(QPointF(80, 80), entries, window.get());
    ASSERT_TRUE(first && second);
    field->setFocus();
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_TRUE(second->isClosing());
    EXPECT_FALSE(first->isClosing());
    QTest::keyClick(field, Qt::Key_Escape);
    EXPECT_TRUE(first->isClosing());
    EXPECT_TRUE(waitUntil(
        [&] { return (!first || !first->isVisible()) && (!second || !second->isVisible()); }, 3000));
}

// Entries that change while the menu is open (a holder it follows changed) rebuild it in place:
// the panel still fits every row.
TEST_F(KitTest, AMenuRebuiltWhileOpenStillFitsItsRows) {
    int count = 1;
    QPointer<TarvexMenu> menu = showTarvexMenu(
        QPointF(50, 50),
        [&] {
            QList<TarvexMenuEntry> entries;
            for (int i = 0; i < count; ++i) entries << TarvexMenuItem{.label = QString("Entry %1").arg(i)};
            return entries;
        },
        window.get());
    ASSERT_TRUE(menu);
    const auto rowsFit = [&] {
        int rows = 0;
        for (QWidget* row : menu->rows()) rows += row->sizeHint().height();
        return menu->panel()->height() >= rows;
    };
    ASSERT_TRUE(waitUntil(rowsFit, 2000));
    count = 3;
    menu->rebuild();
    ASSERT_EQ(menu->rows().size(), 3);
    EXPECT_TRUE(waitUntil(rowsFit, 2000)) << "panel " << menu->panel()->height();
}

TEST_F(KitTest, OverlayAnchorOfAHiddenViewIsZero) {
    auto* hidden = new QWidget(window.get());
    hidden->move(40, 40);
    EXPECT_EQ(overlayAnchorOf(hidden), QPoint());
    hidden->show();
    EXPECT_EQ(overlayAnchorOf(hidden, QPoint(0, 5)), QPoint(40, 45));
    QWidget orphan;
    EXPECT_EQ(overlayPositionOf(&orphan, QPoint(7, 9)), QPoint(7, 9));
}

}  // namespace overlays_test
}  // namespace tarvex
