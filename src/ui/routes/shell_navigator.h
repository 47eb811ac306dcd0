#pragma once
// Opens a route from wherever the user asked for it. A main-pane route changes the navigation
// holders so that the main pane's precedence picks it; an overlay route opens over the window.
// Screens receive the navigator in their context and never reach the shell themselves.

namespace tarvex {

struct ScreenRoute;

class ShellNavigator {
  public:
    virtual ~ShellNavigator() = default;
    virtual void open(const ScreenRoute& route) = 0;
};

}  // namespace tarvex
