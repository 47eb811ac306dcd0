#pragma once
// What the security section decides without widgets.

#include <QStringList>
#include <qcoro/qcorotask.h>

namespace tarvex {

// The words of an entered recovery phrase: the trimmed text split at runs of white space.
QStringList recoveryWords(const QString& text);
// Puts a secret on the clipboard and clears it after `clipboardClearMs` when it is still there.
void copySecretToClipboard(const QString& secret);
extern int clipboardClearMs;

// The application lock as both layouts change it; each throws the core's failure.
// Seals the identity with `password`, remembered as a password lock with no biometric secret.
QCoro::Task<void> setAppLockPassword(QString password);
// Opens the seal with `secret` and forgets what the application lock remembered.
QCoro::Task<void> removeAppLock(QString secret);
// Seals the identity with this device's credentials, or stops doing so.
QCoro::Task<void> setDeviceProtection(bool on);

}  // namespace tarvex
