/*
 * Exercises popup entry and exit animation, context menu requests by mouse and keyboard, and how
 * widget and layout sizes follow the zoom. The KitTest fixture supplies the window and place(),
 * which put the widgets under test on screen, and timed effects are polled with waitUntil. The
 * zoom factor lives in the shared KitScale::instance(), so the tests that change it end by setting
 * it back to 1.0.
 */
#include <QSignalSpy>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <QTest>
#include <cmath>

#include "kit_fixture.h"
#include "theme/kit_scale.h"
#include "ui/components/context_menu_target.h"
#include "ui/components/popup_animation_controller.h"
#include "ui/components/popup_animator.h"
#include "ui/components/tarvex_card.h"
#include "ui/components/tarvex_ui_scale.h"
#include "ui/components/tarvex_pressable.h"
#include "ui/components/tarvex_text_field.h"

namespace tarvex {
namespace popups_test {

using testing::KitTest;
using testing::waitUntil;

TEST_F(KitTest, PopupDismissRunsFinishOnceAfterTheExit) {
    auto* controller = new PopupAnimationController(window.get());
    auto* animator = place(new PopupAnimator(new QWidget, Qt::AlignBottom | Qt::AlignLeft, controller));
    animator->resize(100, 100);
    EXPECT_EQ(controller->animator(), animator);
    // Let the entry finish first, so that the scale check after the exit proves a shrink from full
    // size and not an entry that never started.
    EXPECT_TRUE(waitUntil([&] { return animator->currentScale() == 1.0; }, 2000));
    int finished = 0;
    controller->dismiss([&] { ++finished; });
    // A second dismissal during the exit must not add a second finish. Both callbacks raise the
    // same counter, so the test does not tell which of them runs.
    controller->dismiss([&] { ++finished; });
    EXPECT_TRUE(controller->isDismissed());
    EXPECT_EQ(finished, 0);  // the exit plays first
    EXPECT_TRUE(animator->isExiting());
    EXPECT_TRUE(waitUntil([&] { return finished == 1; }, 2000));
    EXPECT_NEAR(animator->currentScale(), PopupAnimator::kStartScale, 1e-9);
    // waitUntil returns as soon as the count reaches 1, so this extra wait gives a late second
    // callback time to show up.
    QTest::qWait(50);
    EXPECT_EQ(finished, 1);
}

TEST_F(KitTest, PopupDismissWithoutAnimatorFinishesAtOnce) {
    PopupAnimationController controller;
    {
        // The inner block destroys the animator before the dismissal. The controller must have let
        // go of it by then, and with nothing to animate it runs the callback inside dismiss()
        // itself.
        PopupAnimator animator(new QWidget, Qt::AlignCenter, &controller);
        EXPECT_EQ(controller.animator(), &animator);
    }
    int finished = 0;
    controller.dismiss([&] { ++finished; });
    EXPECT_EQ(finished, 1);

    // An animator moved to another controller leaves the first one alone.
    PopupAnimationController first, second;
    // Declared after both controllers, so it is destroyed before them.
    PopupAnimator animator(new QWidget, Qt::AlignCenter, &first);
    animator.setController(&second);
    EXPECT_EQ(first.animator(), nullptr);
    EXPECT_EQ(second.animator(), &animator);
}

TEST_F(KitTest, DismissedEntryStopsTakingClicks) {
    int taps = 0;
    TarvexPressable::Options o;
    o.onTap = [&] { ++taps; };
    auto* button = new TarvexPressable(new QWidget, o);
    PopupAnimationController controller;
    QWidget* entry = place(controller.wrapEntry(button));
    entry->resize(80, 40);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(taps, 1);
    controller.dismiss({});
    // The flag is read from the wrapped button, not from the entry around it, so the dismissal has
    // to reach the inner widget.
    EXPECT_TRUE(button->testAttribute(Qt::WA_TransparentForMouseEvents));
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, entry->mapTo(window.get(), QPoint(10, 10)));
    EXPECT_EQ(taps, 1);
}

// The target sits at (100, 50) in the window and requests arrive in window coordinates, so a press
// at (30, 10) in the row is expected as (130, 60).
class ContextMenuTargetTest : public KitTest {
  protected:
    void SetUp() override {
        KitTest::SetUp();
        TarvexPressable::Options o;
        o.onTap = [this] { ++taps; };
        row = new TarvexPressable(new QWidget, o);
        target = place(new ContextMenuTarget(row, {.onOpen = [this](QPoint at) { opened.append(at); },
                                                   .label = "Server actions"}),
                       QPoint(100, 50));
        target->resize(120, 40);
    }
    int taps = 0;
    QList<QPoint> opened;
    TarvexPressable* row = nullptr;
    ContextMenuTarget* target = nullptr;
};

TEST_F(ContextMenuTargetTest, SecondaryClickOpensAtThePointer) {
    QTest::mousePress(row, Qt::RightButton, {}, QPoint(30, 10));
    EXPECT_TRUE(opened.isEmpty());  // on release, not on press
    QTest::mouseRelease(row, Qt::RightButton, {}, QPoint(30, 10));
    ASSERT_EQ(opened.size(), 1);
    EXPECT_EQ(opened[0], QPoint(130, 60));
    EXPECT_EQ(taps, 0);
}

TEST_F(ContextMenuTargetTest, LongPressOpensInsteadOfTapping) {
    QTest::mousePress(row, Qt::LeftButton, {}, QPoint(20, 20));
    // The button is still held down here, so the request comes from the time held and not from the
    // release.
    EXPECT_TRUE(waitUntil([&] { return !opened.isEmpty(); }, 2000));
    EXPECT_EQ(opened[0], QPoint(120, 70));
    QTest::mouseRelease(row, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(taps, 0);
    // A short click still taps.
    QTest::mouseClick(row, Qt::LeftButton, {}, QPoint(20, 20));
    EXPECT_EQ(taps, 1);
    EXPECT_EQ(opened.size(), 1);
}

TEST_F(ContextMenuTargetTest, KeyboardOpensAtTheBottomLeftCorner) {
    row->setFocus(Qt::TabFocusReason);
    ASSERT_TRUE(row->hasFocus());
    QTest::keyClick(row, Qt::Key_F10, Qt::ShiftModifier);
    QTest::keyClick(row, Qt::Key_Menu);
    ASSERT_EQ(opened.size(), 2);
    // The keys carry no pointer position, so the corner is used: x = 100, y = 50 + 40 = 90.
    EXPECT_EQ(opened[0], QPoint(100, 90));
    QTest::keyClick(row, Qt::Key_F10);  // without Shift it is not a menu request
    EXPECT_EQ(opened.size(), 2);

    // Qt disables the children along with the parent, so the row inside stops reacting too and the
    // count stays at 2.
    target->setEnabled(false);
    QTest::keyClick(row, Qt::Key_Menu);
    QTest::mouseClick(row, Qt::RightButton);
    EXPECT_EQ(opened.size(), 2);
}

TEST_F(KitTest, CardPaddingFollowsTheZoom) {
    auto* content = new QWidget;
    content->setMinimumSize(50, 20);
    auto* card = place(new TarvexCard(content));
    EXPECT_EQ(card->sizeHint(), QSize(50 + 32, 20 + 32));
    KitScale::instance().setFactor(1.5);
    // Both parts scale: the content minimum goes from 50x20 to 75x30 and the padding per axis from
    // 32 to 48. The hint has to be right at once, with no events processed in between.
    EXPECT_EQ(card->sizeHint(), QSize(75 + 48, 30 + 48));
    KitScale::instance().setFactor(1.0);
    EXPECT_EQ(card->sizeHint(), QSize(50 + 32, 20 + 32));
}

// Sizes given at zoom 1, whether set before or after the zoom changed, come at the zoom once; sizes
// measured at the zoom stay as measured; steps back and forth return every value exactly.
TEST_F(KitTest, FixedSizesMarginsAndSpacingsFollowTheZoom) {
    const auto build = [&] {
        auto* box = new QWidget;
        auto* row = new QHBoxLayout(box);
        row->setContentsMargins(8, 4, 8, 4);
        row->setSpacing(6);
        auto* fixed = new QWidget;
        fixed->setFixedSize(40, 20);
        fixed->setObjectName("fixed");
        auto* measured = new QWidget;
        measured->setObjectName("measured");
        // This height is already zoomed when passed in: at 1.5 it is 45 and must stay 45, not be
        // multiplied again.
        ZoomedMetrics::setMeasuredFixedHeight(measured, KitScale::ipx(30));
        row->addWidget(fixed);
        row->addSpacing(10);
        row->addWidget(measured);
        return place(box);
    };
    const auto expectAt = [](QWidget* box, double zoom) {
        // Expected values come from the zoom 1 number, rounded once. Rescaling the previous step
        // would drift: 6 at 1.1 is 7, and 7 taken on to 1.35 gives 9, while 6 * 1.35 rounds to 8.
        const auto z = [zoom](int v) { return static_cast<int>(std::lround(v * zoom)); };
        auto* row = static_cast<QHBoxLayout*>(box->layout());
        EXPECT_EQ(row->contentsMargins(), QMargins(z(8), z(4), z(8), z(4))) << zoom;
        EXPECT_EQ(row->spacing(), z(6)) << zoom;
        EXPECT_EQ(box->findChild<QWidget*>("fixed")->minimumSize(), QSize(z(40), z(20))) << zoom;
        EXPECT_EQ(box->findChild<QWidget*>("fixed")->maximumSize(), QSize(z(40), z(20))) << zoom;
        EXPECT_EQ(box->findChild<QWidget*>("measured")->minimumHeight(), z(30)) << zoom;
        EXPECT_EQ(row->itemAt(1)->spacerItem()->sizeHint().width(), z(10)) << zoom;
    };
    QWidget* before = build();
    expectAt(before, 1.0);
    KitScale::instance().setFactor(1.5);
    expectAt(before, 1.5);
    QWidget* during = build();
    expectAt(during, 1.5);
    for (double step : {1.1, 1.35, 0.75, 1.25}) {
        KitScale::instance().setFactor(step);
        expectAt(before, step);
        expectAt(during, step);
    }
    KitScale::instance().setFactor(1.0);
    expectAt(before, 1.0);
    expectAt(during, 1.0);
    // A size the code sets anew while zoomed is a new size at zoom 1.
    KitScale::instance().setFactor(1.5);
    auto* fixed = before->findChild<QWidget*>("fixed");
    ZoomedMetrics::setFixedSize(fixed, 60, 20);
    EXPECT_EQ(fixed->size(), QSize(90, 30));
    // The width is already 90 at this point; passing 60 again must give 90, not a further
    // multiple.
    ZoomedMetrics::setFixedWidth(fixed, 60);
    EXPECT_EQ(fixed->width(), 90);
    KitScale::instance().setFactor(1.0);
    EXPECT_EQ(fixed->minimumSize(), QSize(60, 20));
}

// A control whose size hint the kit takes from the zoom is laid out again at a change of it.
TEST_F(KitTest, LayoutsAskTheKitsControlsForTheirSizeAgainWhenTheZoomChanges) {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    auto* field = new TarvexTextField({.placeholder = QStringLiteral("Relay"), .dense = true});
    column->addWidget(field);
    // The stretch takes the spare height of the 400 high box, leaving the field at its hinted
    // height.
    column->addStretch();
    place(box)->resize(400, 400);
    QCoreApplication::processEvents();
    const int atOne = field->height();
    ASSERT_EQ(atOne, field->sizeHint().height());
    KitScale::instance().setFactor(1.5);
    // Qt posts layout requests as events, so the new height only appears once they have been
    // processed.
    QCoreApplication::processEvents();
    EXPECT_GT(field->height(), atOne);
    EXPECT_EQ(field->height(), field->sizeHint().height());
    KitScale::instance().setFactor(1.0);
    QCoreApplication::processEvents();
    EXPECT_EQ(field->height(), atOne);
}

}  // namespace popups_test
}  // namespace tarvex
