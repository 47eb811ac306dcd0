#pragma once

namespace tarvex {

class ScreenRegistry;

// The screens through which people find each other before the full server screens: inviting
// people to a server, creating a channel, and the recovery phrase shown again.
void registerConnectScreens(ScreenRegistry& registry);

}  // namespace tarvex
