#pragma once
// Feeds the tray icon from the application state: the tooltip follows the overall connection
// state, whether an identity exists and the unread count, the icon's unread variant follows `trayUnread` over
// the unread counts and the notification levels, and the menu's voice entries (mute, deafen, leave or hang
// up) follow the voice channel the user is in, else the active call.

#include <QObject>

#include "app/providers/base/derived_value.h"
#include "app/services/tray_menu.h"

namespace tarvex {

class AppState;
class TrayService;
struct TrayHooks;

TrayVoiceState trayVoiceState(AppState& state);
// The menu's state and its mute, deafen and leave entries: the voice channel when the user is in
// one, else the active call.
void bindTrayVoice(TrayHooks& hooks, AppState& state);

class TrayBinding : public QObject {
  public:
    // Starts after the next frame; both follow their value from then on.
    TrayBinding(AppState& state, TrayService& tray, QObject* parent = nullptr);

    DerivedValue<bool>& trayUnreadProvider() { return _unread; }

  private:
    DerivedValue<bool> _unread;
};

}  // namespace tarvex
