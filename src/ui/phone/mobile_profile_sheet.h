#pragma once
// A person's profile as a phone sheet: the desktop's profile card body in its full density (the
// same holders and actions: message or the friend button, nickname, verification, block, report,
// the peer id; the user's own profile offers its editing), in a sheet of at most 90 % of the
// window's height that scrolls when taller. An action that opens something else closes it.
// Opened through the registry (`RouteKind::phoneProfile`).

#include <QString>
#include <optional>

class QWidget;

namespace tarvex {

class AppState;
class PhoneSheet;
class ScreenRegistry;
class ShellNavigator;

// `role` and `serverId` are the server's, when the sheet is opened from one of its members.
PhoneSheet* showMobileProfileSheet(QWidget* context, AppState& state, ShellNavigator& navigator,
                                   const QString& peerId, const QString& role = {},
                                   std::optional<QString> serverId = std::nullopt);
void registerMobileProfileSheet(ScreenRegistry& registry);

}  // namespace tarvex
