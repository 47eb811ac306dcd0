/*
 * Fills one screen registry for the server area by handing it to five registration functions in
 * turn, so that a single call covers them all.
 */
#include "shell/servers/server_screens.h"

#include "shell/sidebar/channel_menus.h"
#include "shell/servers/guest_browser.h"
#include "shell/dashboards/help_panel_slider.h"
#include "shell/dashboards/home_dashboard.h"
#include "ui/common/servers/server_menus.h"

namespace tarvex {

void registerServerScreens(ScreenRegistry& registry) {
    registerServerMenus(registry);
    registerChannelMenus(registry);
    registerGuestBrowser(registry);
    registerHomeDashboard(registry);
    registerHelpPanel(registry);
}

}  // namespace tarvex
