/*
 * Adds a factory for the conference dashboard route, which builds a new dashboard from the
 * context's state.
 */
#include "conference_screens.h"

#include "conference_dashboard.h"
#include "ui/routes/screen_registry.h"

namespace tarvex {

void registerConferenceScreens(ScreenRegistry& registry) {
    registry.add(RouteKind::conferenceDashboard, [](const ScreenRoute&, ScreenContext& context) -> QWidget* {
        return new ConferenceDashboard(context.state);
    });
}

}  // namespace tarvex
