#pragma once
// The one registry of screens: each route kind maps to a factory, registered by the screen's own
// file (`registerXxxScreens(ScreenRegistry&)`). A kind whose screen is not built yet has a
// description of what it will hold, which its placeholder shows. Hosts ask the registry for the
// route their holders decide; no host keeps a switch of its own.

#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include "screen_route.h"

class QWidget;

namespace tarvex {

class AppState;
class ShellNavigator;

// What a screen is handed: the state container (a screen reads the holders of its own area from
// it) and the navigator, through which it opens other routes.
struct ScreenContext {
    AppState& state;
    ShellNavigator& navigator;
};

// What a screen that is not built yet will hold: a heading and the lines its placeholder shows.
struct RouteDescription {
    QString heading;
    QStringList holds;
};

class ScreenRegistry {
  public:
    // The factory returns a parentless widget, or null when it cannot show this route (the
    // placeholder stands in).
    using Factory = std::function<QWidget*(const ScreenRoute&, ScreenContext&)>;

    void add(RouteKind kind, Factory factory);
    // An overlay screen that opens itself (a dialog or menu of its own) over `over`'s window.
    using Opener = std::function<void(const ScreenRoute&, ScreenContext&, QWidget* over)>;
    void addOpener(RouteKind kind, Opener opener);
    const Opener* opener(RouteKind kind) const;
    void describe(RouteKind kind, RouteDescription description);

    bool has(RouteKind kind) const { return _factories.count(kind) > 0 || _openers.count(kind) > 0; }
    const RouteDescription* description(RouteKind kind) const;

    // The registered screen for the route, else its placeholder.
    QWidget* build(const ScreenRoute& route, ScreenContext& context) const;
    // The placeholder of a route: its heading and what the screen will hold.
    QWidget* placeholder(const ScreenRoute& route) const;

  private:
    std::map<RouteKind, Factory> _factories;
    std::map<RouteKind, Opener> _openers;
    std::map<RouteKind, RouteDescription> _descriptions;
};

}  // namespace tarvex
