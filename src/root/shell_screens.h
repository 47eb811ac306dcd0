#pragma once

namespace tarvex {

class ScreenRegistry;

// Every screen the shell's hosts can open: each area's registration function is called here,
// and the routes whose screens are not built yet say what they will hold.
void registerShellScreens(ScreenRegistry& registry);

}  // namespace tarvex
