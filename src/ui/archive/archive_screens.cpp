/*
 * Ties the two archive routes to the registry: one builds a new dashboard widget, the other opens
 * a dialog over the widget it is given.
 */
#include "archive_screens.h"

#include "archive_dashboard.h"
#include "storage_dashboard_dialog.h"
#include "ui/routes/screen_registry.h"

namespace tarvex {

void registerArchiveScreens(ScreenRegistry& registry) {
    registry.add(RouteKind::archiveDashboard, [](const ScreenRoute&, ScreenContext& context) -> QWidget* {
        return new ArchiveDashboard(context.state);
    });
    registry.addOpener(RouteKind::storageDashboard,
                       [](const ScreenRoute& route, ScreenContext& context, QWidget* over) {
                           // A storage route that names no server opens nothing.
                           if (route.conversation.serverId)
                               showStorageDashboardDialog(over, context.state, *route.conversation.serverId);
                       });
}

}  // namespace tarvex
