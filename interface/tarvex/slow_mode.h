#pragma once
// Slow mode: a channel's interval between two posts of one member. The owner, the admins and the
// moderators are not held to it; everyone else posts again only once the interval has passed
// since their last post in that channel. The core checks it for every post it sends or takes (by
// the post's own time), and the composer shows the same wait before Send, so both say the same.

#include <cstdint>
#include <optional>
#include <string_view>

namespace tarvex::slow_mode {

// Whether a member of this role posts without waiting: the role names of the servers' state
// ("owner", "admin", "moderator", "member"), as UTF-8 or as UTF-16 (the application's strings).
constexpr bool exempt(std::string_view role) {
    return role == "owner" || role == "admin" || role == "moderator";
}

constexpr bool exempt(std::u16string_view role) {
    return role == u"owner" || role == u"admin" || role == u"moderator";
}

// When the member may post again, in milliseconds since the epoch; absent when they may post at
// `nowMs` (no interval, an exempt role, no earlier post, or the interval has passed).
// `lastPostMs` is the time of the member's last post in the channel.
template <typename Role>
constexpr std::optional<std::int64_t> readyAt(const Role& role, std::uint32_t intervalSecs,
                                              std::optional<std::int64_t> lastPostMs, std::int64_t nowMs) {
    if (intervalSecs == 0 || !lastPostMs || exempt(role)) return std::nullopt;
    const std::int64_t at = *lastPostMs + static_cast<std::int64_t>(intervalSecs) * 1000;
    if (at > nowMs) return at;
    return std::nullopt;
}

// Whether the member may post at `nowMs`.
template <typename Role>
constexpr bool mayPost(const Role& role, std::uint32_t intervalSecs, std::optional<std::int64_t> lastPostMs,
                       std::int64_t nowMs) {
    return !readyAt(role, intervalSecs, lastPostMs, nowMs);
}

}  // namespace tarvex::slow_mode
