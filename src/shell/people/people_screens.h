#pragma once

namespace tarvex {

class ScreenRegistry;

// The screens about people: the friends manager, the user menu and the profile card.
void registerPeopleScreens(ScreenRegistry& registry);

}  // namespace tarvex
