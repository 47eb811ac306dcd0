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
#include "theme/tarvex_theme.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_toast.h"
#include "ui/components/tarvex_toggle.h"

namespace tarvex {

namespace {

struct PermissionBit {
    std::uint32_t bit;
    const char* label;
    const char* description;
};
constexpr PermissionBit kBits[] = {
    {1, "Manage Server", "Server settings, profile, and deletion"},
    {2, "Manage Channels", "Create, edit, and delete channels"},
    {4, "Manage Roles", "Change member roles and labels"},
    {16, "Kick Members", "Remove or ban members"},
    {32, "Send Messages", "Send messages in channels"},
    {64, "Read Messages", "View messages in channels"},
    {128, "Manage Emotes", "Add and remove custom server emotes"},
};

struct RoleCard {
    const char* role;
    const char* colour;
};
constexpr RoleCard kRoles[] = {{"admin", "#AB47BC"}, {"moderator", "#FF9800"}, {"member", "#78909C"}};

class RolesTab : public QWidget {
  public:
    RolesTab(AppState& state, const QString& serverId) : _state(state), _serverId(serverId) {
        auto* outer = new QVBoxLayout(this);
        outer->setContentsMargins(0, 0, 0, 0);
        outer->addWidget(adminPage(&_column));
        _role = state.myRoleProvider().watch(serverId);
        connect(_role.get(), &StateHolder::changed, this, [this] { rebuild(); });
        rebuild();
        startDetached(load());
    }

  private:
    QCoro::Task<void> load() {
        QPointer<RolesTab> self(this);
        for (const RoleCard& card : kRoles)
            _defaults[card.role] = api::defaultRolePermissions(std::string(card.role));
        const std::string serverId = _serverId.toStdString();
        std::map<QString, std::uint32_t> loaded;
        bool failed = false;
        try {
            for (const RoleCard& card : kRoles) {
                auto reading = api::getRolePermissions(serverId, std::string(card.role));
                loaded[card.role] = co_await reading;
                if (!self) co_return;
            }
        } catch (const std::exception&) {
            failed = true;
        }
        if (!self) co_return;
        if (failed) loaded = _defaults;
        _masks = loaded;
        _loading = false;
        rebuild();
    }

    void rebuild() {
        clearLayout(_column);
        const TarvexTheme& theme = TarvexTheme::applicationTheme();
        if (_loading) {
            _column->addWidget(adminText(QStringLiteral("Loading…"), 13, theme.textSecondary));
            return;
        }
        const QString viewer = _role->state().valueOr(QStringLiteral("member"));
        for (const RoleCard& card : kRoles) {
            const QString role = QString::fromLatin1(card.role);
            const bool editable = roleRank(role) < roleRank(viewer);
            const std::uint32_t mask = _masks[role];
            TarvexButton* resetButton = nullptr;
            if (editable) {
                resetButton = new TarvexButton(QStringLiteral("Reset"), TarvexButtonVariant::ghost,
                                               [this, role] { startDetached(reset(role)); });
                resetButton->setObjectName(QStringLiteral("role-reset-") + role);
            }
            QVBoxLayout* body = nullptr;
            auto* box = adminCard(capitalisedRole(role), &body, QString(),
                                  QColor(QString::fromLatin1(card.colour)), resetButton);
            box->setObjectName(QStringLiteral("role-card-") + role);
            for (const PermissionBit& bit : kBits) {
                auto* texts = new QWidget();
                auto* lines = new QVBoxLayout(texts);
                lines->setContentsMargins(0, 0, 0, 0);
                lines->addWidget(adminText(QString::fromLatin1(bit.label), 13, theme.textPrimary));
                lines->addWidget(adminText(QString::fromLatin1(bit.description), 11, theme.textSecondary));
                auto* toggle = new TarvexToggle((mask & bit.bit) != 0);
                toggle->setObjectName(QStringLiteral("perm-%1-%2").arg(role).arg(bit.bit));
                if (editable) {
                    const std::uint32_t b = bit.bit;
                    toggle->setOnChanged([this, role, b](bool on) { startDetached(setBit(role, b, on)); });
                } else {
                    toggle->setEnabled(false);
                }
                auto* row = adminRow({texts, toggle});
                static_cast<QHBoxLayout*>(row->layout())->setStretch(0, 1);
                body->addWidget(row);
            }
            _column->addWidget(box);
        }
    }

    QCoro::Task<void> write(QString role, std::uint32_t next, std::uint32_t old, QString failure,
                            QString success) {
        QPointer<RolesTab> self(this);
        _masks[role] = next;
        rebuild();
        try {
            auto writing = api::changeRolePermissions(_serverId.toStdString(), role.toStdString(), next);
            co_await writing;
        } catch (const std::exception& e) {
            if (!self) co_return;
            _masks[role] = old;
            rebuild();
            adminToast(self, failure + QString::fromUtf8(e.what()), TarvexToastType::error);
            co_return;
        }
        if (!success.isEmpty()) adminToast(self, success, TarvexToastType::success);
    }

    QCoro::Task<void> setBit(QString role, std::uint32_t bit, bool on) {
        const std::uint32_t old = _masks[role];
        const std::uint32_t next = on ? (old | bit) : (old & ~bit);
        return write(role, next, old, QStringLiteral("Failed to update permissions: "), QString());
    }

    QCoro::Task<void> reset(QString role) {
        const auto found = _defaults.find(role);
        if (found == _defaults.end()) return []() -> QCoro::Task<void> { co_return; }();
        return write(role, found->second, _masks[role], QStringLiteral("Failed: "),
                     capitalisedRole(role) + QStringLiteral(" permissions reset to defaults"));
    }

    AppState& _state;
    QString _serverId;
    QVBoxLayout* _column = nullptr;
    std::shared_ptr<FutureNotifier<QString>> _role;
    std::map<QString, std::uint32_t> _defaults;
    std::map<QString, std::uint32_t> _masks;
    bool _loading = true;
};

}  // namespace

QWidget* makeRolesTab(AppState& state, const QString& serverId) {
    return new RolesTab(state, serverId);
}

}  // namespace tarvex
