/*
 * Maps the overall connection state to a label, a theme colour and a flag for the user's own
 * status display. The longer mapping takes its texts from the label function, except for the
 * connected and invisible cases, which it words itself.
 */
#include "connection_visual.h"

#include "theme/tarvex_theme.h"

namespace tarvex {

QString overallConnectionLabel(OverallConnectionKind kind) {
    switch (kind) {
        case OverallConnectionKind::loading:
            return QStringLiteral("Loading…");
        case OverallConnectionKind::connecting:
            return QStringLiteral("Connecting…");
        case OverallConnectionKind::reconnecting:
            return QStringLiteral("Reconnecting…");
        case OverallConnectionKind::connected:
            return QStringLiteral("Online");
        case OverallConnectionKind::error:
            return QStringLiteral("Error");
        case OverallConnectionKind::offline:
            return QStringLiteral("No connection");
    }
    return {};
}

ConnectionVisual connectionVisual(const TarvexTheme& theme, OverallConnectionKind state, bool invisible) {
    // Checked first, so it hides the connection state entirely: an invisible user with a
    // connection error sees "Invisible" in the secondary colour, not the warning.
    if (invisible) return {QStringLiteral("Invisible"), theme.textSecondary, false};
    switch (state) {
        case OverallConnectionKind::connected:
            // The one case that sets the flag. Its text repeats the one in
            // overallConnectionLabel(), so a new wording has to go in both places.
            return {QStringLiteral("Online"), theme.success, true};
        case OverallConnectionKind::loading:
        case OverallConnectionKind::connecting:
        case OverallConnectionKind::reconnecting:
            // States still in progress stay in the quiet colour; the warning colour is kept for
            // error and offline.
            return {overallConnectionLabel(state), theme.textSecondary, false};
        case OverallConnectionKind::error:
        case OverallConnectionKind::offline:
            return {overallConnectionLabel(state), theme.warning, false};
    }
    return {};
}

}  // namespace tarvex
