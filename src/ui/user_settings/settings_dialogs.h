#pragma once
// The small modal prompts the settings sections ask through: a yes/no question, one line of
// text, and the passphrase prompt (asked once, or twice to confirm a new one).

#include <qcoro/qcorotask.h>
#include <QString>
#include <QVariant>
#include <optional>

class QWidget;

namespace tarvex {

class TarvexDialogRoute;

// Completes with the value the dialog closed with, or none when it was dismissed or is gone.
QCoro::Task<std::optional<QVariant>> awaitRouteClosed(TarvexDialogRoute* route);

// True only when the confirming button was pressed.
QCoro::Task<bool> askConfirm(QWidget* context, QString title, QString text, QString confirmLabel,
                             bool danger = false, QString objectName = {});

// The passphrase, or none when cancelled. Asked twice, both fields are trimmed and must match
// ("Passphrases don't match" otherwise, and the prompt stays); asked once, Enter closes with the
// text as typed, the button with it trimmed.
QCoro::Task<std::optional<QString>> askPassphraseDialog(QWidget* context, QString title, bool askTwice,
                                                        QString buttonLabel = QStringLiteral("Encrypt"));

// One line of text, prefilled; none when cancelled.
QCoro::Task<std::optional<QString>> askTextDialog(QWidget* context, QString title, QString initial,
                                                  QString placeholder, QString saveLabel);

}  // namespace tarvex
