/*
 * Wires the shell's identity controls: the user bar's link button opens the device link dialog,
 * while the bottom bar's identity opens a menu offering both that dialog and the recovery phrase.
 * The phrase is taken from the identity state when present and read from storage otherwise. That
 * read is a coroutine started detached, so the widget it was started for may be gone before it
 * finishes.
 */
#include "identity_actions.h"

#include <QPointer>
#include "bottom_bar.h"
#include "bridge/api/storage.h"
#include "channel_sidebar.h"
#include "core/providers/app_state.h"
#include "core/providers/base/detached_task.h"
#include "device_link_dialog.h"
#include "shell_dialogs.h"
#include "tarvex_shell.h"
#include "ui/components/overlay_anchor.h"
#include "ui/components/tarvex_menu.h"
#include "ui/components/tarvex_toast.h"
#include "user_bar.h"

namespace tarvex {

// The state is read only before the first suspension; after it the coroutine uses nothing but its
// own locals and the guard.
QCoro::Task<void> showRecoveryPhrase(QWidget* context, AppState& state) {
    QPointer<QWidget> guard(context);
    std::optional<QString> phrase = state.identityProvider().state().mnemonic;
    // An empty phrase counts as absent, here and again after the read, so the dialog never opens
    // with nothing to show.
    if (!phrase || phrase->isEmpty()) {
        try {
            auto reading = api::getMnemonic();
            const auto stored = co_await reading;
            if (stored && !stored->empty()) phrase = QString::fromStdString(*stored);
        } catch (const std::exception& e) {
            qWarning().noquote() << "[TARVEX] Reading the recovery phrase failed: " +
                                        QString::fromUtf8(e.what());
        }
    }
    // The context may have been destroyed while storage was being read, and both the toast and the
    // dialog need it.
    if (!guard) co_return;
    if (!phrase || phrase->isEmpty()) {
        TarvexToast::show(guard, QStringLiteral("No recovery phrase found"), TarvexToastType::error);
        co_return;
    }
    showMnemonicDialog(guard, *phrase);
}

// The recovery buttons themselves are routes (`RouteKind::recoveryPhrase`, see chrome_routes.cpp).
void bindIdentityActions(TarvexShell* shell, AppState& state) {
    const auto phrase = [shell, &state] { startDetached(showRecoveryPhrase(shell, state)); };
    const auto link = [shell, &state] {
        // A second click while the dialog is open does nothing.
        if (!deviceLinkDialogOpen()) showDeviceLinkDialog(shell, state);
    };
    UserBar* user = shell->channelSidebar()->userBar();
    QObject::connect(user, &UserBar::linkDeviceClicked, shell, link);
    BottomBar* bottom = shell->bottomBar();
    // The dock bar has no room for another button: its identity opens a menu of both.
    QPointer<BottomBar> bottomRef(bottom);
    QObject::connect(bottom, &BottomBar::identityClicked, shell, [bottomRef, phrase, link] {
        if (!bottomRef) return;
        showTarvexMenu(
            overlayAnchorOf(bottomRef, QPoint(8, -8)),
            [phrase, link] {
                return QList<TarvexMenuEntry>{
                    TarvexMenuItem{.icon = KitIcon::shield,
                                   .label = QStringLiteral("Recovery phrase"),
                                   .action = phrase},
                    TarvexMenuItem{
                        .icon = KitIcon::network, .label = QStringLiteral("Link a device"), .action = link}};
            },
            bottomRef);
    });
    openDeviceLinkOnPush(shell, state);
}

}  // namespace tarvex
