#pragma once
// The phone's server settings page, opened from a server's action sheet: the page of the server's
// own settings (`MobileServerSettingsPage`) in the phone's page frame on the shell's page stack,
// and the server's administration pages it opens (members, roles, labels, emotes,
// storage), each in the same frame with Back.

#include <QString>

class QWidget;

namespace tarvex {

class AppState;
class MobileNavigator;
class MobileShell;
class ShellNavigator;

// The name of the page's route on the phone shell's stack.
inline constexpr char kMobileServerSettingsRouteName[] = "mobile-server-settings";

// Pushes the page of `serverId`; returns it (null without a phone shell's stack to push on).
QWidget* openMobileServerSettings(MobileShell& shell, AppState& state, const QString& serverId);

// Pushes one of the server's administration pages by key ("members", "roles", "labels",
// "emotes", "storage", "twitch"), named "mobile-server-<key>"; returns it. The members page opens
// profiles through `people`.
QWidget* openMobileServerPage(MobileNavigator& pages, AppState& state, const QString& serverId,
                              const QString& key, ShellNavigator* people = nullptr);

}  // namespace tarvex
