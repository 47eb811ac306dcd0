#include "ui/phone/phone_screens.h"

#include "app/providers/app_state.h"
#include "shell/people/friends_manager.h"
#include "ui/phone/mobile_chats_tab.h"
#include "ui/routes/screen_registry.h"
#include "ui/user_settings/settings_category.h"
#include "ui/user_settings/user_settings_dialog.h"

namespace tarvex {

void registerPhoneScreens(ScreenRegistry& registry) {
    registry.add(RouteKind::chatList, [](const ScreenRoute&, ScreenContext& context) -> QWidget* {
        return new MobileChatsTab(context.state, context);
    });
    // The desktop opens these in a dialog of their own (an opener, which wins there); the phone
    // shows the same screens in place.
    registry.add(RouteKind::friendsManager, [](const ScreenRoute&, ScreenContext& context) -> QWidget* {
        return new FriendsManager(context.state, context.navigator);
    });
    registry.add(RouteKind::settings, [](const ScreenRoute& route, ScreenContext& context) -> QWidget* {
        const QString ownId = context.state.identityProvider().state().ownId();
        if (ownId.isEmpty()) return nullptr;
        return new UserSettingsWindow(
            context.state, &context.navigator, ownId,
            settingsCategoryFromKey(route.target).value_or(SettingsCategory::profile));
    });
}

}  // namespace tarvex
