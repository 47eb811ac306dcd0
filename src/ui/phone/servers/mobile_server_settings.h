#pragma once
// The phone's server settings page, opened from a server's action sheet: the server's
// administration panel (the tabs the user's permissions allow, the same views the desktop shows)
// full screen on the phone shell's page stack, its close control taking the page away.

#include <QString>

class QWidget;

namespace tarvex {

class AppState;
class MobileShell;

// The name of the page's route on the phone shell's stack.
inline constexpr char kMobileServerSettingsRouteName[] = "mobile-server-settings";

// Pushes the page of `serverId`; returns it (null without a phone shell's stack to push on).
QWidget* openMobileServerSettings(MobileShell& shell, AppState& state, const QString& serverId);

}  // namespace tarvex
