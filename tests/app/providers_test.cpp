/*
 * Covers the state holders that views observe: a plain notifier, one fed by an asynchronous load,
 * a family of notifiers made per key, and a value computed from others. They share one changed
 * signal, which is sent only when the new state differs from the old. The cases therefore count
 * signals as well as compare values.
 */
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTimer>
#include <qcoro/qcorotimer.h>

#include "await_task.h"
#include "app/providers/base/derived_value.h"
#include "app/providers/base/future_notifier.h"
#include "app/providers/base/notifier_family.h"
#include "app/providers/base/state_holder.h"

namespace tarvex {
namespace providers_test {

struct CounterState {
    int count = 0;
    QString label;
    // This comparison decides whether an update counts as a change, so a new member takes part in
    // it by itself.
    bool operator==(const CounterState&) const = default;
};

class CounterNotifier : public StateNotifier<CounterState> {
  public:
    using StateNotifier::StateNotifier;
    void increment() {
        // update() hands over a copy of the state and stores what comes back. The comma expression
        // changes the copy first and then returns it.
        update([](CounterState s) { return ++s.count, s; });
    }
    void setLabel(const QString& label) {
        update([&](CounterState s) { return s.label = label, s; });
    }
};

TEST(StateNotifier, AnnouncesOnlyRealChanges) {
    CounterNotifier counter;
    QSignalSpy spy(&counter, &StateHolder::changed);
    counter.increment();
    counter.setLabel("a");
    counter.setLabel("a");  // equal value: nothing to announce
    EXPECT_EQ(spy.count(), 2);
    EXPECT_EQ(counter.state(), (CounterState{1, "a"}));

    QObject context;
    std::vector<int> seen;
    counter.observe(&context, [&](const CounterState& s) { seen.push_back(s.count); });
    counter.increment();
    // observe() calls back at once with the current state, which gives the 1; the increment after
    // it gives the 2.
    EXPECT_EQ(seen, (std::vector<int>{1, 2}));
}

// Yields value after ms milliseconds, or throws at that point. The timer lives in the coroutine's
// frame and so lasts through the wait.
QCoro::Task<int> after(int ms, int value, bool fail = false) {
    QTimer timer;
    timer.setSingleShot(true);
    timer.start(ms);
    co_await timer;
    if (fail) throw std::runtime_error("store unavailable");
    co_return value;
}

TEST(FutureNotifier, LoadsThenKeepsTheLastDataAcrossAFailure) {
    int calls = 0;
    FutureNotifier<int> holder([&]() {
        ++calls;
        // The first call yields 10. The second throws, so its 20 is never delivered and 10 has to
        // stay visible.
        return after(1, 10 * calls, calls == 2);
    });
    EXPECT_TRUE(holder.state().isLoading());
    ASSERT_TRUE(testing::waitUntil([&] { return holder.state().hasData(); }));
    EXPECT_EQ(holder.state().value, 10);

    holder.reload();  // the second load fails
    EXPECT_TRUE(holder.state().isLoading());
    EXPECT_EQ(holder.state().value, 10);
    ASSERT_TRUE(testing::waitUntil([&] { return holder.state().hasError(); }));
    EXPECT_EQ(holder.state().error, "store unavailable");
    EXPECT_EQ(holder.state().valueOr(0), 10);
}

TEST(FutureNotifier, TheNewestLoadWins) {
    int calls = 0;
    // The constructor already starts the first load, which takes 80 ms. The reload answers 2 after
    // 1 ms and overtakes it.
    FutureNotifier<int> holder([&]() { return ++calls == 1 ? after(80, 1) : after(1, 2); });
    holder.reload();
    ASSERT_TRUE(testing::waitUntil([&] { return holder.state().hasData(); }));
    EXPECT_EQ(holder.state().value, 2);
    QSignalSpy spy(&holder, &StateHolder::changed);
    spy.wait(150);  // the slow first load finishes meanwhile and must be dropped
    EXPECT_EQ(holder.state().value, 2);
}

TEST(FutureNotifier, AHolderGoneBeforeItsLoadEndsIsLeftAlone) {
    auto holder = std::make_unique<FutureNotifier<int>>([] { return after(20, 1); });
    holder.reset();
    // The application object is not destroyed here, so this wait merely runs the event loop for 60
    // ms, well past the load's 20 ms.
    QSignalSpy idle(QCoreApplication::instance(), &QObject::destroyed);
    idle.wait(60);  // the load completes against a destroyed holder without touching it
}

TEST(NotifierFamily, CreatesEachMemberOnceFromItsKey) {
    int created = 0;
    NotifierFamily<QString, CounterNotifier> family([&](const QString& key) {
        ++created;
        return std::make_unique<CounterNotifier>(CounterState{0, key});
    });
    family("peer-a").increment();
    family("peer-a").increment();
    EXPECT_EQ(family("peer-b").state().label, "peer-b");
    EXPECT_EQ(created, 2);
    EXPECT_EQ(family("peer-a").state().count, 2);
    // find() only looks up, whereas the call operator creates a missing member.
    EXPECT_EQ(family.find("nobody"), nullptr);
    family.forget("peer-a");
    // After forget() the factory runs again, so the count starts from 0 instead of going on from
    // 2.
    EXPECT_EQ(family("peer-a").state().count, 0);
}

TEST(DerivedValue, FollowsItsSources) {
    CounterNotifier a, b;
    // The sources are declared before the sum and so are destroyed after it. The sum goes from 0
    // to 1 to 2, which makes two signals.
    DerivedValue<int> sum({&a, &b}, [&] { return a.state().count + b.state().count; });
    QSignalSpy spy(&sum, &StateHolder::changed);
    a.increment();
    b.increment();
    b.setLabel("x");  // the sum stays 2: no announcement
    EXPECT_EQ(sum.state(), 2);
    EXPECT_EQ(spy.count(), 2);
}

}  // namespace providers_test
}  // namespace tarvex
