#pragma once
// The screens the phone shell builds through the registry: its chats list, and as pages of their
// own the screens the desktop opens over the window (the friends manager, the settings window),
// and the Friends tab.

namespace tarvex {

class ScreenRegistry;

// After the desktop's settings screens: their window stays the settings route's opener wherever the
// phone layout does not show.
void registerPhoneScreens(ScreenRegistry& registry);

}  // namespace tarvex
