// A press anywhere in the window takes the focus from the focused control, and a pressed field
// takes it.

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QTest>
#include <QVBoxLayout>

#include "shell/frame/pointer_focus_dismisser.h"
#include "wait_for.h"

namespace tarvex {
namespace shell_focus_test {

TEST(PointerFocusDismisser, APressElsewhereClearsTheFocusAndAFieldTakesIt) {
    QWidget window;
    auto* column = new QVBoxLayout(&window);
    auto* first = new QLineEdit(&window);
    auto* second = new QLineEdit(&window);
    auto* blank = new QLabel(QStringLiteral("nothing to focus"), &window);
    column->addWidget(first);
    column->addWidget(second);
    column->addWidget(blank);
    new PointerFocusDismisser(&window);
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    first->setFocus();
    ASSERT_TRUE(testing::waitUntil([&] { return first->hasFocus(); }));

    QTest::mouseClick(blank, Qt::LeftButton);
    EXPECT_EQ(QApplication::focusWidget(), nullptr);
    QTest::mouseClick(second, Qt::LeftButton);
    EXPECT_TRUE(second->hasFocus());
    // A press inside the focused field keeps its focus.
    QTest::mouseClick(second, Qt::LeftButton, {}, QPoint(4, 4));
    EXPECT_TRUE(second->hasFocus());
}

}  // namespace shell_focus_test
}  // namespace tarvex
