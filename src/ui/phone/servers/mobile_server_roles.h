#pragma once
// The phone's roles page of one server: a card per configurable role (admin, moderator, member) in
// the role's colour with its permission switches, which the user may flip, with "Reset" to the
// defaults, for the roles ranked below their own; read-only for the rest. The masks load and
// change through the desktop Roles tab's `RolePermissions`.

#include <QWidget>
#include <memory>

class QVBoxLayout;

namespace tarvex {

class AppState;
class RolePermissions;
template <typename T>
class FutureNotifier;

class MobileServerRoles : public QWidget {
    Q_OBJECT
  public:
    MobileServerRoles(AppState& state, const QString& serverId, QWidget* parent = nullptr);

  private:
    void rebuild();
    QWidget* roleCard(const QString& role, const QColor& colour, bool editable);

    QVBoxLayout* _column;
    RolePermissions* _permissions;
    std::shared_ptr<FutureNotifier<QString>> _role;
};

}  // namespace tarvex
