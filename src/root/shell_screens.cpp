/*
 * Fills the screen registry that the caller passes in, first with text descriptions of some routes
 * and then with the entries of each interface area. The table of descriptions stays private to
 * this file, so registerShellScreens is the single way in. TarvexApp's constructor calls it on the
 * router's registry before handing that registry to the main pane, and the phone layout is later
 * built on the same one. One step reaches beyond the registry: it sets a hook in the shared
 * settings hooks.
 */
#include "root/shell_screens.h"

#include "ui/common/startup/connect_screens.h"
#include "shell/startup/device_link_dialog.h"
#include "shell/dashboards/download_manager_popup.h"
#include "shell/people/people_screens.h"
#include "ui/archive/archive_screens.h"
#include "ui/conference/conference_screens.h"
#include "shell/servers/server_screens.h"
#include "ui/chat/panes/conversation_screens.h"
#include "ui/phone/phone_screens.h"
#include "ui/routes/screen_registry.h"
#include "ui/voice/voice_channel_pane.h"
#include "ui/settings/server_settings_panel.h"
#include "ui/user_settings/settings_hooks.h"
#include "ui/user_settings/user_settings_dialog.h"

namespace tarvex {

namespace {

void describeLaterScreens(ScreenRegistry& registry) {
    // The table is local, so its rows end with this call; whatever outlives it has to be a copy.
    const struct {
        // The kind tells rows apart, since titles repeat: "Home" stands for both home and
        // homeMenu, "Folder" for both folderPopup and folderMenu.
        RouteKind kind;
        // A title, then the lines listed under it: downloads gives "Downloads" with two lines,
        // helpPanel "Guides" with one.
        RouteDescription description;
    } kScreens[] = {
        {RouteKind::home,
         {"Home",
          {"Your connection and the relay you use", "Relay statistics and bandwidth", "News and updates"}}},
        {RouteKind::guestBrowser,
         {"Public Channels",
          {"Public servers you can read without joining", "Their public channels, read-only"}}},
        {RouteKind::shareDashboard,
         {"Share",
          {"Large files you share by link", "Downloads started from a link, with progress and seeding"}}},
        {RouteKind::serverSettings,
         {"Server Settings",
          {"Overview, channels, roles and labels", "Members, moderation, emotes and stickers",
           "Notifications and the danger zone"}}},
        {RouteKind::voiceChannel,
         {"Voice Channel",
          {"Who is in the channel and who speaks", "Cameras and shared screens on the stage"}}},
        {RouteKind::helpPanel, {"Guides", {"Short guides to every part of Tarvex"}}},
        {RouteKind::downloads,
         {"Downloads",
          {"Files being downloaded, with their progress",
           "Finished downloads, to open or show in their folder"}}},
        {RouteKind::folderPopup, {"Folder", {"The servers kept in this folder"}}},
        {RouteKind::homeMenu, {"Home", {"Marking every conversation as read"}}},
        {RouteKind::serverMenu,
         {"Server",
          {"Mark as read, mute and notification levels",
           "Invite people, server settings, leaving the server"}}},
        {RouteKind::folderMenu, {"Folder", {"Renaming, recolouring or ungrouping the folder"}}},
        {RouteKind::channelMenu,
         {"Channel",
          {"Mark as read, mute and notification levels",
           "Copying the channel ID, editing or deleting the channel"}}},
        {RouteKind::categoryMenu, {"Category", {"Collapsing, editing or deleting the category"}}},
        {RouteKind::sidebarMenu, {"Channels", {"Creating a channel or a category"}}},
    };
    for (const auto& screen : kScreens) registry.describe(screen.kind, screen.description);
}

}  // namespace

void registerShellScreens(ScreenRegistry& registry) {
    describeLaterScreens(registry);
    registerConversationScreens(registry);
    registerConnectScreens(registry);
    registerPeopleScreens(registry);
    registerVoiceScreens(registry);
    registerShareScreens(registry);
    registerArchiveScreens(registry);
    registerConferenceScreens(registry);
    registerServerAdminScreens(registry);
    registerServerScreens(registry);
    registerSettingsScreens(registry);
    registerPhoneScreens(registry);
    // The settings code gets the device-link dialog through this hook. The lambda captures
    // nothing, so it holds on to neither the registry nor a window; the parent widget and state
    // come with each call. It opens the dialog in showCode mode, whereas the start-up path in
    // AppShellBootstrapHost::runDeviceLink uses enterCode.
    settingsHooks().linkDevice = [](QWidget* context, AppState& state) {
        showDeviceLinkDialog(context, state, DeviceLinkMode::showCode);
    };
}

}  // namespace tarvex
