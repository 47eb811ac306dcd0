#pragma once
// Whether the tray shows its "unread" icon: a direct conversation with unread messages whose
// notifications are on, or a channel with unread messages that is not muted (its own level or its
// server's is "nothing"). Muted conversations keep their counts for the sidebar but do not light
// the tray.

namespace tarvex {

struct NotificationSettingsState;
struct UnreadState;

bool trayUnread(const UnreadState& unread, const NotificationSettingsState& levels);
// The unread messages that light the tray, counted: those of the direct conversations whose
// notifications are on and of the channels that are not muted.
int trayUnreadCount(const UnreadState& unread, const NotificationSettingsState& levels);
// The direct-messages badge (Home button, its menu): unread messages of the direct conversations
// whose notifications are on.
int dmUnreadBadge(const UnreadState& unread, const NotificationSettingsState& levels);

}  // namespace tarvex
