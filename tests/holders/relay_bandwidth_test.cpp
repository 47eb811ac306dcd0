// The daily relay data budget: what the hub's bandwidth events make of it, the limited flag's
// rules, and when the figures are asked for (watched, not while the window is hidden, again when
// the connection comes back).

#include <gtest/gtest.h>

#include <QTest>

#include "app/providers/app_state.h"
#include "app/providers/base/preference_notifier.h"
#include "app/providers/network/relay_bandwidth_notifier.h"
#include "holders_core_fake.h"
#include "wait_for.h"

namespace tarvex::testing {
namespace relay_bandwidth_test {

namespace ev = wire::network_event;

class BandwidthCore : public HoldersCoreFake {
  public:
    int asked = 0;
    ApiResult<wire::ops::RequestRelayBandwidth> coreApiNetworkRequestRelayBandwidth(
        wire::ops::RequestRelayBandwidth::Args) override {
        ++asked;
        return answer(wire::Unit{});
    }
};

class RelayBandwidthTest : public ::testing::Test {
  protected:
    void SetUp() override {
        core = &FakeCoreApi::install<BandwidthCore>();
        bandwidth().now = [] { return QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC); };
        app.eventStreamProvider().toast = [this](const QString& text, bool error) {
            toasts << (error ? "error:" : "ok:") + text;
        };
    }
    RelayBandwidthNotifier& bandwidth() { return relayBandwidthProvider(app); }
    void dispatch(const wire::NetworkEventRef& event) { app.eventStreamProvider().dispatch(event); }

    BandwidthCore* core = nullptr;
    AppState app;
    QStringList toasts;
};

TEST_F(RelayBandwidthTest, EventsGiveTheFiguresAndOnlyALimitedEventRaisesTheFlag) {
    dispatch(ev::bandwidthStatus(wire::U64(120), wire::U64(500), wire::U64(3600)));
    RelayBandwidth b = bandwidth().state();
    EXPECT_EQ(b.usedBytes, 120);
    EXPECT_EQ(b.limitBytes, 500);
    EXPECT_EQ(b.resetsAt, QDateTime(QDate(2026, 3, 1), QTime(13, 0), Qt::UTC));
    EXPECT_FALSE(b.limited);
    EXPECT_DOUBLE_EQ(b.usagePercent(), 0.24);
    EXPECT_EQ(b.usageLabel(), "120 B of 500 B");

    dispatch(ev::bandwidthLimited());
    EXPECT_EQ(bandwidth().state().usedBytes, 500);
    EXPECT_TRUE(bandwidth().state().limited);
    EXPECT_EQ(toasts, QStringList{"error:Daily relay data limit reached. Resets at midnight UTC."});

    struct Step {
        qint64 used, budget;
        bool limited;
    };
    // Used up while limited keeps the flag; below the budget clears it; over it after that
    // does not raise it again.
    const Step steps[] = {{500, 500, true}, {130, 500, false}, {600, 500, false}};
    for (const Step& s : steps) {
        dispatch(ev::bandwidthStatus(wire::U64(s.used), wire::U64(s.budget), wire::U64(60)));
        EXPECT_EQ(bandwidth().state().limited, s.limited) << s.used;
    }
    EXPECT_DOUBLE_EQ(bandwidth().state().usagePercent(), 1.0);

    // No budget: nothing to measure against.
    dispatch(ev::bandwidthStatus(wire::U64(0), wire::U64(0), wire::U64(0)));
    EXPECT_DOUBLE_EQ(bandwidth().state().usagePercent(), 0.0);
}

TEST_F(RelayBandwidthTest, FiguresAreAskedForWhileWatchedAndShownAndWhenTheConnectionChanges) {
    SettableValue<OverallConnection> connection{OverallConnection::loading};
    bool visible = true;
    RelayBandwidthNotifier holder(connection, [&] { return visible; });
    QTest::qWait(50);
    EXPECT_EQ(core->asked, 0) << "nothing is asked while nobody watches";
    holder.watch();
    ASSERT_TRUE(waitUntil([&] { return core->asked == 1; }, 2000));
    // A request made before the node ran is answered by nobody: the node coming up asks again.
    connection.set(OverallConnection::connecting);
    ASSERT_TRUE(waitUntil([&] { return core->asked == 2; }, 2000));

    // The window hidden: no request, whatever asks.
    visible = false;
    holder.requestNow();
    connection.set(OverallConnection::connected);
    QTest::qWait(50);
    EXPECT_EQ(core->asked, 2);
    visible = true;

    // Going offline asks nothing; connected again asks at once; staying connected asks no more.
    connection.set(OverallConnection::offline);
    QTest::qWait(50);
    EXPECT_EQ(core->asked, 2);
    connection.set(OverallConnection::connected);
    ASSERT_TRUE(waitUntil([&] { return core->asked == 3; }, 2000));
    connection.set(OverallConnection::connected);
    QTest::qWait(50);
    EXPECT_EQ(core->asked, 3);

    // The last watcher gone, the next starts again from nothing.
    holder.onStatus(10, 5, 1);
    holder.unwatch();
    EXPECT_FALSE(holder.polling());
    holder.watch();
    EXPECT_EQ(holder.state(), RelayBandwidth{});
}

}  // namespace relay_bandwidth_test
}  // namespace tarvex::testing
