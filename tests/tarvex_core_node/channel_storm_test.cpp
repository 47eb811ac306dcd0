// Many members of one server sending channel messages all at once, each from a thread of its own:
// every member ends with every message exactly once, in the same order as every other member, and
// reports each message to the application once, each sender's in the order sent (across the
// restarts of those that crashed), also when some members crash in the middle and start again, and
// when loopback loses a tenth of the UDP packets (inside a network namespace of the test's own). At
// 24 members and more the members pass messages on, so each sender's messages reach a member by
// several ways at once.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <map>
#include <optional>
#include <set>

#include "channel_storm.h"
#include "private_loopback.h"

namespace tarvex::testing {
namespace channel_storm_test {

constexpr std::size_t kMessagesEach = 8;
// To prove delivery, not to time it.
constexpr int kConvergeMs = 150000;

struct Case {
    const char* name;
    std::size_t members;
    std::vector<std::size_t> crashing;
    int udpLossPercent;
};

void PrintTo(const Case& c, std::ostream* out) {
    *out << c.name;
}

const Case kCases[] = {
    {"Plain", 24, {}, 0},
    {"ThreeMembersCrashAndStartAgain", 24, {5, 12, 19}, 0},
    {"TenthOfUdpPacketsLost", 24, {}, 10},
    {"FiftyMembersThreeCrashWhileATenthOfUdpPacketsIsLost", 50, {12, 25, 37}, 10},
};

// Empty when `ids` holds each of `sent` once and nothing else; otherwise what is wrong.
std::string wrongIds(const std::vector<std::string>& ids, const std::set<std::string>& sent) {
    std::map<std::string, int> seen;
    for (const auto& id : ids) ++seen[id];
    std::string out;
    std::size_t missing = 0;
    for (const auto& id : sent)
        if (!seen.contains(id) && ++missing <= 5) out += " missing " + id;
    if (missing > 5) out += " (" + std::to_string(missing) + " missing in all)";
    for (const auto& [id, n] : seen) {
        if (n > 1) out += " " + id + " " + std::to_string(n) + " times";
        if (!sent.contains(id)) out += " unexpected " + id;
    }
    return out;
}

struct Held {
    std::vector<std::string> ids;  // in the store's order
    std::map<std::string, std::int64_t> times;
};

Held heldAt(Installation& member, const SharedChannel& channel) {
    Held held;
    for (const auto& m :
         member.call<wire::ops::LoadChannelMessages>({channel.serverId, channel.channelId, 1u << 20})) {
        const std::string id = m.messageId ? std::string(m.messageId->view()) : "(no id)";
        held.ids.push_back(id);
        held.times[id] = m.timestamp;
    }
    return held;
}

// Where `held` first differs from `reference`, with the two messages' times; empty when it does not.
std::string firstDifference(const Held& held, const Held& reference) {
    const auto [a, b] =
        std::mismatch(held.ids.begin(), held.ids.end(), reference.ids.begin(), reference.ids.end());
    if (a == held.ids.end() && b == reference.ids.end()) return "";
    const auto describe = [](const Held& h, std::vector<std::string>::const_iterator at) {
        return at == h.ids.end() ? std::string("(end)")
                                 : *at + " (time " + std::to_string(h.times.at(*at)) + ")";
    };
    return "from position " + std::to_string(a - held.ids.begin()) + ": " + describe(held, a) +
           " where member 0 has " + describe(reference, b);
}

class ChannelStorm : public ::testing::TestWithParam<Case> {};

TEST_P(ChannelStorm, EveryMemberHoldsEveryMessageOnceInTheSameOrder) {
    const auto& c = GetParam();
    std::optional<PrivateLoopback> network;
    if (c.udpLossPercent > 0) {
        network.emplace();
        if (!network->entered()) GTEST_SKIP() << "no network namespace of its own: " << network->failure();
    }
    QTemporaryDir root;
    const auto members = c.members;
    CrowdedChannel crowd(root.path().toStdString(), members);
    if (network && !network->dropUdp(c.udpLossPercent)) GTEST_SKIP() << network->failure();

    const auto outcome = runChannelStorm(
        crowd, {.messagesEach = kMessagesEach, .crashing = c.crashing, .timeoutMs = kConvergeMs});
    if (network) network->stopDroppingUdp();
    ASSERT_EQ(outcome.failure, "");
    EXPECT_TRUE(outcome.converged) << outcome.delivered << " of " << outcome.expected << " deliveries after "
                                   << outcome.seconds << " s";

    const std::set<std::string> sent(outcome.sent.begin(), outcome.sent.end());
    ASSERT_EQ(sent.size(), members * kMessagesEach);
    const auto first = heldAt(crowd.member(0), crowd.channel());
    EXPECT_EQ(wrongIds(first.ids, sent), "") << "at member 0";
    for (std::size_t m = 1; m < members; ++m) {
        const auto held = heldAt(crowd.member(m), crowd.channel());
        EXPECT_EQ(wrongIds(held.ids, sent), "") << "at member " << m;
        EXPECT_EQ(firstDifference(held, first), "") << "the order at member " << m;
    }

    // What the application was told: each message once, each sender's in the order sent. A member
    // that crashed may have stored a message in the run that ended without reporting it; every
    // other member reported everything.
    EXPECT_EQ(outcome.reportedTwice, 0u);
    EXPECT_EQ(outcome.reportedOutOfOrder, 0u);
    for (std::size_t m = 0; m < members; ++m)
        EXPECT_EQ(outcome.reportFaults[m], "") << "the reports of member " << m;
    if (c.crashing.empty()) {
        EXPECT_EQ(outcome.unreported, 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(, ChannelStorm, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace channel_storm_test
}  // namespace tarvex::testing
