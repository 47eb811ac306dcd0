#pragma once
// The menu every place that shows a person opens on a secondary click: profile, mention,
// message, the conversation's own entries on direct-conversation tiles, nickname, verification,
// blocking, reporting, removing the friendship and copying the id. The route's conversation
// names where it opened: a direct conversation for friend chips and conversation tiles, a
// server for member lists and message authors.

#include <QList>
#include <QPoint>
#include <QString>
#include <functional>
#include <optional>

#include "ui/components/tarvex_menu_entry.h"

class QWidget;

namespace tarvex {

class AppState;
class ScreenRegistry;
class ShellNavigator;

enum class UserMenuSurface { generic, dmTile, voice };

struct UserMenuArgs {
    QString peerId;
    UserMenuSurface surface = UserMenuSurface::generic;
    std::optional<QString> serverId;
    // The person's nickname in that server, when the opener knows it.
    QString nickname;
    // Where the menu opened, in the window's coordinates.
    QPoint at;
};

// The entries for the current state; actions run against `context` (toasts, dialogs).
QList<TarvexMenuEntry> userMenuEntries(AppState& state, ShellNavigator& navigator, QWidget* context,
                                       const UserMenuArgs& args);

// The voice surface's first row: the member's playback volume, 0 to 200 %.
QWidget* peerVolumeRow(AppState& state, const QString& routablePeerId);

void registerUserMenu(ScreenRegistry& registry);

}  // namespace tarvex
