#pragma once
// What the security section decides without widgets.

#include <QStringList>

namespace tarvex {

// The words of an entered recovery phrase: the trimmed text split at runs of white space.
QStringList recoveryWords(const QString& text);
// Puts a secret on the clipboard and clears it after `clipboardClearMs` when it is still there.
void copySecretToClipboard(const QString& secret);
extern int clipboardClearMs;

}  // namespace tarvex
