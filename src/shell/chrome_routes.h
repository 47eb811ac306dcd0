#pragma once
// What the chrome's controls open: every button and menu request of the strip, the bottom bar,
// the friends bar, the channel sidebar, the user bar and the member panel is a route.

class QObject;

namespace tarvex {

class AppState;
class ShellRouter;
class TarvexShell;

void connectChromeRoutes(TarvexShell* shell, AppState& state, ShellRouter& router);

}  // namespace tarvex
