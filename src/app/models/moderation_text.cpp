/*
 * Turns mutes, slow mode and report categories into short English texts and ready times. Clock
 * times are reduced to milliseconds since the epoch before they are compared, so the time zone of
 * a QDateTime has no effect on the result. The slow mode functions pick out the user's latest post
 * here and leave the rule and the refusal's wording to `slow_mode`. The overloads without `now`
 * only read the clock and pass it on.
 */
#include "app/models/moderation_text.h"

#include <algorithm>
#include <cstdint>
#include <string_view>

#include "tarvex/slow_mode.h"

namespace tarvex {

QString formatMuteRemaining(std::chrono::milliseconds remaining) {
    using namespace std::chrono;
    // The cast drops part seconds, so 59999 ms reads "59s".
    const qint64 total = std::max<qint64>(0, duration_cast<seconds>(remaining).count());
    const qint64 days = total / 86400;
    // Hours and minutes are totals, not remainders, hence the modulo below: 190800 s is 2 days and
    // 53 hours, and 53 % 24 gives "2d 5h".
    const qint64 hours = total / 3600;
    const qint64 minutes = total / 60;
    if (days > 0) return QStringLiteral("%1d %2h").arg(days).arg(hours % 24);
    if (hours > 0) return QStringLiteral("%1h %2m").arg(hours).arg(minutes % 60);
    if (minutes > 0) return QStringLiteral("%1m").arg(minutes);
    return QStringLiteral("%1s").arg(total);
}

std::optional<QString> muteBannerText(const std::optional<MuteRecord>& mute, const QDateTime& now) {
    if (!mute) return std::nullopt;
    // Must come before the end time is looked at: a permanent mute does not use it, and its
    // default of 0 would pass for a mute long over.
    if (mute->permanent) return QStringLiteral("You are muted on this server");
    const qint64 nowMs = now.toMSecsSinceEpoch();
    // Compared before subtracting: an end time far in the past must not overflow the difference.
    if (mute->endsAtMs < nowMs) return std::nullopt;
    const std::chrono::milliseconds remaining(mute->endsAtMs - nowMs);
    return QStringLiteral("You are muted on this server: ") + formatMuteRemaining(remaining) +
           QStringLiteral(" left");
}

std::optional<QString> muteBannerText(const std::optional<MuteRecord>& mute) {
    return muteBannerText(mute, QDateTime::currentDateTime());
}

QString slowModeDurationLabel(int seconds) {
    if (seconds < 1) return QStringLiteral("Off");
    if (seconds < 60) return QStringLiteral("%1s").arg(seconds);
    // Truncation hides the rest of a mixed interval: 5400 gives "1h" and 90 gives "1m".
    if (seconds >= 3600) return QStringLiteral("%1h").arg(seconds / 3600);
    return QStringLiteral("%1m").arg(seconds / 60);
}

std::optional<QDateTime> slowModeReadyAt(const QString& role, int intervalSecs,
                                         const std::vector<ChannelChatMessage>& messages,
                                         const QDateTime& now) {
    // Also keeps a negative interval from wrapping to a huge one in the unsigned cast below.
    if (intervalSecs <= 0) return std::nullopt;
    std::optional<std::int64_t> lastPostMs;
    for (const ChannelChatMessage& message : messages) {
        if (!message.isOwn || !message.timestamp.isValid()) continue;
        const std::int64_t at = message.timestamp.toMSecsSinceEpoch();
        // Keeps the largest time, so the messages may come in any order. It stays empty when no
        // own message has a valid timestamp.
        if (!lastPostMs || at > *lastPostMs) lastPostMs = at;
    }
    // Borrows the UTF-16 units of `role` without copying them, so the view holds only while `role`
    // lives unchanged.
    const std::u16string_view roleName(reinterpret_cast<const char16_t*>(role.utf16()),
                                       static_cast<std::size_t>(role.size()));
    const auto ready = slow_mode::readyAt(roleName, static_cast<std::uint32_t>(intervalSecs), lastPostMs,
                                          now.toMSecsSinceEpoch());
    if (!ready) return std::nullopt;
    return QDateTime::fromMSecsSinceEpoch(*ready);
}

std::optional<QDateTime> slowModeReadyAt(const QString& role, int intervalSecs,
                                         const std::vector<ChannelChatMessage>& messages) {
    return slowModeReadyAt(role, intervalSecs, messages, QDateTime::currentDateTime());
}

qint64 slowModeWaitSeconds(const QDateTime& readyAt, const QDateTime& now) {
    return slow_mode::waitSeconds(readyAt.toMSecsSinceEpoch(), now.toMSecsSinceEpoch());
}

QString slowModeWaitText(const QDateTime& readyAt, const QDateTime& now) {
    return QString::fromStdString(slow_mode::waitText(slowModeWaitSeconds(readyAt, now)));
}

QString reportCategoryLabel(const QString& category) {
    if (category == QLatin1String("spam")) return QStringLiteral("Spam");
    if (category == QLatin1String("harassment")) return QStringLiteral("Harassment");
    if (category == QLatin1String("illegal_content")) return QStringLiteral("Illegal content");
    if (category == QLatin1String("impersonation")) return QStringLiteral("Impersonation");
    return category;
}

}  // namespace tarvex
