// The host's dispatch: unknown methods and malformed argument maps fail as engine failures, and
// answers come back in the order of the calls.

#include "tarvex/media/engine/media_engine_host.h"

#include "await_task.h"

#include <gtest/gtest.h>

#include <vector>

namespace tarvex::media {
namespace engine_host_test {

using tarvex::testing::awaitTask;

// Reaches a MediaEngineHost only through the EngineChannels it is built on: each test puts a host
// on fresh channels, invokes methods by name and awaits the answers. failureOf turns an expected
// throw into a value whose code and message can be compared. A call that unexpectedly succeeds
// records a test failure and yields an empty EngineFailure, so the caller's checks still run.
EngineFailure failureOf(EngineChannels& channels, const QString& method, const QVariant& arguments) {
    try {
        awaitTask(channels.invokeMethod(method, arguments));
    } catch (const EngineFailure& failure) {
        return failure;
    }
    ADD_FAILURE() << "the call of " << method.toStdString() << " did not fail";
    return EngineFailure(QString(), std::nullopt);
}

TEST(MediaEngineHostTest, UnknownMethodFailsAsNotSupported) {
    EngineChannels channels;
    MediaEngineHost host(channels);
    const EngineFailure failure = failureOf(channels, QStringLiteral("teleport"), QVariantMap{});
    EXPECT_EQ(failure.code(), kNotSupportedCode);
    EXPECT_EQ(failure.message().value_or(QString()),
              QStringLiteral("not supported by this engine: teleport"));
}

TEST(MediaEngineHostTest, InitializeAnswersNullAndASecondHostOnTheSameChannelsIsRefused) {
    EngineChannels channels;
    MediaEngineHost host(channels);
    const QVariant answer = awaitTask(channels.invokeMethod(
        QStringLiteral("initialize"),
        QVariantMap{{QStringLiteral("options"), QVariantMap{{"logSeverity", "none"}}}}));
    EXPECT_TRUE(answer.isNull());
    EXPECT_THROW(MediaEngineHost second(channels), std::logic_error);
}

TEST(MediaEngineHostTest, AnswersArriveInTheOrderOfTheCalls) {
    EngineChannels channels;
    MediaEngineHost host(channels);
    std::vector<int> order;
    // Even numbers call a method the host does not know and odd ones call initialize, so refusals
    // are mixed in with the other calls. The number is recorded after either outcome. The captures
    // are reached through this lambda object, so it has to outlive the suspended coroutines, while
    // n is a parameter and lives in each coroutine's own frame.
    auto call = [&](int n) -> QCoro::Task<void> {
        try {
            co_await channels.invokeMethod(n % 2 ? QStringLiteral("initialize") : QStringLiteral("nothing"),
                                           {});
        } catch (const EngineFailure&) {
        }
        order.push_back(n);
    };
    std::vector<QCoro::Task<void>> calls;
    for (int n = 0; n < 8; ++n) calls.push_back(call(n));
    ASSERT_TRUE(tarvex::testing::waitUntil([&] { return order.size() == 8; }));
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7}));
}

}  // namespace engine_host_test
}  // namespace tarvex::media
