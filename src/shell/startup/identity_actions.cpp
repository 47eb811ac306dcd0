/*
 * Wires the two ways into the device-link dialog: the user bar's signal and a listener for another
 * device's request.
 */
#include "shell/startup/identity_actions.h"

#include <QPointer>
#include "shell/sidebar/channel_sidebar.h"
#include "app/providers/app_state.h"
#include "app/detached_task.h"
#include "shell/startup/device_link_dialog.h"
#include "ui/common/startup/shell_dialogs.h"
#include "shell/tarvex_shell.h"
#include "shell/sidebar/user_bar.h"
#include "tarvex/log_area.h"

namespace tarvex {

// The recovery buttons themselves are routes (`RouteKind::recoveryPhrase`, see chrome_routes.cpp).
void bindIdentityActions(TarvexShell* shell, AppState& state) {
    // `state` is captured by reference, so it must outlive the shell, whose life bounds the
    // connection below. A click while a dialog is open does nothing.
    const auto link = [shell, &state] {
        if (!deviceLinkDialogOpen()) showDeviceLinkDialog(shell, state);
    };
    UserBar* user = shell->channelSidebar()->userBar();
    QObject::connect(user, &UserBar::linkDeviceClicked, shell, link);
    openDeviceLinkOnPush(shell, state);
}

}  // namespace tarvex
