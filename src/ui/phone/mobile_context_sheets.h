#pragma once
// The sheets a long press on a row of the chats tab opens: for a direct conversation (mute,
// export its archive, hide it from the archive, copy the peer id) and for a server (its
// settings, a new channel, an invite, copy its id, leave or delete). Both follow their holders
// while open.

#include <QString>
#include <functional>

class QWidget;

namespace tarvex {

class AppState;
class PhoneSheet;
class ShellNavigator;

PhoneSheet* showDmContextSheet(QWidget* context, AppState& state, const QString& peerId, const QString& name);
// `onSettings` opens the server's settings page; the sheet is closed by then.
PhoneSheet* showServerContextSheet(QWidget* context, AppState& state, ShellNavigator& navigator,
                                   const QString& serverId, const QString& name,
                                   std::function<void()> onSettings);

}  // namespace tarvex
