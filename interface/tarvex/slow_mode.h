#pragma once
// Slow mode: a channel's interval between two posts of one member. The owner, the admins and the
// moderators are not held to it; everyone else posts again only once the interval has passed
// since their last post in that channel. The interval is measured by the clock of whoever judges:
// the moment a post arrives there (the sender's own posts when they are made), never the date the
// sender wrote on it, and a post dated further than `kMaxDateSkewMs` from its arrival is refused
// where slow mode holds. The core checks it for every post it sends or takes, and the composer
// shows the same wait before Send, so both say the same: the own post counts from the time the
// core gave it, and the wait is counted and worded by `waitSeconds` and `waitText` on both sides.

#include <cstdint>
#include <optional>
#include <string>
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

// How far a post's own date may lie from the moment it arrives, either way, where slow mode holds.
inline constexpr std::int64_t kMaxDateSkewMs = 5 * 60 * 1000;

// Whether a post dated `postMs` that arrives at `arrivalMs` may be taken under slow mode.
constexpr bool dateFits(std::int64_t postMs, std::int64_t arrivalMs) {
    return postMs <= arrivalMs + kMaxDateSkewMs && postMs >= arrivalMs - kMaxDateSkewMs;
}

// When the member may post again, in milliseconds since the epoch; absent when they may post at
// `nowMs` (no interval, an exempt role, no earlier post, or the interval has passed).
// `lastPostMs` is when the member's last post in the channel arrived (was made, for the own).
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

// The wait until `readyAtMs` in whole seconds, rounded up (a wait of 60 s reads 60 until a
// second of it has passed), at least 1: the composer's countdown, its refusal and the core's.
constexpr std::int64_t waitSeconds(std::int64_t readyAtMs, std::int64_t nowMs) {
    const std::int64_t left = readyAtMs - nowMs;
    return left <= 1000 ? 1 : (left + 999) / 1000;
}

// What a refused post tells the user.
inline std::string waitText(std::int64_t seconds) {
    return "Slow mode: wait " + std::to_string(seconds) + "s before sending again";
}

}  // namespace tarvex::slow_mode
