#pragma once
// Dialogs of other areas that the settings sections open; the shell installs them when it
// registers the settings screens, and until then each does nothing.

#include <functional>

class QWidget;

namespace tarvex {

class AppState;

struct SettingsHooks {
    // The device-link dialog, showing a code for a new device.
    std::function<void(QWidget* context, AppState& state)> linkDevice;
};

SettingsHooks& settingsHooks();

}  // namespace tarvex
