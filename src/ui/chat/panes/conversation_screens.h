#pragma once

namespace tarvex {

class ScreenRegistry;

// The conversation screen: one route kind for direct conversations and text channels, each pane
// with its composer.
void registerConversationScreens(ScreenRegistry& registry);

}  // namespace tarvex
