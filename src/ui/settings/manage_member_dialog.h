#pragma once
// "Manage <member>": the member's role, labels and temporary access to label-gated channels, each
// section shown only when the user may use it. Opened from the member menus and the profile card.

#include <QString>

class QWidget;

namespace tarvex {

class AppState;
class TarvexDialogRoute;

TarvexDialogRoute* showManageMemberDialog(QWidget* context, AppState& state, const QString& peerId,
                                          const QString& serverId);

}  // namespace tarvex
