#pragma once
// The dialogs a refused server join opens: the Twitch-gated join (requirements, linking the
// account by device code, the proof and the second join), the sensitive-content confirmation and
// the join-rejected notice; and the Twitch device-code sign-in dialog on its own.

#include <QString>
#include <functional>

#include "app/providers/servers/join_rejection.h"

class QWidget;

namespace tarvex {

class EventStreamNotifier;
class TarvexDialogRoute;

enum class TwitchJoinStep { requirements, connect, verifying, success, failed };

TarvexDialogRoute* showTwitchJoinDialog(QWidget* context, const TwitchJoinRequest& request);
// Hands a join's outcome to the open Twitch join dialog; false when none is open.
bool handleTwitchJoinResult(bool success, const QString& error);
TarvexDialogRoute* showNsfwConfirmDialog(QWidget* context, const QString& serverName,
                                         std::function<void()> join);
TarvexDialogRoute* showJoinRejectedDialog(QWidget* context, const QString& message, const QString& title);
// Links the Twitch account; `onConnected` runs once the core holds the token.
TarvexDialogRoute* showTwitchDeviceCodeDialog(QWidget* context, std::function<void()> onConnected);

// Lets the event hub open these dialogs over `window` while it exists.
void connectJoinDialogs(EventStreamNotifier& hub, QWidget* window);

}  // namespace tarvex
