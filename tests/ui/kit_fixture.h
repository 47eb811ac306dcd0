#pragma once
// A shown window to put controls in, with motion forced on or off for the test.

#include <gtest/gtest.h>
#include <QApplication>
#include <QTest>
#include <QWidget>
#include <memory>

#include "app/reduce_motion_controller.h"
#include "theme/tarvex_theme.h"
#include "wait_for.h"

namespace tarvex::testing {

class KitTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ReduceMotionController::instance().setMode(ReduceMotionMode::off);
        window = std::make_unique<QWidget>();
        window->resize(1000, 700);
        TarvexTheme::install(window.get(), TarvexTheme::dark());
        window->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    }

    void TearDown() override {
        window.reset();
        ReduceMotionController::instance().setMode(ReduceMotionMode::off);
    }

    static void reduceMotion(bool on) {
        ReduceMotionController::instance().setMode(on ? ReduceMotionMode::on : ReduceMotionMode::off);
    }

    // Places `w` in the window at `at` with its size hint and shows it.
    template <typename W>
    W* place(W* w, QPoint at = QPoint(20, 20)) {
        w->setParent(window.get());
        w->move(at);
        w->resize(w->sizeHint().expandedTo(QSize(10, 10)));
        w->show();
        return w;
    }

    std::unique_ptr<QWidget> window;
};

}  // namespace tarvex::testing
