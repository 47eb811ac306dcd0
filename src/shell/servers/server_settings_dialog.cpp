/*
 * Shows a server's settings in a modal card: the builder given to the dialog route asks the
 * registry for the serverSettings screen and puts it, with a Close button, into a card of fixed
 * size.
 */
#include "shell/servers/server_settings_dialog.h"

#include <QPointer>
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_dialog.h"
#include "ui/components/tarvex_dialog_route.h"
#include "ui/routes/screen_registry.h"

namespace tarvex {

TarvexDialogRoute* showServerSettingsDialog(QWidget* over, const ScreenRegistry& registry,
                                            ScreenContext& context, const QString& serverId) {
    // The builder holds these as plain pointers, so the registry and the context must still exist
    // when the route runs it.
    const ScreenRegistry* screens = &registry;
    ScreenContext* in = &context;
    TarvexDialogRoute* route = showTarvexDialog(
        [screens, in, serverId](TarvexDialogRoute* dialogRoute) {
            QPointer<TarvexDialogRoute> guard(dialogRoute);
            QWidget* content = screens->build(
                ScreenRoute::of(RouteKind::serverSettings, ConversationKey::server(serverId)), *in);
            // The guard makes a click do nothing if the route is already gone.
            auto* close = new TarvexButton(QStringLiteral("Close"), TarvexButtonVariant::ghost, [guard] {
                if (guard) guard->close(QVariant());
            });
            auto* dialog = new TarvexDialog(QString(), content, {close});
            dialog->setObjectName(QStringLiteral("server-settings-dialog"));
            dialog->setCardSize(QSize(kServerSettingsDialogWidth, kServerSettingsDialogHeight));
            return dialog;
        },
        over);
    if (route) route->setAccessibleName(QStringLiteral("Server Settings"));
    return route;
}

}  // namespace tarvex
