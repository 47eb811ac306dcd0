/*
 * Keeps one server's role masks in memory and passes edits on to the core. `load` fills
 * `_defaults` and then `_masks`, and until it finishes `loading()` stays true. `setBit` and
 * `reset` both compute a whole new mask and hand it to `write`, together with the old one for
 * rollback. Whatever touches `_masks` then calls `_changed`, which is how the owning page learns
 * to redraw.
 */
#include "role_permissions.h"

#include "admin_parts.h"
#include "app/detached_task.h"
#include "app/models/role_hierarchy.h"
#include "bridge/api/crdt.h"
#include "moderation_dialogs.h"
#include "ui/components/tarvex_toast.h"

namespace tarvex {

// The comparison is strict, so nobody may edit the role they hold themselves.
bool mayEditRole(const QString& viewerRole, const QString& role) {
    return roleRank(role) < roleRank(viewerRole);
}

RolePermissions::RolePermissions(QString serverId, QWidget* context, std::function<void()> changed)
    : QObject(context), _serverId(std::move(serverId)), _context(context), _changed(std::move(changed)) {}

std::uint32_t RolePermissions::mask(const QString& role) const {
    const auto found = _masks.find(role);
    return found == _masks.end() ? 0 : found->second;
}

void RolePermissions::load() {
    startDetached(runLoad());
}

QCoro::Task<void> RolePermissions::runLoad() {
    // The page can close during an await and take this object with it, so members are touched
    // after a resume only once `self` has been checked.
    QPointer<RolePermissions> self(this);
    // Filled before the first await, because both the fallback below and `reset` read from it.
    for (const ConfigurableRole& card : kConfigurableRoles)
        _defaults[card.role] = api::defaultRolePermissions(std::string(card.role));
    const std::string serverId = _serverId.toStdString();
    std::map<QString, std::uint32_t> loaded;
    bool failed = false;
    try {
        for (const ConfigurableRole& card : kConfigurableRoles) {
            auto reading = api::getRolePermissions(serverId, std::string(card.role));
            loaded[card.role] = co_await reading;
            if (!self) co_return;
        }
    } catch (const std::exception&) {
        failed = true;
    }
    if (!self) co_return;
    // All or nothing: if one of the reads throws, the masks already read are dropped too and every
    // role shows its defaults.
    if (failed) loaded = _defaults;
    _masks = loaded;
    // Cleared before `_changed`, so that the redraw it triggers already shows the masks.
    _loading = false;
    _changed();
}

void RolePermissions::setBit(const QString& role, std::uint32_t bit, bool on) {
    const std::uint32_t old = mask(role);
    // With old = 96 (32 and 64), switching 16 on gives 112, and switching 32 off gives 64; the
    // other bits are kept.
    const std::uint32_t next = on ? (old | bit) : (old & ~bit);
    startDetached(write(role, next, old, QStringLiteral("Failed to update permissions: "), QString()));
}

void RolePermissions::reset(const QString& role) {
    const auto found = _defaults.find(role);
    if (found == _defaults.end()) return;
    startDetached(write(role, found->second, mask(role), QStringLiteral("Failed: "),
                        capitalisedRole(role) + QStringLiteral(" permissions reset to defaults")));
}

// QCoro tasks start running at once, so the new mask is in place and announced before `setBit` or
// `reset` returns; a second toggle therefore builds on the first. An empty `success` means no
// toast when the write goes through.
QCoro::Task<void> RolePermissions::write(QString role, std::uint32_t next, std::uint32_t old, QString failure,
                                         QString success) {
    QPointer<RolePermissions> self(this);
    QPointer<QWidget> context(_context);
    _masks[role] = next;
    _changed();
    try {
        auto writing = api::changeRolePermissions(_serverId.toStdString(), role.toStdString(), next);
        co_await writing;
    } catch (const std::exception& e) {
        if (!self) co_return;
        _masks[role] = old;
        _changed();
        adminToast(context, failure + QString::fromUtf8(e.what()), TarvexToastType::error);
        co_return;
    }
    if (!success.isEmpty()) adminToast(context, success, TarvexToastType::success);
}

}  // namespace tarvex
