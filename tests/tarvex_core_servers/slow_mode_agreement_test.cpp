// The composer's slow-mode wait and the core's post check say the same for every role, interval
// and moment: the composer refuses a send exactly when the core would refuse the post, and both
// name the same wait.

#include <gtest/gtest.h>

#include <QDateTime>
#include <optional>
#include <string>

#include "app/models/moderation_text.h"
#include "servers/channel_access.h"
#include "servers/server_state.h"

namespace tarvex {
namespace slow_mode_agreement_test {

using corelib::ServerChannel;
using corelib::ServerMember;
using corelib::ServerState;
namespace channel_access = corelib::channel_access;

// Both sides get their times as offsets from this fixed moment in epoch milliseconds, so no row
// depends on the wall clock.
constexpr std::int64_t kLastPost = 1'700'000'000'000;

// Builds server s1 with one channel and a member "poster" in the given role. Exactly one of the
// two members is the owner in state.owner: the poster when the role is "owner", otherwise
// "someone-else".
ServerState serverWith(const std::string& role, std::uint32_t slowModeSecs) {
    ServerState state;
    state.serverId = "s1";
    state.owner = role == "owner" ? "poster" : "someone-else";
    state.members["someone-else"] = ServerMember{.role = "owner"};
    state.members["poster"] = ServerMember{.role = role};
    // These three tiers may all send, so a refusal cannot come from a missing permission and has
    // to come from slow mode.
    for (const char* tier : {"admin", "moderator", "member"})
        state.rolePermissions[tier] = corelib::permission::kSendMessages | corelib::permission::kReadMessages;
    ServerChannel channel;
    channel.slowModeSecs = slowModeSecs;
    state.channels["c1"] = channel;
    return state;
}

TEST(SlowModeAgreement, TheComposerWaitsExactlyWhenTheCoreRefuses) {
    struct Row {
        const char* role;
        std::uint32_t intervalSecs;
        bool postedBefore;
        std::int64_t afterMs;  // the new post's time after the last one
    };
    // The rows sit on the edges of the interval: for 30 s, 29'999 is the last millisecond before
    // the wait ends and 30'000 is its end; for 1 s it is 999 and 1'000. An interval of 0 and a
    // first post cover the cases with nothing to wait for.
    const Row rows[] = {
        {"owner", 30, true, 1'000},       {"admin", 30, true, 1'000},   {"moderator", 30, true, 0},
        {"moderator", 3600, true, 5'000}, {"member", 30, true, 1'000},  {"member", 30, true, 29'999},
        {"member", 30, true, 30'000},     {"member", 30, true, 90'000}, {"member", 0, true, 1},
        {"member", 30, false, 0},         {"member", 1, true, 999},     {"member", 1, true, 1'000},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(std::string(row.role) + " interval " + std::to_string(row.intervalSecs) + " at +" +
                     std::to_string(row.afterMs) + (row.postedBefore ? "" : " (first post)"));
        // Noted posts are kept outside ServerState, and the rows share the same server, channel
        // and poster. Without this reset a "first post" row would see the post of the row before
        // it.
        channel_access::forgetPosts();
        const ServerState state = serverWith(row.role, row.intervalSecs);
        if (row.postedBefore) channel_access::notePost("s1", "c1", "poster", kLastPost);
        const std::int64_t at = kLastPost + row.afterMs;
        const std::optional<std::string> refused =
            channel_access::postRefusal(state, "c1", "poster", channel_access::Post::text, at, at);

        // The composer works from its own messages where the core works from notePost, so both
        // must carry the same time. For a first post the list stays empty.
        std::vector<ChannelChatMessage> own;
        if (row.postedBefore)
            own.push_back({.peerId = "poster",
                           .text = "x",
                           .isOwn = true,
                           .timestamp = QDateTime::fromMSecsSinceEpoch(kLastPost),
                           .messageId = "m1"});
        const std::optional<QDateTime> waits = slowModeReadyAt(
            QString::fromLatin1(row.role), int(row.intervalSecs), own, QDateTime::fromMSecsSinceEpoch(at));
        EXPECT_EQ(refused.has_value(), waits.has_value()) << refused.value_or("(sent)");
        if (waits) {
            // The wait runs from the last post, not from the attempt: a 30 s interval ends at
            // kLastPost + 30'000 whether the attempt comes at +1'000 or at +29'999.
            EXPECT_EQ(waits->toMSecsSinceEpoch(), kLastPost + std::int64_t(row.intervalSecs) * 1000);
            // The composer's refusal and the core's name the same wait in the same words.
            EXPECT_EQ(refused.value_or(""),
                      slowModeWaitText(*waits, QDateTime::fromMSecsSinceEpoch(at)).toStdString());
        }
    }
    // Leaves no noted post behind for other tests in the same process.
    channel_access::forgetPosts();
}

}  // namespace slow_mode_agreement_test
}  // namespace tarvex
