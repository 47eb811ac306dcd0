#pragma once
// What the shell's identity controls open: the recovery phrase dialog (from the user bar's
// shield, the dock bar's recovery button and its identity menu) and the device-link dialog (from
// the user bar and the dock bar's identity menu, and by itself when another device asks for data).

#include <qcoro/qcorotask.h>

class QWidget;

namespace tarvex {

class AppState;
class TarvexShell;

// The phrase the identity holder keeps, else the core's; a toast when there is none.
QCoro::Task<void> showRecoveryPhrase(QWidget* context, AppState& state);

void bindIdentityActions(TarvexShell* shell, AppState& state);

}  // namespace tarvex
