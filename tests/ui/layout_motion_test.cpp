// The zoom and text scale rules, the panel resize handle, the edge-scrolling row, the flow
// layout's row alignment and the two ambient decorations' geometry.

#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QWheelEvent>
#include <cmath>

#include "kit_fixture.h"
#include "ui/animations/ambient_background.h"
#include "ui/animations/selection_shimmer.h"
#include "ui/components/edge_scroll_row.h"
#include "ui/components/flow_layout.h"
#include "ui/components/panel_resize_handle.h"
#include "ui/components/tarvex_ui_scale.h"

namespace tarvex {
namespace layout_motion_test {

using testing::KitTest;
using testing::waitUntil;

TEST(UiScaleRules, ZoomAboveOneIsHeldToTheWindowButNeverBelowOne) {
    struct Case {
        QSizeF area;
        double requested;
        double expected;
    };
    // The window's limit here is its height divided by 470. 800 x 500 allows 500 / 470, about
    // 1.06, so a request for 2.0 is cut to that; 2000 x 1400 allows about 2.98, so 2.0 stands. 300
    // x 300 would allow 0.64, but the limit does not push a zoom below 1, so 1.5 becomes 1.0,
    // while a requested 0.75 is kept. An area with no width yet sets no limit.
    const Case kCases[] = {
        {{300, 300}, 0.75, 0.75}, {{300, 300}, 1.0, 1.0},          {{800, 500}, 2.0, 500.0 / 470},
        {{300, 300}, 1.5, 1.0},   {{2000, 1400}, 2.0, 2.0},        {{1280, 768}, 1.25, 1.25},
        {{0, 800}, 2.0, 2.0},     {{1280, 768}, 2.0, 768.0 / 470},
    };
    for (const Case& c : kCases) {
        EXPECT_DOUBLE_EQ(effectiveUiScale(c.area, c.requested), c.expected)
            << c.area.width() << "x" << c.area.height();
    }
    // The pair is the zoom asked for and the zoom in effect, here the 2.0 cut to 500 / 470 from
    // the table.
    EXPECT_TRUE((UiScaleInfo{2.0, 1.0638}).limitedByWindow());
    EXPECT_FALSE((UiScaleInfo{1.0, 1.0}).limitedByWindow());
    // A factor this close to 1 snaps to exactly 1, while 1.25 passes unchanged.
    EXPECT_DOUBLE_EQ(chatTextScaleFactor(1.0005), 1.0);
    EXPECT_DOUBLE_EQ(chatTextScaleFactor(1.25), 1.25);
}

TEST_F(KitTest, ResizeHandleProposesWidthsFromTheDragStart) {
    auto* handle = place(new PanelResizeHandle(true, QStringLiteral("Resize the member list")));
    handle->resize(PanelResizeHandle::kWidth, 400);
    handle->setCurrentWidth(240);
    std::vector<double> proposed;
    // Plays the owner's part: the handle proposes a width, and the owner decides what it becomes
    // and reports it back through setCurrentWidth, even in the middle of a drag.
    QObject::connect(handle, &PanelResizeHandle::widthProposed, [&](double w) {
        proposed.push_back(w);
        handle->setCurrentWidth(std::max(200.0, w));  // the owner clamps at 200
    });
    // The press fixes the start of the drag: x = 3 at a width of 240. The moves below are measured
    // from there.
    QTest::mousePress(handle, Qt::LeftButton, {}, QPoint(3, 100));
    EXPECT_TRUE(handle->isDragging());
    QTest::mouseMove(handle, QPoint(-27, 100));  // 30 to the left widens a right-side panel
    QTest::mouseMove(handle, QPoint(73, 100));   // 70 right of the start: clamped at 200
    QTest::mouseMove(handle, QPoint(43, 100));   // back 30: still below the clamp
    QTest::mouseRelease(handle, Qt::LeftButton, {}, QPoint(43, 100));
    EXPECT_FALSE(handle->isDragging());
    // Moving to x = -27 gives 240 + 30 = 270, to 73 gives 240 - 70 = 170, and to 43 gives 240 - 40
    // = 200. The proposals are not clamped, and the owner's 200 must not become a new start:
    // counting the last move from it would give 230 and pull the edge away from the pointer.
    EXPECT_EQ(proposed, (std::vector<double>{270, 170, 200}));
    // The description follows the width the owner set last, not the last proposal as such.
    EXPECT_EQ(handle->accessibleDescription(), "200 pixels");
}

TEST_F(KitTest, ResizeHandleKeysStepBy16AndHomeOrDoubleClickResets) {
    struct Case {
        bool panelOnRight;
        int key;
        // Empty means that no width may be proposed at all.
        std::optional<double> proposed;
        bool reset;
    };
    // The arrow moves the edge, so its effect depends on the panel's side: Left widens a panel on
    // the right, 240 + 16 = 256, and narrows one on the left, 240 - 16 = 224. Home asks for a
    // reset without proposing a width, and Up does neither.
    const Case kCases[] = {
        {true, Qt::Key_Left, 256, false},          {true, Qt::Key_Right, 224, false},
        {false, Qt::Key_Left, 224, false},         {false, Qt::Key_Right, 256, false},
        {false, Qt::Key_Home, std::nullopt, true}, {false, Qt::Key_Up, std::nullopt, false},
    };
    for (const Case& c : kCases) {
        auto* handle = place(new PanelResizeHandle(c.panelOnRight, QStringLiteral("Resize")));
        handle->setCurrentWidth(240);
        std::optional<double> proposed;
        bool reset = false;
        QObject::connect(handle, &PanelResizeHandle::widthProposed, [&](double w) { proposed = w; });
        QObject::connect(handle, &PanelResizeHandle::resetRequested, [&] { reset = true; });
        QTest::keyPress(handle, Qt::Key(c.key));
        QTest::keyRelease(handle, Qt::Key(c.key));
        EXPECT_EQ(proposed, c.proposed) << c.key;
        EXPECT_EQ(reset, c.reset) << c.key;
        // Goes before the next round, as its connections hold references to this round's locals.
        delete handle;
    }
    auto* handle = place(new PanelResizeHandle(false, QStringLiteral("Resize")));
    int resets = 0;
    QObject::connect(handle, &PanelResizeHandle::resetRequested, [&] { ++resets; });
    // The simulated double click includes ordinary presses and releases too; together they must
    // ask for one reset.
    QTest::mouseDClick(handle, Qt::LeftButton, {}, QPoint(3, 5));
    EXPECT_EQ(resets, 1);
}

TEST_F(KitTest, ResizeHandleShowsItsAccentBarWhileFocusedAndAtOnceWithReducedMotion) {
    // Without a fade the bar's width can be read right after the focus changes.
    reduceMotion(true);
    auto* handle = place(new PanelResizeHandle(false, QStringLiteral("Resize")));
    EXPECT_EQ(handle->barWidth(), 0);
    handle->setFocus();
    // Focus depends on the window being active, which may take some turns of the event loop.
    ASSERT_TRUE(waitUntil([&] { return handle->hasFocus(); }));
    EXPECT_EQ(handle->barWidth(), 2);
    handle->clearFocus();
    EXPECT_EQ(handle->barWidth(), 0);
}

// A row of fixed-width items in a row `width` wide.
EdgeScrollRow* rowOf(QWidget* window, int items, int width) {
    auto* row = new EdgeScrollRow(QStringLiteral("servers"), window);
    for (int i = 0; i < items; ++i) {
        auto* item = new QWidget(row->content());
        item->setFixedSize(50, 30);
        row->layout()->addWidget(item);
    }
    // The width is set by hand, so a test decides whether the 50-pixel items overflow: ten need at
    // least 500.
    row->setGeometry(0, 0, width, 40);
    row->show();
    return row;
}

TEST_F(KitTest, EdgeRowShowsArrowsAndFadesOnlyWhereItCanScroll) {
    // Four items of 50 fill the 200 exactly, the edge case that must not count as overflow.
    auto* fits = rowOf(window.get(), 4, 200);
    // Lets the layout run first; before that, a row might report no overflow merely because it has
    // not been measured.
    QApplication::processEvents();
    EXPECT_FALSE(fits->overflows());
    EXPECT_FALSE(fits->leftArrow()->isVisible());
    EXPECT_FALSE(fits->rightArrow()->isVisible());

    auto* row = rowOf(window.get(), 10, 200);
    ASSERT_TRUE(waitUntil([&] { return row->overflows(); }));
    // The arrows appear as a pair once the row overflows, even at the left end, where there is
    // nothing to scroll to on that side.
    EXPECT_TRUE(row->leftArrow()->isVisible());
    EXPECT_FALSE(row->canScrollLeft());
    EXPECT_TRUE(row->canScrollRight());
    EXPECT_EQ(row->rightArrow()->accessibleName(), "Scroll servers right");
    const int max = row->maxOffset();
    // Above 2, the offsets 1 and max - 1 used below are two different places.
    ASSERT_GT(max, 2);
    // One pixel from an end still counts as being at that end, on either side.
    row->area()->horizontalScrollBar()->setValue(1);
    EXPECT_FALSE(row->canScrollLeft());
    row->area()->horizontalScrollBar()->setValue(max - 1);
    EXPECT_TRUE(row->canScrollLeft());
    EXPECT_FALSE(row->canScrollRight());

    // An arrow press near the end stops at the end.
    row->area()->horizontalScrollBar()->setValue(max - 30);
    QTest::mouseClick(row->rightArrow(), Qt::LeftButton);
    // Waiting for the end also gives the next click a known start, so its target is exactly one
    // step back from max.
    ASSERT_TRUE(waitUntil([&] { return row->offset() == max; }));
    QTest::mouseClick(row->leftArrow(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return row->offset() == max - EdgeScrollRow::kStep; }));
}

// The row draws no background of its own: what its parent paints shows between its items, as
// around it (the scroll area's content once filled a band in the window colour there).
class PaintedBackdrop : public QWidget {
  protected:
    // A strong flat colour, so that a band filled by the row or its scroll area shows up in an
    // exact comparison.
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), QColor(200, 30, 120)); }
};

TEST_F(KitTest, EdgeRowLetsItsParentsBackgroundShowBetweenItsItems) {
    PaintedBackdrop parent;
    parent.resize(300, 60);
    auto* row = rowOf(&parent, 1, 300);
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    const QImage shown = parent.grab().toImage();
    // The row is 300 wide, so this samples x = 250, inside the row but clear of its one 50-wide
    // item.
    EXPECT_EQ(shown.pixelColor(row->geometry().center() + QPoint(100, 0)), QColor(200, 30, 120));
}

TEST_F(KitTest, EdgeRowTurnsAVerticalWheelSideways) {
    auto* row = rowOf(window.get(), 10, 200);
    ASSERT_TRUE(waitUntil([&] { return row->overflows(); }));
    // The event carries no pixel delta, just an angle delta of -40, which is a turn downwards. The
    // row takes it one to one, as 40 pixels to the right.
    QWheelEvent down(QPointF(50, 20), row->area()->viewport()->mapToGlobal(QPointF(50, 20)), QPoint(),
                     QPoint(0, -40), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QApplication::sendEvent(row->area()->viewport(), &down);
    EXPECT_EQ(row->offset(), 40);

    // Two items take 100 of the 200, so the same wheel turn has nothing to scroll and the offset
    // stays 0.
    auto* fits = rowOf(window.get(), 2, 200);
    QApplication::processEvents();
    QApplication::sendEvent(fits->area()->viewport(), &down);
    EXPECT_EQ(fits->offset(), 0);
}

TEST(FlowLayoutRows, RowsAlignLeftRightOrCentredAndCentreAsABlockInTheHeight) {
    struct Case {
        Qt::Alignment alignment;
        // Positions of the first and the third box, one from each row.
        int firstX, firstY, lastX, lastY;
    };
    // Three 40 x 30 boxes, 10 apart, in 100 x 200: two in the first row, one in the second.
    const Case kCases[] = {
        {Qt::AlignLeft, 0, 0, 0, 40},
        {Qt::AlignRight, 10, 0, 60, 40},
        {Qt::AlignHCenter, 5, 0, 30, 40},
        {Qt::AlignCenter, 5, 65, 30, 105},
    };
    // The first row is 40 + 10 + 40 = 90 wide, which leaves 10: right alignment starts it at 10,
    // centring at 5. The lone box below has 60 left over, so it starts at 60 or 30. Both rows take
    // 30 + 10 + 30 = 70 of the height; only AlignCenter also centres vertically, starting at (200
    // - 70) / 2 = 65 and putting the second row at 105.
    for (const Case& c : kCases) {
        QWidget host;
        auto* flow = new FlowLayout(&host, 10, 10, c.alignment);
        flow->setContentsMargins(0, 0, 0, 0);
        QList<QWidget*> boxes;
        for (int i = 0; i < 3; ++i) {
            auto* box = new QWidget(&host);
            box->setFixedSize(40, 30);
            flow->addWidget(box);
            boxes << box;
        }
        // Called directly, so the boxes are placed without showing the host.
        flow->setGeometry(QRect(0, 0, 100, 200));
        EXPECT_EQ(boxes.front()->pos(), QPoint(c.firstX, c.firstY)) << int(c.alignment);
        EXPECT_EQ(boxes.back()->pos(), QPoint(c.lastX, c.lastY)) << int(c.alignment);
        // The height needed is that of the rows alone, whatever the alignment or the spare room.
        EXPECT_EQ(flow->heightForWidth(100), 70);
    }
}

TEST(AmbientDecorations, GlowCentresAndShimmerBandFollowThePhase) {
    struct Case {
        double phase;
        QPointF first;
        QPointF second;
    };
    // A quarter of the phase adds half of pi to the second centre's angle, from 0.7 to 1.2 pi, so
    // a whole phase is one full turn.
    const Case kCases[] = {
        {0, {0.5, 0.5}, {0.5 - 0.2 * std::sin(0.7 * M_PI), 0.5}},
        {0.25, {0.75, 0.5}, {0.5 - 0.2 * std::sin(1.2 * M_PI), 0.5}},
    };
    for (const Case& c : kCases) {
        const auto centres = AmbientBackground::centresAt(c.phase);
        EXPECT_NEAR(centres.first.x(), c.first.x(), 1e-9) << c.phase;
        EXPECT_NEAR(centres.first.y(), c.first.y(), 1e-9) << c.phase;
        EXPECT_NEAR(centres.second.x(), c.second.x(), 1e-9) << c.phase;
        EXPECT_NEAR(centres.second.y(), c.second.y(), 1e-9) << c.phase;
    }
    // Plain numbers back up the table, which repeats the formula: 0.5 - 0.2 * 0.809 = 0.338, and
    // 0.5 + 0.2 * 0.588 = 0.618.
    EXPECT_NEAR(AmbientBackground::centresAt(0).second.x(), 0.338, 1e-3);
    EXPECT_NEAR(AmbientBackground::centresAt(0.25).second.x(), 0.618, 1e-3);
    // The three points lie on one line, four units for a whole phase: -1.5 + 4 * 0.375 = 0.
    EXPECT_DOUBLE_EQ(SelectionShimmer::bandPosition(0), -1.5);
    EXPECT_DOUBLE_EQ(SelectionShimmer::bandPosition(0.375), 0);
    EXPECT_DOUBLE_EQ(SelectionShimmer::bandPosition(0.75), 1.5);
}

TEST_F(KitTest, AmbientGlowCoversItsHostAndStepsAsideForACustomBackground) {
    auto* host = place(new QWidget);
    host->resize(300, 200);
    auto* ambient = new AmbientBackground(host, std::nullopt, QColor(0x63, 0x66, 0xF1), 0.04);
    ambient->show();
    EXPECT_EQ(ambient->geometry(), host->rect());
    // The host is already shown, so Qt delivers its resize event within this call and the glow's
    // new size can be checked at once.
    host->resize(400, 250);
    EXPECT_EQ(ambient->geometry(), host->rect());
    // The glow covers the whole host, so it has to let clicks through to what lies there.
    EXPECT_TRUE(ambient->testAttribute(Qt::WA_TransparentForMouseEvents));
    EXPECT_TRUE(ambient->isGlowing());
    ambient->setCustomBackground(true);
    EXPECT_FALSE(ambient->isGlowing());
}

}  // namespace layout_motion_test
}  // namespace tarvex
