#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace tarvex {

class AppState;
class ScreenRegistry;
class ShellNavigator;
class TarvexDialogRoute;

// The screens through which people find each other before the full server screens: inviting
// people to a server, creating a channel, and the recovery phrase shown again.
void registerConnectScreens(ScreenRegistry& registry);

// A new text or voice channel in the server, named by the user; `onCreated` gets the new id.
TarvexDialogRoute* showCreateChannelDialog(QWidget* over, AppState& state, ShellNavigator& navigator,
                                           const QString& serverId, std::function<void(QString)> onCreated);

}  // namespace tarvex
