#include "ui/phone/phone_screens.h"

#include "app/providers/app_state.h"
#include "ui/common/people/friends_manager.h"
#include "ui/phone/archive/phone_archive_routes.h"
#include "ui/phone/calls/phone_call_routes.h"
#include "ui/phone/mobile_chats_tab.h"
#include "ui/phone/mobile_friends_tab.h"
#include "ui/phone/mobile_profile_sheet.h"
#include "ui/phone/settings/mobile_settings_tab.h"
#include "ui/phone/settings/phone_settings_route.h"
#include "ui/routes/screen_registry.h"

namespace tarvex {

void registerPhoneScreens(ScreenRegistry& registry) {
    registerPhoneCallScreens(registry);
    registerPhoneArchiveScreens(registry);
    registerMobileProfileSheet(registry);
    registry.add(RouteKind::chatList, [](const ScreenRoute&, ScreenContext& context) -> QWidget* {
        return new MobileChatsTab(context.state, context);
    });
    registry.add(RouteKind::friendsList, [](const ScreenRoute&, ScreenContext& context) -> QWidget* {
        return new MobileFriendsTab(context.state, context);
    });
    // The desktop opens these in a dialog of their own (an opener, which wins there); the phone
    // shows the same screens in place.
    registry.add(RouteKind::friendsManager, [](const ScreenRoute&, ScreenContext& context) -> QWidget* {
        return new FriendsManager(context.state, context.navigator);
    });
    // The phone's Settings tab: its own list of the settings window's sections, each a page.
    registry.add(RouteKind::settings, [](const ScreenRoute&, ScreenContext& context) -> QWidget* {
        if (context.state.identityProvider().state().ownId().isEmpty()) return nullptr;
        return new MobileSettingsTab(context.state, &context.navigator);
    });
    // A settings route opened while the phone layout shows opens the phone's page, not the window.
    routeSettingsToPhone(registry);
}

}  // namespace tarvex
