#pragma once
// The first-run dialog: create a new identity, link this device to another, or restore from an
// encrypted backup, with an "Advanced" relay domain for self-hosters. It closes with the choice
// and the relay domain; only the backup import does work of its own.

#include <functional>
#include <qcoro/qcorotask.h>
#include "shell_bootstrap.h"
#include "tarvex/deployment.h"

class QWidget;

namespace tarvex {

class TarvexDialogRoute;

// The relay domain a fresh installation uses unless the user names another.
inline const QString kDefaultRelayDomain = QString::fromUtf8(deployment::kDefaultRelayDomain.data(),
                                                             qsizetype(deployment::kDefaultRelayDomain.size()));

// The trimmed relay field, or the built-in domain when it is blank.
QString welcomeRelayDomain(const QString& fieldText);

struct WelcomeHooks {
    // Imports the backup at the path with the pass phrase; throws the core's failure.
    std::function<QCoro::Task<void>(QString path, QString passphrase)> importBackup;
    // Asks for the backup file; empty when cancelled.
    std::function<QString(QWidget* parent)> chooseBackupFile;
};

// Closes with a WelcomeResult (as QVariant of its action and domain) or none.
TarvexDialogRoute* showWelcomeDialog(QWidget* context, WelcomeHooks hooks);
QCoro::Task<std::optional<WelcomeResult>> runWelcomeDialog(QWidget* context, WelcomeHooks hooks);

}  // namespace tarvex
