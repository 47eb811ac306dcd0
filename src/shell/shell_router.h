#pragma once
// The application's navigator: a main-pane route becomes a change of the navigation holders (so
// that the main pane's precedence shows it), an overlay route opens over the window — its own
// dialog or menu when its screen registered one, else its screen (or placeholder) in a dialog card,
// and a menu route's placeholder as a menu at the pointer.

#include <QObject>
#include <QPointer>
#include "ui/routes/screen_registry.h"
#include "ui/routes/shell_navigator.h"

class QWidget;

namespace tarvex {

class AppState;
class ShellBinding;

class ShellRouter : public QObject, public ShellNavigator {
    Q_OBJECT
  public:
    ShellRouter(AppState& state, ShellBinding& binding, QWidget* window, QObject* parent = nullptr);

    void open(const ScreenRoute& route) override;

    ScreenRegistry& registry() { return _registry; }
    ScreenContext& context() { return _context; }
    // The last overlay route opened, for the chrome's tests.
    const std::optional<ScreenRoute>& lastOverlay() const { return _lastOverlay; }

  signals:
    void opened(const ScreenRoute& route);
    // An overlay this router opened in its own dialog card has closed.
    void overlayClosed(const ScreenRoute& route);

  private:
    void openOverlay(const ScreenRoute& route);

    AppState& _state;
    ShellBinding& _binding;
    QPointer<QWidget> _window;
    ScreenRegistry _registry;
    ScreenContext _context;
    std::optional<ScreenRoute> _lastOverlay;
};

}  // namespace tarvex
