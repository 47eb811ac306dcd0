#include "shell/tray_binding.h"

#include <QPointer>
#include <QTimer>

#include "app/providers/app_state.h"
#include "app/services/tray_service.h"
#include "app/providers/chat/tray_unread.h"

namespace tarvex {

TrayVoiceState trayVoiceState(AppState& state) {
    TrayVoiceState voice;
    voice.identityLoaded = !state.identityProvider().state().ownId().isEmpty();
    return voice;
}

TrayBinding::TrayBinding(AppState& state, TrayService& tray, QObject* parent)
    : QObject(parent), _unread({&state.unreadProvider(), &state.notificationSettingsProvider()}, [&state] {
          return trayUnread(state.unreadProvider().state(), state.notificationSettingsProvider().state());
      }) {
    QTimer::singleShot(0, this, [this, &state, &tray] {
        state.overallConnectionProvider().observe(this, [&tray](const OverallConnection& connection) {
            tray.updateTooltip(overallConnectionLabel(connection));
        });
        _unread.observe(this, [&tray](const bool& unread) { tray.updateIcon(unread); });
    });
}

}  // namespace tarvex
