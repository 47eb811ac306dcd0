/*
 * Drives buttons, pressables and toggles with synthetic mouse, key and hover events, then reads
 * back their scale, opacity, focus ring and callback effects. The KitTest fixture supplies the
 * window, and place() puts the widgets under test into it. Immediate effects are checked right
 * after the event; animated ones are polled through waitUntil for up to two seconds, or read at
 * once when motion is reduced. Whether a control was given a callback decides if it reacts at all,
 * and a toggle only asks its owner for a change.
 */
#include <QSignalSpy>
#include <QTest>

#include "kit_fixture.h"
#include "theme/contrast.h"
#include "ui/animations/animation_controller.h"
#include "ui/components/hover_scope.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_focus_ring.h"
#include "ui/components/tarvex_pressable.h"
#include "ui/components/tarvex_toggle.h"

namespace tarvex {
namespace controls_test {

using testing::KitTest;
using testing::waitUntil;

TEST_F(KitTest, DisabledButtonIgnoresClicksAndKeys) {
    // No press callback is given, and that alone disables the button.
    auto* button = place(new TarvexButton("Save", TarvexButtonVariant::filled));
    button->setFocus(Qt::TabFocusReason);
    QTest::mousePress(button, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(button->currentScale(), 1.0);  // no shrink
    QTest::mouseRelease(button, Qt::LeftButton);
    QTest::keyClick(button, Qt::Key_Return);
    EXPECT_DOUBLE_EQ(button->currentOpacity(), TarvexButton::kDisabledOpacity);
    EXPECT_EQ(button->cursor().shape(), Qt::ArrowCursor);
    EXPECT_FALSE(button->focusRing()->isActive());
    // Became enabled, the same button reacts.
    int presses = 0;
    // Setting a callback is what enables the button; there is no separate switch.
    button->setOnPress([&] { ++presses; });
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(presses, 1);
}

TEST_F(KitTest, ButtonActsOnReleaseInsideOnly) {
    int presses = 0;
    auto* button = place(new TarvexButton("Send", TarvexButtonVariant::ghost, [&] { ++presses; }));
    QTest::mousePress(button, Qt::LeftButton, {}, button->rect().center());
    // The point lies 30 pixels past the right edge, so a press begun at the centre is abandoned.
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(button->width() + 30, 5));
    EXPECT_EQ(presses, 0);
    // The release still springs back to full size.
    EXPECT_TRUE(waitUntil([&] { return button->currentScale() == 1.0; }, 2000));
    QTest::keyClick(button, Qt::Key_Space);
    // Qt::Key_Enter is the keypad key, distinct from Key_Return, so Space and this one add one
    // press each.
    QTest::keyClick(button, Qt::Key_Enter, Qt::KeypadModifier);
    EXPECT_EQ(presses, 2);
}

// The icon of a ghost button takes its ink: the accent, the danger colour when destructive, the
// secondary text colour when quiet (counted in the painted pixels, not read from a getter).
TEST_F(KitTest, AGhostButtonsIconIsPaintedInItsInk) {
    const TarvexTheme& theme = TarvexTheme::of(window.get());
    // Renders the button with only an icon, as its text is empty, and counts the pixels close to
    // the given ink.
    const auto inkedPixels = [&](TarvexButton* button, const QColor& ink) {
        button->setIcon(KitIcon::trash);
        button->setCompact(true);
        button->adjustSize();
        const QImage picture = button->grab().toImage();
        int near = 0;
        for (int y = 0; y < picture.height(); ++y)
            for (int x = 0; x < picture.width(); ++x) {
                const QColor c = picture.pixelColor(x, y);
                // The three channel differences are summed: 13 off in each gives 39 and counts, 14
                // in each gives 42 and does not. Edge pixels blended far towards the background
                // drop out.
                if (std::abs(c.red() - ink.red()) + std::abs(c.green() - ink.green()) +
                        std::abs(c.blue() - ink.blue()) <
                    40)
                    ++near;
            }
        return near;
    };
    struct Case {
        bool destructive;
        bool quiet;
        QColor ink;
        QColor other;
    };
    // When both flags are set, destructive wins over quiet: the icon is in the danger colour and
    // no pixel is near the secondary text colour.
    for (const Case& c :
         {Case{false, false, theme.accent, theme.danger}, Case{true, false, theme.danger, theme.accent},
          Case{true, true, theme.danger, theme.textSecondary},
          Case{false, true, theme.textSecondary, theme.accent}}) {
        auto* button = place(new TarvexButton(QString(), TarvexButtonVariant::ghost, [] {}));
        button->setDestructive(c.destructive);
        button->setQuiet(c.quiet);
        EXPECT_GT(inkedPixels(button, c.ink), 8) << c.destructive << c.quiet;
        EXPECT_EQ(inkedPixels(button, c.other), 0) << c.destructive << c.quiet;
        // Each round places a new button without giving a position, so the previous one is removed
        // first.
        delete button;
    }
}

TEST_F(KitTest, FocusRingShowsForKeyboardFocusOnly) {
    auto* first = place(new TarvexButton("One", TarvexButtonVariant::outline, [] {}), QPoint(20, 20));
    auto* second = place(new TarvexButton("Two", TarvexButtonVariant::outline, [] {}), QPoint(200, 20));
    // A click does move the focus, so hasFocus() and the highlight have to be checked separately.
    QTest::mouseClick(first, Qt::LeftButton);
    EXPECT_TRUE(first->hasFocus());
    EXPECT_FALSE(first->focusRing()->isHighlightShown());
    QTest::keyClick(first, Qt::Key_Tab);
    ASSERT_TRUE(second->hasFocus());
    // The highlight flag switches at once, while the fade value climbs to 1.0 over time.
    EXPECT_TRUE(second->focusRing()->isHighlightShown());
    EXPECT_FALSE(first->focusRing()->isHighlightShown());
    // The fade takes its time with motion on.
    EXPECT_LT(second->focusRing()->fadeValue(), 1.0);
    EXPECT_TRUE(waitUntil([&] { return second->focusRing()->fadeValue() == 1.0; }, 2000));
    // Pointer use hides it again.
    QTest::mouseClick(second, Qt::LeftButton);
    EXPECT_FALSE(second->focusRing()->isHighlightShown());
    // Focus handed on after a click (as when the clicked control's dialog closes) is no keyboard
    // focus; the next key press is.
    first->setFocus(Qt::TabFocusReason);
    EXPECT_FALSE(first->focusRing()->isHighlightShown());
    QTest::keyClick(first, Qt::Key_Tab);
    EXPECT_TRUE(second->focusRing()->isHighlightShown());
}

TEST_F(KitTest, ReducedMotionMakesDurationsZero) {
    reduceMotion(true);
    AnimationController controller(150, 200);
    EXPECT_EQ(controller.forwardDuration(), 0);
    EXPECT_EQ(controller.reverseDuration(), 0);
    // Timings that must not shrink keep their length.
    AnimationController shake(300, 300, nullptr, false);
    EXPECT_EQ(shake.forwardDuration(), 300);

    auto* first = place(new TarvexButton("One", TarvexButtonVariant::filled, [] {}), QPoint(20, 20));
    auto* second = place(new TarvexButton("Two", TarvexButtonVariant::filled, [] {}), QPoint(200, 20));
    // Gives the first button focus without a keyboard reason, so that the Tab press below moves on
    // to the second.
    first->setFocus(Qt::MouseFocusReason);
    QTest::keyClick(first, Qt::Key_Tab);
    EXPECT_DOUBLE_EQ(second->focusRing()->fadeValue(), 1.0);  // at once
    QTest::mousePress(second, Qt::LeftButton);
    EXPECT_NEAR(second->currentScale(), 0.98, 1e-9);  // in one step
    QTest::mouseRelease(second, Qt::LeftButton);
    EXPECT_DOUBLE_EQ(second->currentScale(), 1.0);

    auto* toggle = place(new TarvexToggle(false, [](bool) {}), QPoint(20, 100));
    // No waiting here: with motion reduced the thumb must reach its end position within the call.
    toggle->setValue(true);
    EXPECT_DOUBLE_EQ(toggle->thumbPosition(), 1.0);
}

TEST_F(KitTest, PressableStates) {
    int taps = 0;
    TarvexPressable::Options dimmed;
    // The tap callback is set on purpose, so that only the disabled flag can explain why no tap is
    // counted.
    dimmed.onTap = [&] { ++taps; };
    dimmed.disabled = true;
    auto* disabled = place(new TarvexPressable(new QWidget, dimmed));
    QTest::mouseClick(disabled, Qt::LeftButton);
    EXPECT_EQ(taps, 0);
    EXPECT_DOUBLE_EQ(disabled->currentOpacity(), TarvexPressable::kDisabledOpacity);
    // A disabled pressable has no focus ring at all, whereas a disabled button has one that stays
    // inactive.
    EXPECT_EQ(disabled->focusRing(), nullptr);

    // Inert without a tap, but not dimmed.
    auto* inert = place(new TarvexPressable(new QWidget, {}), QPoint(100, 20));
    EXPECT_FALSE(inert->isInteractive());
    EXPECT_DOUBLE_EQ(inert->currentOpacity(), 1.0);

    // Content of an inert pressable still learns about the hover.
    QWidget* content = new QWidget;
    auto* row = place(new TarvexPressable(content, dimmed), QPoint(200, 20));
    // Looks up the scope from the content's side, which is how a child finds the pressable around
    // it; outside any pressable the result is null, as the last check shows.
    HoverScope* scope = HoverScope::maybeOf(content);
    ASSERT_EQ(scope, row->hoverScope());
    QEnterEvent enter(QPointF(2, 2), QPointF(2, 2), QPointF(2, 2));
    QApplication::sendEvent(row, &enter);
    // The scope follows the pointer even on a disabled row, while the row itself does not report a
    // hover.
    EXPECT_TRUE(scope->isHovered());
    EXPECT_FALSE(row->isHovered());
    EXPECT_EQ(HoverScope::maybeOf(window.get()), nullptr);
}

TEST(PressableHoverLiftTest, LightDarkensDarkLightens) {
    const QColor light(240, 240, 240);
    const QColor lifted = TarvexPressable::hoverLift(light);
    // A light colour is scaled down: 240 * 0.92 = 220.8, which rounds to 221.
    EXPECT_EQ(lifted.red(), qRound(240 * 0.92));
    const QColor dark(20, 20, 20);
    // A dark colour moves 15 percent of the way to white: 20 + 235 * 0.15 = 55.25, which rounds to
    // 55.
    EXPECT_EQ(TarvexPressable::hoverLift(dark).red(), qRound(20 + (255 - 20) * 0.15));
}

TEST_F(KitTest, ToggleRequestsTheOppositeAndWaitsForTheOwner) {
    // The optional tells a callback that never ran from one that ran with false.
    std::optional<bool> requested;
    auto* toggle = place(new TarvexToggle(true, [&](bool v) { requested = v; }));
    QTest::mouseClick(toggle, Qt::LeftButton);
    ASSERT_TRUE(requested.has_value());
    EXPECT_FALSE(*requested);
    EXPECT_TRUE(toggle->value());  // ignored by the owner: stays on
    toggle->setValue(false);
    // The owner's setValue is what moves the thumb, and the track colour is read once it has
    // arrived.
    EXPECT_TRUE(waitUntil([&] { return toggle->thumbPosition() == 0.0; }, 2000));
    EXPECT_EQ(toggle->trackColor(), TarvexTheme::of(toggle).border);

    // Without a callback the toggle is disabled, so focus, Return and click all leave it
    // unchanged.
    auto* disabled = place(new TarvexToggle(false), QPoint(100, 20));
    disabled->setFocus(Qt::TabFocusReason);
    QTest::keyClick(disabled, Qt::Key_Return);
    QTest::mouseClick(disabled, Qt::LeftButton);
    EXPECT_FALSE(disabled->value());
    EXPECT_FALSE(disabled->focusRing()->isActive());
}

}  // namespace controls_test
}  // namespace tarvex
