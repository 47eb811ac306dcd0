#pragma once

namespace tarvex {

class ScreenRegistry;

// The server area's screens: the rail's and the channel list's menus, the folder popup, the home
// dashboard and the guest browser.
void registerServerScreens(ScreenRegistry& registry);

}  // namespace tarvex
