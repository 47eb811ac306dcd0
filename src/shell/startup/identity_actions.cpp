#include "shell/startup/identity_actions.h"

#include <QPointer>
#include "bridge/api/storage.h"
#include "shell/sidebar/channel_sidebar.h"
#include "app/providers/app_state.h"
#include "app/detached_task.h"
#include "shell/startup/device_link_dialog.h"
#include "shell/startup/shell_dialogs.h"
#include "shell/tarvex_shell.h"
#include "ui/components/tarvex_toast.h"
#include "shell/sidebar/user_bar.h"
#include "tarvex/log_area.h"

namespace tarvex {

QCoro::Task<void> showRecoveryPhrase(QWidget* context, AppState& state) {
    QPointer<QWidget> guard(context);
    std::optional<QString> phrase = state.identityProvider().state().mnemonic;
    if (!phrase || phrase->isEmpty()) {
        try {
            auto reading = api::getMnemonic();
            const auto stored = co_await reading;
            if (stored && !stored->empty()) phrase = QString::fromStdString(*stored);
        } catch (const std::exception& e) {
            logs::app.warning() << "Reading the recovery phrase failed: " + QString::fromUtf8(e.what());
        }
    }
    if (!guard) co_return;
    if (!phrase || phrase->isEmpty()) {
        TarvexToast::show(guard, QStringLiteral("No recovery phrase found"), TarvexToastType::error);
        co_return;
    }
    showMnemonicDialog(guard, *phrase);
}

// The recovery buttons themselves are routes (`RouteKind::recoveryPhrase`, see chrome_routes.cpp).
void bindIdentityActions(TarvexShell* shell, AppState& state) {
    const auto link = [shell, &state] {
        if (!deviceLinkDialogOpen()) showDeviceLinkDialog(shell, state);
    };
    UserBar* user = shell->channelSidebar()->userBar();
    QObject::connect(user, &UserBar::linkDeviceClicked, shell, link);
    openDeviceLinkOnPush(shell, state);
}

}  // namespace tarvex
