#include <QSignalSpy>
#include <QTest>

#include "kit_fixture.h"
#include "theme/kit_scale.h"
#include "ui/components/context_menu_target.h"
#include "ui/components/popup_animation_controller.h"
#include "ui/components/popup_animator.h"
#include "ui/components/tarvex_card.h"
#include "ui/components/tarvex_pressable.h"

namespace tarvex {
namespace {

using testing::KitTest;
using testing::waitUntil;

TEST_F(KitTest, PopupDismissRunsFinishOnceAfterTheExit) {
    auto* controller = new PopupAnimationController(window.get());
    auto* animator = place(new PopupAnimator(new QWidget, Qt::AlignBottom | Qt::AlignLeft, controller));
    animator->resize(100, 100);
    EXPECT_EQ(controller->animator(), animator);
    EXPECT_TRUE(waitUntil([&] { return animator->currentScale() == 1.0; }, 2000));
    int finished = 0;
    controller->dismiss([&] { ++finished; });
    controller->dismiss([&] { ++finished; });
    EXPECT_TRUE(controller->isDismissed());
    EXPECT_EQ(finished, 0);  // the exit plays first
    EXPECT_TRUE(animator->isExiting());
    EXPECT_TRUE(waitUntil([&] { return finished == 1; }, 2000));
    EXPECT_NEAR(animator->currentScale(), PopupAnimator::kStartScale, 1e-9);
    QTest::qWait(50);
    EXPECT_EQ(finished, 1);
}

TEST_F(KitTest, PopupDismissWithoutAnimatorFinishesAtOnce) {
    PopupAnimationController controller;
    {
        PopupAnimator animator(new QWidget, Qt::AlignCenter, &controller);
        EXPECT_EQ(controller.animator(), &animator);
    }
    int finished = 0;
    controller.dismiss([&] { ++finished; });
    EXPECT_EQ(finished, 1);

    // An animator moved to another controller leaves the first one alone.
    PopupAnimationController first, second;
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
    EXPECT_TRUE(button->testAttribute(Qt::WA_TransparentForMouseEvents));
    QTest::mouseClick(window.get(), Qt::LeftButton, {}, entry->mapTo(window.get(), QPoint(10, 10)));
    EXPECT_EQ(taps, 1);
}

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
    EXPECT_EQ(opened[0], QPoint(100, 90));
    QTest::keyClick(row, Qt::Key_F10);  // without Shift it is not a menu request
    EXPECT_EQ(opened.size(), 2);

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
    EXPECT_EQ(card->sizeHint(), QSize(50 + 48, 20 + 48));
    KitScale::instance().setFactor(1.0);
}

}  // namespace
}  // namespace tarvex
