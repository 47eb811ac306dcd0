/*
 * Drives three small widgets with real mouse and key events and reads back their state. Timed
 * behaviour is polled with waitUntil up to a limit of two seconds, so a slow machine delays a test
 * instead of failing it.
 */
#include <QTest>

#include "kit_fixture.h"
#include "ui/components/label_chip.h"
#include "ui/components/long_press_message.h"
#include "ui/components/selector_pill.h"
#include "ui/components/tarvex_focus_ring.h"

namespace tarvex {
namespace small_views_test {

using testing::KitTest;
using testing::waitUntil;

TEST_F(KitTest, LongPressTintsThenCallsOnce) {
    int calls = 0;
    auto* row = place(new LongPressMessage(new QWidget, [&] { ++calls; }));
    row->resize(200, 40);
    // The button stays down here, so it is the elapsed hold time, not the release, that fires the
    // callback.
    QTest::mousePress(row, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_TRUE(row->isPressed());
    EXPECT_TRUE(waitUntil([&] { return calls == 1; }, 2000));
    EXPECT_FALSE(row->isPressed());  // cleared before the callback runs
    QTest::mouseRelease(row, Qt::LeftButton, {}, QPoint(10, 10));
    // A short press is no long press.
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(10, 10));
    // Waiting 100 ms past the threshold shows that the quick click left no timer running that
    // would raise calls to 2.
    QTest::qWait(LongPressMessage::kLongPressMs + 100);
    EXPECT_EQ(calls, 1);
}

TEST_F(KitTest, LockedLabelChipIsDimmedAndSaysSo) {
    auto* chip = place(new LabelChip({"l1", "Mods", "3B82F6", true}, true, true));
    EXPECT_EQ(chip->labelColor().rgba(), 0xFF3B82F6);
    EXPECT_DOUBLE_EQ(chip->currentOpacity(), LabelChip::kLockedOpacity);
    EXPECT_TRUE(chip->accessibleName().endsWith(", assigned by staff"));
    auto* open = place(new LabelChip({"l2", "Artists", "#ABC"}, false, false), QPoint(200, 20));
    // "#ABC" is not an accepted colour form, so the chip shows the fallback grey.
    EXPECT_EQ(open->labelColor().rgba(), 0xFF78909C);
    EXPECT_EQ(open->accessibleName(), "Label Artists");
}

TEST_F(KitTest, SelectorPillTapsByMouseAndKeyboard) {
    int taps = 0;
    auto* pill = place(new SelectorPill("720p", false, [&] { ++taps; }));
    QTest::mouseClick(pill, Qt::LeftButton);
    pill->setFocus(Qt::TabFocusReason);
    QTest::keyClick(pill, Qt::Key_Space);
    // One tap came from the mouse and one from the space key, which needs the focus set just
    // before.
    EXPECT_EQ(taps, 2);
    pill->setSelected(true);
    EXPECT_EQ(pill->textColor(), TarvexTheme::of(pill).accent);
    // Its own 150 ms change is not shortened by reduce motion.
    reduceMotion(true);
    auto* other = place(new SelectorPill("1080p", false, [] {}), QPoint(200, 20));
    other->setSelected(true);
    // Read straight after setSelected, the fill must still be on its way, which proves the change
    // is animated.
    EXPECT_NE(other->currentFill(), withAlpha(TarvexTheme::of(other).accent, 0.15));
    EXPECT_TRUE(waitUntil(
        [&] { return other->currentFill() == withAlpha(TarvexTheme::of(other).accent, 0.15); }, 2000));
}

}  // namespace small_views_test
}  // namespace tarvex
