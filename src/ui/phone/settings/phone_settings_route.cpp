/*
 * Sends settings routes to the phone layout when that is on screen. routeSettingsToPhone wraps the
 * opener already in the registry; at each opening the wrapper tries openPhoneSettings and falls
 * back to the wrapped opener on false. openPhoneSettings finds the visible shell, maps the topic
 * to a page and then moves the tabs and the page stack.
 */
#include "ui/phone/settings/phone_settings_route.h"

#include <QWidget>

#include "tarvex/log_area.h"
#include "ui/phone/mobile_route.h"
#include "ui/phone/mobile_shell.h"
#include "ui/phone/settings/mobile_settings_pages.h"
#include "ui/phone/settings/mobile_settings_tab.h"
#include "ui/routes/screen_registry.h"
#include "ui/routes/shell_navigator.h"

namespace tarvex {

namespace {

constexpr int kPhoneSettingsTabIndex = 3;

// A shell that exists but is hidden doesn't count, which is what lets the desktop layout keep its
// own window.
MobileShell* shownPhoneShellIn(QWidget* over) {
    QWidget* window = over ? over->window() : nullptr;
    if (!window) return nullptr;
    for (MobileShell* shell : window->findChildren<MobileShell*>())
        if (shell->isVisible()) return shell;
    return nullptr;
}

}  // namespace

std::optional<QString> phoneSettingsPageFor(const QString& topic) {
    // "profile" is accepted by name, ahead of the search through the tiles.
    if (topic == QLatin1String("profile")) return topic;
    for (const MobileSettingsTile& tile : mobileSettingsTiles())
        if (tile.key == topic) return topic;
    return std::nullopt;
}

bool openPhoneSettings(QWidget* over, AppState& state, ShellNavigator& navigator, const QString& topic) {
    // Tested before anything is changed, since false tells the caller to open the settings
    // elsewhere.
    MobileShell* phone = shownPhoneShellIn(over);
    if (!phone) return false;
    MobileNavigator* pages = phone->navigator();
    const std::optional<QString> page = phoneSettingsPageFor(topic);
    logs::app.info() << "settings open in the phone layout:" << page.value_or(QStringLiteral("the tab"));
    if (!page) {
        // The tab itself, with nothing over it: an open conversation is left as Back leaves it.
        if (phone->conversationPage()) navigator.open(ScreenRoute::of(RouteKind::empty));
        // Pages are cleared before the tab is switched, so that the tab isn't left covered by
        // them.
        pages->popAll();
        mobileTabProvider().set(kPhoneSettingsTabIndex);
        return true;
    }
    // Over the tabs the page returns to the Settings tab; over other pages, to them.
    if (pages->depth() == 0) mobileTabProvider().set(kPhoneSettingsTabIndex);
    // A second opening of the same page finds it shown.
    if (pages->topName() != mobileSettingsRouteName(*page))
        pushMobileSettingsPage(*pages, state, &navigator, *page);
    return true;
}

void routeSettingsToPhone(ScreenRegistry& registry) {
    const ScreenRegistry::Opener* before = registry.opener(RouteKind::settings);
    // Copied before addOpener, because `before` points into the registry and the new opener goes
    // in under the same kind. With none registered the copy is an empty function, which the
    // wrapper tests before calling. The desktop's opener therefore has to be registered earlier
    // than this call.
    ScreenRegistry::Opener desktop = before ? *before : ScreenRegistry::Opener();
    registry.addOpener(RouteKind::settings,
                       [desktop](const ScreenRoute& route, ScreenContext& context, QWidget* over) {
                           if (openPhoneSettings(over, context.state, context.navigator, route.target))
                               return;
                           if (desktop) desktop(route, context, over);
                       });
}

}  // namespace tarvex
