#pragma once
// The recovery phrase dialog as the identity controls of both layouts open it.

#include <qcoro/qcorotask.h>

class QWidget;

namespace tarvex {

class AppState;

// The phrase the identity holder keeps, else the core's; a toast when there is none.
QCoro::Task<void> showRecoveryPhrase(QWidget* context, AppState& state);

}  // namespace tarvex
