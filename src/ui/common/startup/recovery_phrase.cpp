/*
 * Looks for the phrase in the identity state in memory and asks the core only when that is missing
 * or empty; a failed read is logged and then ends, like an empty one, in the error toast.
 */
#include "ui/common/startup/recovery_phrase.h"

#include <QPointer>
#include "app/providers/app_state.h"
#include "bridge/api/storage.h"
#include "ui/common/startup/shell_dialogs.h"
#include "ui/components/tarvex_toast.h"
#include "tarvex/log_area.h"

namespace tarvex {

QCoro::Task<void> showRecoveryPhrase(QWidget* context, AppState& state) {
    // Reading from the core suspends, and the widget may be destroyed meanwhile, so it is watched
    // from the start and tested before anything is shown.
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

}  // namespace tarvex
