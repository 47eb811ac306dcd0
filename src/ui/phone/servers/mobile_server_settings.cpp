#include "ui/phone/servers/mobile_server_settings.h"

#include <QPointer>
#include "app/providers/app_state.h"
#include "ui/phone/mobile_route.h"
#include "ui/phone/mobile_shell.h"
#include "ui/settings/server_settings_panel.h"

namespace tarvex {

QWidget* openMobileServerSettings(MobileShell& shell, AppState& state, const QString& serverId) {
    QPointer<MobileNavigator> pages(shell.navigator());
    AppState* s = &state;
    return pages->push(tarvexMobileRoute(
        [s, serverId, pages]() -> QWidget* {
            const ServerInfo* info = s->serverListProvider().state().find(serverId);
            return new ServerSettingsPanel(*s, serverId, info ? info->name : serverId, [pages] {
                if (pages) pages->pop();
            });
        },
        QString::fromLatin1(kMobileServerSettingsRouteName)));
}

}  // namespace tarvex
