#pragma once
// The texts and times of moderation: how long a mute has left, the muted composer's banner, slow
// mode labels and when the user may post again under slow mode. The overloads without `now` read
// the current local time.

#include <QDateTime>
#include <QList>
#include <QString>
#include <chrono>
#include <optional>
#include <vector>

#include "app/models/channel_chat_message.h"
#include "app/models/mute_record.h"

namespace tarvex {

// "2d 5h", "3h 0m", "4m", "59s"; each unit truncated. A negative duration reads as "0s".
QString formatMuteRemaining(std::chrono::milliseconds remaining);

// None when there is no mute or a timed mute has already ended; a mute ending exactly now still
// shows "0s left".
std::optional<QString> muteBannerText(const std::optional<MuteRecord>& mute, const QDateTime& now);
std::optional<QString> muteBannerText(const std::optional<MuteRecord>& mute);

// "Off", "45s", "5m", "2h"; each unit truncated.
QString slowModeDurationLabel(int seconds);

// When the user, holding `role`, may post in a channel again under slow mode: the rule the core
// checks every post with (`tarvex/slow_mode.h`), the latest own message of the channel taken as
// the last post. None when they may post now (slow mode off, an exempt role, no own message, or
// the interval has passed).
std::optional<QDateTime> slowModeReadyAt(const QString& role, int intervalSecs,
                                         const std::vector<ChannelChatMessage>& messages,
                                         const QDateTime& now);
std::optional<QDateTime> slowModeReadyAt(const QString& role, int intervalSecs,
                                         const std::vector<ChannelChatMessage>& messages);

// The whole seconds left until `readyAt`, rounded up, at least 1, as the core counts them; and the
// refusal that says so, in the core's words.
qint64 slowModeWaitSeconds(const QDateTime& readyAt, const QDateTime& now);
QString slowModeWaitText(const QDateTime& readyAt, const QDateTime& now);

// A report category's label: "Spam", "Harassment", "Illegal content", "Impersonation"; another
// text as it is.
QString reportCategoryLabel(const QString& category);

}  // namespace tarvex
