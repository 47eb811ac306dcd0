#pragma once
// The shell's modal dialogs: the unlock dialog and the two recovery-phrase dialogs, the
// recovery-phrase display, the start-up failure notice and the create-or-join server dialog.
// Each returns at once with its route; `awaitDialog` waits for the value it closes with.

#include <QVariant>
#include <functional>
#include <optional>
#include <qcoro/qcorotask.h>
#include "ui/common/frame/dialog_parts.h"
#include "ui/common/startup/identity_unlock_flow.h"
#include "ui/common/startup/shell_bootstrap.h"

class QColor;
class QLabel;
class QWidget;

namespace tarvex {

class TarvexDialogRoute;
class TarvexTextField;

QCoro::Task<std::optional<QVariant>> awaitDialog(TarvexDialogRoute* route);

// Closes with the typed secret (Enter: as typed; "Unlock": trimmed, never empty) or a sentinel.
TarvexDialogRoute* showUnlockDialog(QWidget* context, const UnlockPrompt& prompt);

// The phrase dialogs close with true once `recover` succeeded; a wrong word count or a failure
// shows an error toast and keeps them open. The device-bound one has no cancel.
TarvexDialogRoute* showRecoverDialog(QWidget* context, std::function<QCoro::Task<void>(QString)> recover);
TarvexDialogRoute* showDeviceBoundRecoveryDialog(QWidget* context, std::optional<QString> message,
                                                 std::function<QCoro::Task<void>(QString)> recover);

// The identity's 24 words, as they stand, with a copy button; closed only by "I've saved it".
TarvexDialogRoute* showMnemonicDialog(QWidget* context, const QString& phrase);

// A start-up step failed: "Retry" closes with retry, "Continue" (or "Close" when nothing can
// follow) with goOn.
TarvexDialogRoute* showStepFailedDialog(QWidget* context, const QString& step, const QString& error,
                                        bool canGoOn);

// The join step of the create-or-join dialogs of both layouts: reads `field` (a malformed link says
// why under it; a blank one does nothing), else closes `route` and hands the server id to `onJoin`.
void submitServerJoin(TarvexTextField* field, TarvexDialogRoute* route,
                      const std::function<void(QString)>& onJoin);

// Join by invite link or id, or create by name; emits the request and closes (blank input does
// nothing). `onJoin` runs with the server id, `onCreate` with the trimmed name.
TarvexDialogRoute* showCreateServerDialog(QWidget* context, std::function<void(QString)> onCreate,
                                          std::function<void(QString)> onJoin);

}  // namespace tarvex
