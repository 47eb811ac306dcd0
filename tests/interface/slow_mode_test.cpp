// The slow-mode rule the core's post check and the composer share.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tarvex/slow_mode.h"

namespace tarvex::slow_mode {
namespace slow_mode_test {

TEST(SlowMode, WhoWaitsAndUntilWhen) {
    constexpr std::int64_t kLast = 1'000'000;
    struct Case {
        const char* role;
        std::uint32_t intervalSecs;
        std::optional<std::int64_t> lastPostMs;
        std::int64_t nowMs;
        std::optional<std::int64_t> readyAt;
    };
    const Case kCases[] = {
        {"owner", 30, kLast, kLast + 1'000, std::nullopt},
        {"admin", 30, kLast, kLast + 1'000, std::nullopt},
        {"moderator", 30, kLast, kLast + 1'000, std::nullopt},
        {"member", 30, kLast, kLast + 1'000, kLast + 30'000},
        {"member", 30, kLast, kLast, kLast + 30'000},
        {"member", 30, kLast, kLast + 29'999, kLast + 30'000},
        {"member", 30, kLast, kLast + 30'000, std::nullopt},
        {"member", 30, kLast, kLast + 90'000, std::nullopt},
        {"member", 0, kLast, kLast + 1, std::nullopt},
        {"member", 30, std::nullopt, kLast, std::nullopt},
        // A role this rule does not know is held to the interval as a member is.
        {"guest", 30, kLast, kLast + 1'000, kLast + 30'000},
        {"Moderator", 30, kLast, kLast + 1'000, kLast + 30'000},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::string(c.role) + " interval " + std::to_string(c.intervalSecs) + " at +" +
                     std::to_string(c.nowMs - kLast));
        EXPECT_EQ(readyAt(std::string_view(c.role), c.intervalSecs, c.lastPostMs, c.nowMs), c.readyAt);
        EXPECT_EQ(mayPost(std::string_view(c.role), c.intervalSecs, c.lastPostMs, c.nowMs), !c.readyAt);
        // The application's UTF-16 role names say the same.
        const std::string role(c.role);
        const std::u16string wide(role.begin(), role.end());
        EXPECT_EQ(readyAt(std::u16string_view(wide), c.intervalSecs, c.lastPostMs, c.nowMs), c.readyAt);
    }
}

TEST(SlowMode, TheWaitIsWholeSecondsRoundedUp) {
    // A just-made post of a 60 s channel waits 60, not 61; the last part of a second still counts 1.
    const std::pair<std::int64_t, std::int64_t> kCases[] = {
        {60'000, 60}, {59'999, 60}, {59'001, 60}, {59'000, 59}, {57'500, 58}, {1'000, 1}, {1, 1}, {0, 1},
    };
    for (const auto& [left, seconds] : kCases)
        EXPECT_EQ(waitSeconds(1'000'000 + left, 1'000'000), seconds) << left;
    EXPECT_EQ(waitText(58), "Slow mode: wait 58s before sending again");
}

}  // namespace slow_mode_test
}  // namespace tarvex::slow_mode
