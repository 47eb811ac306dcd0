/*
 * Exercises the two shared timers that advance animation phases, and the controller that stops
 * them when motion is to be reduced. A view listens to a phase, and a clock runs only with a
 * listener, after start() and outside a pause. The SharedTickers cases each build their own
 * object. The controller case works on the process-wide instances instead and steers them through
 * a fake system setting.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QKeyEvent>
#include <QSignalSpy>

#include "app/reduce_motion_controller.h"
#include "app/shared_tickers.h"
#include "wait_for.h"

namespace tarvex {
namespace motion_test {

TEST(SharedTickers, RunOnlyWhileWatchedStartedAndInFront) {
    SharedTickers tickers;
    QObject viewA, viewB;
    tickers.shimmer().listen(&viewA, [](double) {});
    EXPECT_FALSE(tickers.fastClockRunning());  // not started yet
    tickers.start();
    EXPECT_TRUE(tickers.fastClockRunning());
    EXPECT_FALSE(tickers.slowClockRunning());  // nobody watches the ambient phase

    const int dots = tickers.typingDots().listen(&viewB, [](double) {});
    tickers.pause();
    EXPECT_FALSE(tickers.fastClockRunning());
    tickers.resume();
    EXPECT_TRUE(tickers.fastClockRunning());

    tickers.typingDots().unlisten(dots);
    EXPECT_TRUE(tickers.fastClockRunning());  // the shimmer still shares the timer
    {
        QObject transient;
        // There is no unlisten() here. The registration is bound to the context object, so the
        // destruction of transient at the closing brace is what stops the slow clock.
        tickers.ambient().listen(&transient, [](double) {});
        EXPECT_TRUE(tickers.slowClockRunning());
    }
    EXPECT_FALSE(tickers.slowClockRunning());  // its only listener went away
}

TEST(SharedTickers, PhasesAdvanceAndFreezeWhilePaused) {
    SharedTickers tickers;
    QObject view;
    double last = 0;
    tickers.shimmer().listen(&view, [&](double phase) { last = phase; });
    tickers.start();
    // The phase starts from 0, so a value above it proves that the clock has ticked.
    ASSERT_TRUE(testing::waitUntil([&] { return last > 0; }));
    EXPECT_LT(last, 1.0);
    tickers.pause();
    const double frozen = tickers.shimmer().value();
    QSignalSpy spy(&tickers.shimmer(), &GatedNotifier::valueChanged);
    // wait() runs the event loop, so a timer still active would get its chance to fire. False
    // means that no change was signalled in 120 ms.
    EXPECT_FALSE(spy.wait(120));
    EXPECT_EQ(tickers.shimmer().value(), frozen);
    tickers.resume();
    ASSERT_TRUE(spy.wait(500));
    EXPECT_GE(tickers.shimmer().value(), frozen);
    EXPECT_LT(tickers.shimmer().value(), frozen + 0.1);  // goes on from where it stopped
}

TEST(SharedTickers, TheAmbientDriftStopsWithoutInputAndGoesOnAtTheNext) {
    SharedTickers tickers;
    // A short limit keeps the wait for idleness brief. Listening and starting do not count as
    // input afterwards, so the limit runs out by itself.
    tickers.setAmbientIdleMs(150);
    QObject view;
    tickers.ambient().listen(&view, [](double) {});
    tickers.shimmer().listen(&view, [](double) {});
    tickers.start();
    EXPECT_TRUE(tickers.slowClockRunning());
    ASSERT_TRUE(testing::waitUntil([&] { return tickers.ambientIdle(); }, 2000));
    EXPECT_FALSE(tickers.slowClockRunning());
    EXPECT_TRUE(tickers.fastClockRunning());  // a shimmer shows something loading: it goes on
    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier);
    // view is a bare QObject that does nothing with keys. The tickers notice the event themselves
    // and restart the slow clock before sendEvent() returns.
    QCoreApplication::sendEvent(&view, &key);
    EXPECT_FALSE(tickers.ambientIdle());
    EXPECT_TRUE(tickers.slowClockRunning());
    // Input keeps it going; its absence stops it again.
    ASSERT_TRUE(testing::waitUntil([&] { return tickers.ambientIdle(); }, 2000));
}

// Stands in for the system's animation flag. It reads the flag through a pointer, so the test can
// change the answer after giving the object away. The flag must stay alive as long as the
// controller may ask.
class FakeMotionSetting : public SystemMotionSetting {
  public:
    explicit FakeMotionSetting(bool* disabled) : _disabled(disabled) {}
    bool animationsDisabled() const override { return *_disabled; }
    void watch(std::function<void()> onChange) override { _onChange = std::move(onChange); }
    // Static because the controller owns the object once it is passed in, and the test still needs
    // to trigger the change. There is one slot, so a later watch() replaces the callback.
    static inline std::function<void()> _onChange;

  private:
    bool* _disabled;
};

TEST(ReduceMotionController, ModesAndTheSystemFlagDecideAndStopTheClock) {
    auto& controller = ReduceMotionController::instance();
    auto& tickers = SharedTickers::instance();
    QObject view;
    tickers.shimmer().listen(&view, [](double) {});

    bool systemDisabled = true;
    controller.initFromOs(std::make_unique<FakeMotionSetting>(&systemDisabled));
    EXPECT_TRUE(controller.isReduced());  // automatic follows the system
    EXPECT_TRUE(motionReduced());
    tickers.start();
    EXPECT_FALSE(tickers.isStarted());  // refused while reduced
    EXPECT_EQ(ReduceMotionController::duration(250), 0);

    systemDisabled = false;
    // Changing the flag alone has no effect; the callback makes the controller read it again. The
    // clock refused earlier now runs without a second start().
    FakeMotionSetting::_onChange();
    EXPECT_FALSE(controller.isReduced());
    EXPECT_TRUE(tickers.fastClockRunning());
    EXPECT_EQ(ReduceMotionController::duration(250), 250);

    controller.setMode(ReduceMotionMode::on);
    EXPECT_TRUE(controller.isReduced());
    EXPECT_FALSE(tickers.fastClockRunning());
    controller.setMode(ReduceMotionMode::off);
    systemDisabled = true;
    FakeMotionSetting::_onChange();
    EXPECT_FALSE(controller.isReduced());  // off ignores the system
    EXPECT_TRUE(tickers.fastClockRunning());
}

}  // namespace motion_test
}  // namespace tarvex
