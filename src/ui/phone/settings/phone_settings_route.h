#pragma once
// A settings route (the shortcut, the tray's entry, a link into the settings, the profile card's
// edit) opened while the phone layout holds the window opens the phone's Settings tab and, for a
// topic it has a page for, that page over the phone's stack, in place of the desktop's settings
// window over the phone layout. On the desktop layout the route opens the window as before.

#include <QString>
#include <optional>

class QWidget;

namespace tarvex {

class AppState;
class ScreenRegistry;
class ShellNavigator;

// The phone's page for a settings topic of the desktop window ("appearance", "profile", ...);
// none for the topics without one ("shortcuts", "updates") and for no topic.
std::optional<QString> phoneSettingsPageFor(const QString& topic);

// Opens the page of `topic` in the phone shell shown in `over`'s window (over the Settings tab
// when no page is open, else over the open pages), or the Settings tab itself for a topic
// without a page; false (nothing done) when no phone shell shows there.
bool openPhoneSettings(QWidget* over, AppState& state, ShellNavigator& navigator, const QString& topic);

// Puts the phone first in the registry's settings opener: the opener registered before (the
// desktop window) serves whenever the phone layout does not show.
void routeSettingsToPhone(ScreenRegistry& registry);

}  // namespace tarvex
