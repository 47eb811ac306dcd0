#pragma once
// The first-run dialog: create a new identity (then name it), link this device to another, or
// restore from an encrypted backup, with an "Advanced" relay domain and TURN server for
// self-hosters. It closes with the choice and the relay domain; the backup import and the TURN
// server (handed to the core before the dialog closes) do work of their own.

#include <qcoro/qcorotask.h>
#include <functional>
#include "ui/common/startup/shell_bootstrap.h"
#include "tarvex/deployment.h"

class QWidget;

namespace tarvex {

class TarvexDialogRoute;

// The relay domain a fresh installation uses unless the user names another.
inline const QString kDefaultRelayDomain = QString::fromUtf8(
    deployment::kDefaultRelayDomain.data(), qsizetype(deployment::kDefaultRelayDomain.size()));
// The longest display name, as in the profile settings.
inline constexpr int kDisplayNameMaxLength = 32;

// The trimmed relay field, or the built-in domain when it is blank.
QString welcomeRelayDomain(const QString& fieldText);

struct WelcomeHooks {
    // Imports the backup at the path with the pass phrase; throws the core's failure.
    std::function<QCoro::Task<void>(QString path, QString passphrase)> importBackup;
    // Asks for the backup file; empty when cancelled.
    std::function<QCoro::Task<QString>(QWidget* parent)> chooseBackupFile;
    // Hands the TURN server named under "Advanced" to the core (an empty password keeps none);
    // throws the core's refusal, and the dialog stays open with it.
    std::function<QCoro::Task<void>(QString uri, QString username, QString password)> nameTurnServer;
};

// The open-file dialog for a ".tarvex" backup ("Select backup file"); empty when cancelled.
QCoro::Task<QString> chooseBackupFileDialog(QWidget* parent);

// Closes with a WelcomeResult (as QVariant of its action, domain and display name) or none.
TarvexDialogRoute* showWelcomeDialog(QWidget* context, WelcomeHooks hooks);
QCoro::Task<std::optional<WelcomeResult>> runWelcomeDialog(QWidget* context, WelcomeHooks hooks);

}  // namespace tarvex
