#pragma once

namespace tarvex {

class ScreenRegistry;

// The archive dashboard (the archive tab's main pane) and the storage dashboard of a server.
void registerArchiveScreens(ScreenRegistry& registry);

}  // namespace tarvex
