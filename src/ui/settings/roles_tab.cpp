// The Roles tab: one card per role below the owner with its permission bits as toggles, editable
// for roles ranked below the user's own; "Reset" restores a role's default bits.

#include <QHBoxLayout>
#include <QPointer>
#include <QVBoxLayout>
#include <map>

#include "admin_parts.h"
#include "admin_tabs.h"
#include "bridge/api/crdt.h"
#include "app/models/role_hierarchy.h"
#include "app/providers/app_state.h"
#include "app/detached_task.h"
#include "moderation_dialogs.h"
#include "role_permissions.h"
#include "theme/tarvex_theme.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_toast.h"
#include "ui/components/tarvex_toggle.h"

namespace tarvex {

namespace {

// Rebuilds its whole content from `_role` and `_permissions` whenever either reports a change, so
// the toggles hold no state of their own that has to be kept in step.
class RolesTab : public QWidget {
  public:
    RolesTab(AppState& state, const QString& serverId) : _state(state), _serverId(serverId) {
        auto* outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        outer->addWidget(adminPage(&_column));
        _role = state.myRoleProvider().watch(serverId);
        connect(_role.get(), &StateHolder::changed, this, [this] { rebuild(); });
        // Must exist before the first `rebuild`, which asks it whether the masks are still
        // loading.
        _permissions = new RolePermissions(serverId, this, [this] { rebuild(); });
        rebuild();
        // Comes after the first `rebuild`, so the page shows the loading text while the masks are
        // being read.
        _permissions->load();
    }

  private:
    void rebuild() {
        clearLayout(_column);
        const TarvexTheme& theme = TarvexTheme::applicationTheme();
        if (_permissions->loading()) {
            _column->addWidget(adminText(QStringLiteral("Loading…"), 13, theme.textSecondary));
            return;
        }
        // Until the viewer's role is known they count as a plain member, whose own card stays
        // locked because a role cannot edit itself.
        const QString viewer = _role->state().valueOr(QStringLiteral("member"));
        for (const ConfigurableRole& card : kConfigurableRoles) {
            const QString role = QString::fromLatin1(card.role);
            const bool editable = mayEditRole(viewer, role);
            const std::uint32_t mask = _permissions->mask(role);
            // Stays null for a locked card, which then gets no Reset button.
            TarvexButton* resetButton = nullptr;
            if (editable) {
                // `role` is captured by value because the click comes long after this loop has
                // ended.
                resetButton = new TarvexButton(QStringLiteral("Reset"), TarvexButtonVariant::ghost,
                                               [this, role] { _permissions->reset(role); });
                resetButton->setObjectName(QStringLiteral("role-reset-") + role);
            }
            QVBoxLayout* body = nullptr;
            auto* box = adminCard(capitalisedRole(role), &body, QString(),
                                  QColor(QString::fromLatin1(card.colour)), resetButton);
            box->setObjectName(QStringLiteral("role-card-") + role);
            for (const PermissionBit& bit : kPermissionBits) {
                auto* texts = new QWidget();
                auto* lines = new QVBoxLayout(texts);
                lines->setContentsMargins(0, 0, 0, 0);
                lines->addWidget(adminText(QString::fromLatin1(bit.label), 13, theme.textPrimary));
                lines->addWidget(adminText(QString::fromLatin1(bit.description), 11, theme.textSecondary));
                // A mask of 96 turns on the toggles for 32 and 64 and leaves the others off.
                auto* toggle = new TarvexToggle((mask & bit.bit) != 0);
                // The name joins role and bit value, as in `perm-admin-16`, so it is unique within
                // the tab.
                toggle->setObjectName(QStringLiteral("perm-%1-%2").arg(role).arg(bit.bit));
                if (editable) {
                    const std::uint32_t b = bit.bit;
                    // The handler only passes the change on; `setBit` updates the mask and the
                    // resulting `rebuild` draws the toggle anew.
                    toggle->setOnChanged([this, role, b](bool on) { _permissions->setBit(role, b, on); });
                } else {
                    toggle->setEnabled(false);
                }
                auto* row = adminRow({texts, toggle});
                // Gives the spare width to the texts, which pushes the toggle to the right edge.
                // The cast relies on `adminRow` laying its widgets out in a QHBoxLayout.
                static_cast<QHBoxLayout*>(row->layout())->setStretch(0, 1);
                body->addWidget(row);
            }
            _column->addWidget(box);
        }
    }

    AppState& _state;
    QString _serverId;
    // Set by `adminPage` in the constructor; `rebuild` empties and refills it.
    QVBoxLayout* _column = nullptr;
    // Held for the life of the tab, so the notifier behind the `changed` connection stays alive.
    std::shared_ptr<FutureNotifier<QString>> _role;
    // Owned through Qt's parent link to this tab, so it is not deleted by hand.
    RolePermissions* _permissions = nullptr;
};

}  // namespace

// The widget is returned without a parent, so the caller has to place it in a layout or give it
// one.
QWidget* makeRolesTab(AppState& state, const QString& serverId) {
    return new RolesTab(state, serverId);
}

}  // namespace tarvex
