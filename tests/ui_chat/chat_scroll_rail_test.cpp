/*
 * Checks a scroll rail for a chat list in which index 0 is the newest message and sits at the
 * bottom. The first tests cover the plain functions that turn visible indices into thumb size,
 * marker place and jump target. The later ones click a real rail widget and record the jumps it
 * asks for through its callback. RailFixture gives them a common start: 100 items, the newest ten
 * in view and the unread message at index 30.
 */
#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QTest>

#include "app/reduce_motion_controller.h"
#include "ui/chat/chat_scroll_rail.h"

namespace tarvex {
namespace chat_scroll_rail_test {

// Both ends are included, so range(0, 9) gives ten indices.
QList<int> range(int lo, int hi) {
    QList<int> out;
    for (int i = lo; i <= hi; ++i) out.append(i);
    return out;
}

// A rail has nothing to show for a single item, when no positions are known yet, or when all ten
// of ten items are visible.
TEST(RailMetrics, NoneWhenEverythingFits) {
    EXPECT_FALSE(RailMetrics::from({0}, 1));
    EXPECT_FALSE(RailMetrics::from({}, 10));
    EXPECT_FALSE(RailMetrics::from(range(0, 9), 10));
}

TEST(RailMetrics, NewestAndOldestPages) {
    const auto newest = RailMetrics::from(range(0, 9), 100);
    ASSERT_TRUE(newest);
    // Ten of 100 items in view give a thumb of 10 / 100. The offset runs from 0 at the top, the
    // oldest page, to 1 at the bottom, the newest.
    EXPECT_DOUBLE_EQ(newest->thumbFraction, 0.1);
    EXPECT_DOUBLE_EQ(newest->offsetFraction, 1);
    EXPECT_TRUE(newest->newestInView);
    EXPECT_FALSE(newest->oldestInView);
    const auto oldest = RailMetrics::from(range(90, 99), 100);
    ASSERT_TRUE(oldest);
    EXPECT_DOUBLE_EQ(oldest->offsetFraction, 0);
    EXPECT_TRUE(oldest->oldestInView);
}

TEST(RailRules, ThumbAndUnreadMarker) {
    // The height is the fraction times the track, held to at least 28 but never above the track
    // itself: 0.1 of 400 is 40, 0.01 of 400 would be 4 and becomes 28, and a track of 20 limits it
    // to 20.
    EXPECT_DOUBLE_EQ(railThumbHeight(0.1, 400), 40);
    EXPECT_DOUBLE_EQ(railThumbHeight(0.01, 400), 28);
    EXPECT_DOUBLE_EQ(railThumbHeight(0.01, 20), 20);
    // Index 30 of 100 lies at 400 * (1 - 30 / 99), about 278.8. The centre stays 8 away from both
    // ends, so index 0 gives 392 instead of 400 and index 99 gives 8 instead of 0.
    EXPECT_NEAR(*railUnreadCentre(30, 100, 400), 400 * (1 - 30.0 / 99), 1e-9);
    EXPECT_DOUBLE_EQ(*railUnreadCentre(0, 100, 400), 392);
    EXPECT_DOUBLE_EQ(*railUnreadCentre(99, 100, 400), 8);
    EXPECT_DOUBLE_EQ(*railUnreadCentre(30, 100, 16), 8);
    EXPECT_FALSE(railUnreadCentre(std::nullopt, 100, 400));
    // With one item the divisor count - 1 would be zero, so there is no marker place.
    EXPECT_FALSE(railUnreadCentre(0, 1, 400));
}

TEST(RailRules, PointerJumps) {
    const double centre = *railUnreadCentre(30, 100, 400);
    // The marker catches a press up to and including 8 from its centre; from 9 on the press counts
    // as a place on the track.
    EXPECT_EQ(railJumpFromPointer(centre + 8, 400, 40, centre).kind, RailPointerJump::Kind::unread);
    EXPECT_EQ(railJumpFromPointer(centre + 9, 400, 40, centre).kind, RailPointerJump::Kind::fraction);
    // A thumb as tall as the track leaves no room to scroll, so a press asks for nothing.
    EXPECT_EQ(railJumpFromPointer(10, 28, 28, std::nullopt).kind, RailPointerJump::Kind::none);
    EXPECT_EQ(*railIndexForFraction(railJumpFromPointer(0, 400, 40, std::nullopt).fraction, 100), 99);
    EXPECT_EQ(*railIndexForFraction(railJumpFromPointer(400, 400, 40, std::nullopt).fraction, 100), 0);
    EXPECT_EQ(*railIndexForFraction(0.5, 100), 50);  // 49.5 rounds away from zero
    EXPECT_FALSE(railIndexForFraction(0.5, 0));
}

struct RailFixture {
    // Declared before the rail because the rail's callback appends to it; members are built in
    // this order and destroyed in reverse.
    QList<std::pair<int, double>> jumps;
    ChatScrollRail rail{ChatItemScroller{[this](int i, double a) {
                                             jumps.append({i, a});
                                         },
                                         [] { return true; }}};
    RailFixture() {
        // Inset, cap and gap are taken off at both ends, which leaves a track of exactly 400 and
        // lets the tests reuse the numbers of the plain functions.
        rail.resize(ChatScrollRail::kWidth, 400 + 2 * (ChatScrollRail::kInset + ChatScrollRail::kCapHeight +
                                                       ChatScrollRail::kCapGap));
        rail.setItemCount(100);
        rail.setPositions(range(0, 9));
        rail.setUnreadIndex(30);
        rail.show();
    }
};

TEST(ChatScrollRail, CapsFollowWhatIsInView) {
    RailFixture f;
    EXPECT_DOUBLE_EQ(f.rail.trackRect().height(), 400);
    EXPECT_TRUE(f.rail.topCap()->isEnabled());
    // The newest messages are already in view, so the lower cap is disabled, and the click on it
    // further down must not add a jump.
    EXPECT_FALSE(f.rail.bottomCap()->isEnabled());
    EXPECT_EQ(f.rail.topCap()->accessibleName(), QStringLiteral("Jump to the oldest message"));
    EXPECT_TRUE(f.rail.bottomCap()->accessibleName().isEmpty());
    QTest::mouseClick(f.rail.topCap(), Qt::LeftButton);
    ASSERT_EQ(f.jumps.size(), 1);
    EXPECT_EQ(f.jumps[0], std::make_pair(99, 0.0));
    QTest::mouseClick(f.rail.bottomCap(), Qt::LeftButton);
    EXPECT_EQ(f.jumps.size(), 1);
}

TEST(ChatScrollRail, PressesOnTrack) {
    RailFixture f;
    const QRectF track = f.rail.trackRect();
    const double centre = *railUnreadCentre(30, 100, track.height());
    // The marker's hit area is a child; a press in the track beside it goes by fraction.
    QTest::mouseClick(f.rail.unreadMarker(), Qt::LeftButton);
    // An x of 1 keeps the press beside the marker's child widget, and 9 below the centre is just
    // outside its reach.
    QTest::mousePress(&f.rail, Qt::LeftButton, {}, QPointF(1, track.top() + centre + 9).toPoint());
    QTest::mouseRelease(&f.rail, Qt::LeftButton, {}, QPointF(1, track.top() + centre + 9).toPoint());
    ASSERT_EQ(f.jumps.size(), 2);
    // A jump to the unread message carries an alignment of 0.6, while a press on the track uses 0.
    EXPECT_EQ(f.jumps[0], std::make_pair(30, 0.6));
    EXPECT_DOUBLE_EQ(f.jumps[1].second, 0);
    EXPECT_FALSE(f.rail.isActive());
}

TEST(ChatScrollRail, FitsShowsNothing) {
    RailFixture f;
    f.rail.setPositions(range(0, 99));
    EXPECT_FALSE(f.rail.metrics());
    EXPECT_FALSE(f.rail.topCap()->isVisible());
    QTest::mouseClick(&f.rail, Qt::LeftButton, {}, QPoint(1, 200));
    EXPECT_TRUE(f.jumps.isEmpty());
}

TEST(ChatScrollRail, ThumbMovesOverItsAnimationOrAtOnceWithReducedMotion) {
    RailFixture f;
    // thumbRect is where the thumb belongs for the current positions; shownThumbRect is where the
    // animation has it at the moment.
    const QRectF bottom = f.rail.thumbRect();
    EXPECT_EQ(f.rail.shownThumbRect(), bottom);  // the first thumb stands at once
    f.rail.setPositions(range(90, 99));
    const QRectF top = f.rail.thumbRect();
    ASSERT_LT(top.top(), bottom.top());
    // It sets out from where it was and arrives at the new place.
    EXPECT_EQ(f.rail.shownThumbRect(), bottom);
    EXPECT_TRUE(QTest::qWaitFor([&] { return f.rail.shownThumbRect() == top; }, 2000));

    auto& motion = ReduceMotionController::instance();
    // The controller is one instance for the whole process, so the mode is saved here and put back
    // at the end, or later tests would run without animation. The check in between is an EXPECT,
    // which does not leave the test early.
    const ReduceMotionMode was = motion.mode();
    motion.setMode(ReduceMotionMode::on);
    f.rail.setPositions(range(0, 9));
    EXPECT_EQ(f.rail.shownThumbRect(), bottom);
    motion.setMode(was);
}

}  // namespace chat_scroll_rail_test
}  // namespace tarvex
