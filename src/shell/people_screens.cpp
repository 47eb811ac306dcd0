/*
 * Registers the friends manager, the user menu and the profile card with one screen registry.
 */
#include "people_screens.h"

#include "friends_manager.h"
#include "profile_card.h"
#include "user_menu.h"

namespace tarvex {

void registerPeopleScreens(ScreenRegistry& registry) {
    registerFriendsManager(registry);
    registerUserMenu(registry);
    registerProfileCard(registry);
}

}  // namespace tarvex
