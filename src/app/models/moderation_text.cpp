#include "app/models/moderation_text.h"

#include <algorithm>

namespace tarvex {

QString formatMuteRemaining(std::chrono::milliseconds remaining) {
    using namespace std::chrono;
    const qint64 total = std::max<qint64>(0, duration_cast<seconds>(remaining).count());
    const qint64 days = total / 86400;
    const qint64 hours = total / 3600;
    const qint64 minutes = total / 60;
    if (days > 0) return QStringLiteral("%1d %2h").arg(days).arg(hours % 24);
    if (hours > 0) return QStringLiteral("%1h %2m").arg(hours).arg(minutes % 60);
    if (minutes > 0) return QStringLiteral("%1m").arg(minutes);
    return QStringLiteral("%1s").arg(total);
}

std::optional<QString> muteBannerText(const std::optional<MuteRecord>& mute, const QDateTime& now) {
    if (!mute) return std::nullopt;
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
    if (seconds >= 3600) return QStringLiteral("%1h").arg(seconds / 3600);
    return QStringLiteral("%1m").arg(seconds / 60);
}

std::optional<QDateTime> slowModeReadyAtFrom(const std::vector<ChannelChatMessage>& messages,
                                             int intervalSecs, const QDateTime& now) {
    if (intervalSecs <= 0) return std::nullopt;
    const ChannelChatMessage* latest = nullptr;
    for (const ChannelChatMessage& message : messages) {
        if (!message.isOwn || !message.timestamp.isValid()) continue;
        if (!latest || message.timestamp > latest->timestamp) latest = &message;
    }
    if (!latest) return std::nullopt;
    const QDateTime readyAt = latest->timestamp.addSecs(intervalSecs);
    if (readyAt > now) return readyAt;
    return std::nullopt;
}

std::optional<QDateTime> slowModeReadyAtFrom(const std::vector<ChannelChatMessage>& messages,
                                             int intervalSecs) {
    return slowModeReadyAtFrom(messages, intervalSecs, QDateTime::currentDateTime());
}

}  // namespace tarvex
