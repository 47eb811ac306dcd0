/*
 * Adds up unread counts, leaving out muted conversations, so that the tray's icon and number and
 * the direct-messages badge follow one rule.
 */
#include "app/providers/chat/tray_unread.h"

#include "app/providers/events/notification_settings_notifier.h"
#include "app/providers/chat/unread_notifier.h"

namespace tarvex {

int dmUnreadBadge(const UnreadState& unread, const NotificationSettingsState& levels) {
    int badge = 0;
    for (const auto& [peerId, count] : unread.dmUnreadCounts)
        if (count > 0 && levels.isDmEnabled(peerId)) badge += count;
    return badge;
}

int trayUnreadCount(const UnreadState& unread, const NotificationSettingsState& levels) {
    int total = dmUnreadBadge(unread, levels);
    for (const auto& [key, count] : unread.channelUnreadCounts) {
        // The key is server id ":" channel id; a server id holds no colon, a channel id may.
        const qsizetype colon = key.indexOf(':');
        // No colon (-1) or an empty server id (0) cannot be split into a pair and is skipped. With
        // "s1:a:b" the first colon is at 2, giving server "s1" and channel "a:b".
        if (count <= 0 || colon <= 0) continue;
        if (levels.effectiveChannelLevel(key.left(colon), key.mid(colon + 1)) != NotificationLevel::nothing)
            total += count;
    }
    return total;
}

bool trayUnread(const UnreadState& unread, const NotificationSettingsState& levels) {
    return trayUnreadCount(unread, levels) > 0;
}

}  // namespace tarvex
