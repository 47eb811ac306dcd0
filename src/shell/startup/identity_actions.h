#pragma once
// What the shell's identity controls open: the recovery phrase dialog (from the user bar's
// shield, the dock bar's recovery button and its identity menu) and the device-link dialog (from
// the user bar and the dock bar's identity menu, and by itself when another device asks for data).

#include "ui/common/startup/recovery_phrase.h"

namespace tarvex {

class AppState;
class TarvexShell;

void bindIdentityActions(TarvexShell* shell, AppState& state);

}  // namespace tarvex
