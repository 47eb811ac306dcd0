#pragma once
// The server settings as a modal dialog: used while the split view is open, so that the settings
// do not take the place of a pane.

#include <QString>

class QWidget;

namespace tarvex {

class ScreenRegistry;
class TarvexDialogRoute;
struct ScreenContext;

inline constexpr int kServerSettingsDialogWidth = 800;
inline constexpr int kServerSettingsDialogHeight = 600;

// An 800 by 600 card over `over`'s window holding the server's settings screen and a close
// action; a click on the barrier closes it too. Returns at once.
TarvexDialogRoute* showServerSettingsDialog(QWidget* over, const ScreenRegistry& registry,
                                            ScreenContext& context, const QString& serverId);

}  // namespace tarvex
