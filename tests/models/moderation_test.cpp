/*
 * Checks the rules and texts of moderation: who may manage which role, how mutes and slow mode are
 * worded, and when a member may post again. Functions that depend on the time take it as an
 * argument, so the tests pass a fixed moment and compare exact results. Roles travel as plain
 * texts, and durations are cut down to whole units, never rounded up.
 */
#include <gtest/gtest.h>

#include "app/models/moderation_text.h"
#include "app/models/role_hierarchy.h"
#include "qstring_printer.h"

namespace tarvex {
namespace moderation_test {

using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(RoleHierarchy, WhoManagesWhom) {
    struct Case {
        const char* actor;
        const char* target;
        bool allowed;
    };
    // Owners manage everyone, other owners included, while admins manage only those below them. An
    // unknown role such as "custom" can be managed by an admin but manages nobody itself.
    const Case kCases[] = {
        {"owner", "owner", true},       {"owner", "admin", true},    {"owner", "guest", true},
        {"admin", "admin", false},      {"admin", "owner", false},   {"admin", "moderator", true},
        {"admin", "member", true},      {"admin", "custom", true},   {"moderator", "member", false},
        {"moderator", "custom", false}, {"member", "member", false}, {"custom", "member", false},
        {"Owner", "member", false},  // roles are the core's exact texts
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(canManageRole(c.actor, c.target), c.allowed) << c.actor << " over " << c.target;
    }
}

TEST(RoleHierarchy, AssignableRolesAreFreshLists) {
    EXPECT_EQ(assignableRoles("owner"), (QStringList{"admin", "moderator", "member"}));
    EXPECT_EQ(assignableRoles("admin"), (QStringList{"moderator", "member"}));
    EXPECT_TRUE(assignableRoles("moderator").isEmpty());
    EXPECT_TRUE(assignableRoles("member").isEmpty());
    // Changing the returned list must not reach the next caller's, so a fresh request still has
    // all three roles.
    QStringList mine = assignableRoles("owner");
    mine.removeFirst();
    EXPECT_EQ(assignableRoles("owner").size(), 3);
}

TEST(ModerationText, MuteRemaining) {
    struct Case {
        milliseconds remaining;
        const char* text;
    };
    // From an hour up two units are shown, below that only one. For example 90,061 s is 1 day, 1
    // hour and 61 s, and the rest is dropped: "1d 1h". Negative time reads as zero.
    const Case kCases[] = {
        {seconds(0), "0s"},
        {milliseconds(999), "0s"},
        {seconds(59), "59s"},
        {seconds(60), "1m"},
        {seconds(3599), "59m"},
        {seconds(3600), "1h 0m"},
        {seconds(3 * 3600 + 59 * 60 + 59), "3h 59m"},
        {seconds(90'061), "1d 1h"},
        {seconds(2 * 86400 + 5 * 3600), "2d 5h"},
        {seconds(400 * 86400 + 23 * 3600), "400d 23h"},
        {seconds(-5), "0s"},
    };
    for (const Case& c : kCases) {
        EXPECT_EQ(formatMuteRemaining(c.remaining), c.text) << c.remaining.count();
    }
}

TEST(ModerationText, MuteBanner) {
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000);
    const qint64 nowMs = now.toMSecsSinceEpoch();
    EXPECT_FALSE(muteBannerText(std::nullopt, now));
    EXPECT_EQ(muteBannerText(MuteRecord{.peerId = "p", .endsAtMs = 0, .permanent = true}, now),
              "You are muted on this server");
    // A mute ending at this very millisecond still shows, with 0s left; one that ended a
    // millisecond earlier, below, gives no banner.
    EXPECT_EQ(muteBannerText(MuteRecord{.peerId = "p", .endsAtMs = nowMs}, now),
              "You are muted on this server: 0s left");
    EXPECT_EQ(muteBannerText(MuteRecord{.peerId = "p", .endsAtMs = nowMs + 2 * 3600 * 1000 + 61'000}, now),
              "You are muted on this server: 2h 1m left");
    EXPECT_FALSE(muteBannerText(MuteRecord{.peerId = "p", .endsAtMs = nowMs - 1}, now));
    // The end time comes from the core unchecked; an absurd one must not overflow.
    EXPECT_FALSE(
        muteBannerText(MuteRecord{.peerId = "p", .endsAtMs = std::numeric_limits<qint64>::min()}, now));
    EXPECT_TRUE(
        muteBannerText(MuteRecord{.peerId = "p", .endsAtMs = std::numeric_limits<qint64>::max()}, now));
}

TEST(ModerationText, SlowModeLabel) {
    struct Case {
        int seconds;
        const char* text;
    };
    // Only the largest whole unit is shown: 90 s reads "1m" and 5400 s, an hour and a half, reads
    // "1h". Zero and below mean off.
    const Case kCases[] = {{-1, "Off"}, {0, "Off"},    {1, "1s"},    {59, "59s"},  {60, "1m"},
                           {90, "1m"},  {3599, "59m"}, {3600, "1h"}, {5400, "1h"}, {21600, "6h"}};
    for (const Case& c : kCases) {
        EXPECT_EQ(slowModeDurationLabel(c.seconds), c.text) << c.seconds;
    }
}

class SlowModeReadyAt : public ::testing::Test {
  protected:
    // Builds a message sent the given number of seconds before the fixed now, with a fresh id each
    // time.
    ChannelChatMessage message(bool own, int secondsAgo) {
        return ChannelChatMessage{.peerId = own ? "me" : "them",
                                  .text = "x",
                                  .isOwn = own,
                                  .timestamp = now.addSecs(-secondsAgo),
                                  .messageId = QString::number(++_next)};
    }
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(1'700'000'000'000);

  private:
    int _next = 0;
};

TEST_F(SlowModeReadyAt, CountsFromTheLatestOwnMessage) {
    // Out of order on purpose: a late-arriving older message must not hide the newest one.
    const std::vector<ChannelChatMessage> messages = {message(true, 25), message(true, 10), message(false, 1),
                                                      message(true, 40)};
    // The newest own message is 10 s old, so 30 - 10 = 20 s remain. Taking the first in the list,
    // 25 s old, would give 5, and counting the other member's would give 29.
    EXPECT_EQ(slowModeReadyAt("member", 30, messages, now), now.addSecs(20));
}

TEST_F(SlowModeReadyAt, NoneWhenNothingBlocksPosting) {
    // The own message is past the 30 s interval, and the other member's recent one must not count.
    const std::vector<ChannelChatMessage> old = {message(true, 31), message(false, 1)};
    EXPECT_FALSE(slowModeReadyAt("member", 30, old, now));
    EXPECT_FALSE(slowModeReadyAt("member", 30, {message(true, 30)}, now));  // ready exactly now
    EXPECT_FALSE(slowModeReadyAt("member", 30, {message(false, 1)}, now));
    EXPECT_FALSE(slowModeReadyAt("member", 30, {}, now));
    EXPECT_FALSE(slowModeReadyAt("member", 0, {message(true, 1)}, now));
    EXPECT_FALSE(slowModeReadyAt("member", -5, {message(true, 1)}, now));
}

}  // namespace moderation_test
}  // namespace tarvex
