/*
 * Registers the server menus, channel menus, guest browser, home dashboard and help panel with the
 * one screen registry it is given.
 */
#include "server_screens.h"

#include "channel_menus.h"
#include "guest_browser.h"
#include "help_panel.h"
#include "home_dashboard.h"
#include "server_menus.h"

namespace tarvex {

void registerServerScreens(ScreenRegistry& registry) {
    registerServerMenus(registry);
    registerChannelMenus(registry);
    registerGuestBrowser(registry);
    registerHomeDashboard(registry);
    registerHelpPanel(registry);
}

}  // namespace tarvex
