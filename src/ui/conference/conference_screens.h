#pragma once
// Registers the conference dashboard as the conference tab's main pane.

namespace tarvex {

class ScreenRegistry;

void registerConferenceScreens(ScreenRegistry& registry);

}  // namespace tarvex
