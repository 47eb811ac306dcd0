/*
 * Checks the indicators for connection state and for speaking. The connection visual is a plain
 * function, so a table of states covers it without a window; the badge, border and ring are placed
 * in the fixture's shown window. Speaking strength fades over time, so the tests poll for its end
 * value while the event loop runs. Reduced motion comes last, because the fade before it needs
 * motion on.
 */
#include <QTest>

#include "kit_fixture.h"
#include "ui/components/connection_progress.h"
#include "ui/components/connection_visual.h"
#include "ui/components/speaking_border.h"
#include "ui/components/speaking_ring.h"

namespace tarvex {
namespace indicators_test {

using testing::KitTest;
using testing::waitUntil;

TEST(ConnectionVisualTest, InvisibleWinsThenState) {
    const TarvexTheme t = TarvexTheme::dark();
    struct Case {
        OverallConnectionKind state;
        bool invisible;
        ConnectionVisual expected;
    };
    // The first two rows share the connected state and differ in the flag alone: invisible turns
    // the green "Online" into a grey "Invisible".
    const Case kCases[] = {
        {OverallConnectionKind::connected, true, {"Invisible", t.textSecondary, false}},
        {OverallConnectionKind::connected, false, {"Online", t.success, true}},
        {OverallConnectionKind::reconnecting, false, {"Reconnecting…", t.textSecondary, false}},
        {OverallConnectionKind::offline, false, {"No connection", t.warning, false}},
        {OverallConnectionKind::error, false, {"Error", t.warning, false}},
    };
    for (const Case& c : kCases)
        EXPECT_EQ(connectionVisual(t, c.state, c.invisible), c.expected) << c.expected.label.toStdString();
}

TEST_F(KitTest, ConnectionBadgeTooltipOverridesOnlyTheTooltip) {
    auto* badge = place(
        new ConnectionProgress(ConnectionStage::offline, QString("This person isn't reachable right now")));
    EXPECT_EQ(badge->label(), "Offline");
    EXPECT_EQ(badge->tooltipText(), "This person isn't reachable right now");
    // With no text given, the tooltip comes from the stage itself.
    auto* plain = place(new ConnectionProgress(ConnectionStage::encrypted), QPoint(200, 20));
    EXPECT_EQ(plain->tooltipText(), "End-to-end encrypted. Nobody in between can read this");
    EXPECT_EQ(plain->color(), TarvexTheme::of(plain).success);
}

TEST_F(KitTest, SpeakingBorderFadesAndStartsFullWhenAlreadySpeaking) {
    auto* already = place(new SpeakingBorder(true, new QWidget, {}));
    EXPECT_DOUBLE_EQ(already->strength(), 1.0);
    auto* tile = new QWidget;
    tile->setFixedSize(60, 60);
    auto* border = place(new SpeakingBorder(false, tile, {}), QPoint(200, 20));
    EXPECT_DOUBLE_EQ(border->strength(), 0.0);
    border->setSpeaking(true);
    // No event has run since setSpeaking, so a border that jumped straight to full strength would
    // fail here.
    EXPECT_LT(border->strength(), 1.0);
    EXPECT_TRUE(waitUntil([&] { return border->strength() == 1.0; }, 2000));
    // The outline lies around the child, never over it, and is gone once the speaker is silent.
    const QRect child = border->child()->geometry();
    // One point lies two pixels left of the child at half its height, where the outline runs; the
    // other is the child's centre.
    const QPoint onRing(child.left() - 2, child.center().y()), inside = child.center();
    const QImage lit = border->grab().toImage();
    EXPECT_NE(lit.pixel(onRing), lit.pixel(inside));
    border->setSpeaking(false);
    EXPECT_TRUE(waitUntil([&] { return border->strength() == 0.0; }, 2000));
    const QImage dark = border->grab().toImage();
    EXPECT_EQ(dark.pixel(onRing), dark.pixel(inside));
    // An outline painted over the child would make its centre differ between the two grabs.
    EXPECT_EQ(dark.pixel(inside), lit.pixel(inside));

    // Set before the widgets are told to speak, so both reach full at once and can be read without
    // waiting.
    reduceMotion(true);
    auto* instant = place(new SpeakingBorder(false, new QWidget, {}), QPoint(400, 20));
    instant->setSpeaking(true);
    EXPECT_DOUBLE_EQ(instant->strength(), 1.0);
    auto* ring = place(new SpeakingRing(false, 8), QPoint(600, 20));
    ring->setSpeaking(true);
    EXPECT_DOUBLE_EQ(ring->opacity(), 1.0);
    EXPECT_TRUE(ring->testAttribute(Qt::WA_TransparentForMouseEvents));
}

}  // namespace indicators_test
}  // namespace tarvex
