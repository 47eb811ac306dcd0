/*
 * Decides what the user may do to a member, words and colours the facts a member list shows, and
 * runs the unmute, unban and banned-list calls. A list watches its server through
 * MemberListSources, redraws when one of the holders changes, and feeds the viewer's role and mask
 * to memberActionsFor() for each row. The flows turn the core's exceptions into a toast and a
 * false result, and invalidate the affected providers only after success.
 */
#include "member_admin.h"

#include <QDateTime>
#include <chrono>

#include "admin_parts.h"
#include "app/models/moderation_text.h"
#include "app/models/qt_text.h"
#include "app/models/role_hierarchy.h"
#include "app/providers/app_state.h"
#include "bridge/api/crdt.h"
#include "server_permissions.h"
#include "theme/tarvex_theme.h"
#include "ui/components/tarvex_toast.h"

namespace tarvex {

MemberListSources::MemberListSources(AppState& state, const QString& serverId)
    : members(state.serverMembersProvider().watch(serverId)),
      role(state.myRoleProvider().watch(serverId)),
      muted(state.mutedMembersProvider().watch(serverId)),
      mask(state.myPermissionsProvider().watch(serverId)) {}

QString MemberListSources::viewerRole() const {
    return role->state().valueOr(QStringLiteral("member"));
}

std::uint32_t MemberListSources::viewerMask() const {
    return mask->state().valueOr(0);
}

// Raw pointers for connecting to the change signals. They stay valid only as long as something,
// such as this struct, keeps the notifiers alive.
std::vector<StateHolder*> MemberListSources::holders() const {
    return {members.get(), role.get(), muted.get(), mask.get()};
}

// Roles and moderation are judged separately: roles by rank alone, moderation by the kick bit and
// rank together. Either half can be empty while the other is not.
MemberActions memberActionsFor(const QString& viewerRole, std::uint32_t mask, const QString& targetRole,
                               bool isSelf) {
    MemberActions actions;
    if (!isSelf && canManageRole(viewerRole, targetRole))
        for (const QString& role : assignableRoles(viewerRole))
            if (role != targetRole) actions.roles << role;
    actions.moderate = canModerateMember(viewerRole, (mask & perm::kickMembers) != 0, targetRole, isSelf);
    return actions;
}

bool seesModerationLists(const QString& viewerRole) {
    return viewerRole == QLatin1String("owner") || viewerRole == QLatin1String("admin");
}

QColor roleColour(const QString& role) {
    const TarvexTheme& theme = TarvexTheme::applicationTheme();
    if (role == QLatin1String("owner")) return theme.warning;
    if (role == QLatin1String("admin")) return QColor(QStringLiteral("#A78BFA"));
    if (role == QLatin1String("moderator")) return lerpColor(theme.warning, theme.danger, 0.5);
    return theme.textSecondary;
}

// The order of the tests matters: a permanent mute is recognised before its end time is looked at.
// With an end at 10,000 ms and a clock of 4,000 ms, 6,000 ms are formatted; an end equal to the
// clock is not yet expired.
QString mutedStatusText(const wire::MutedMemberFfi& entry, qint64 nowMs) {
    if (entry.permanent) return QStringLiteral("Permanent");
    if (entry.mutedUntilMs < nowMs) return QStringLiteral("Expired");
    return formatMuteRemaining(std::chrono::milliseconds(entry.mutedUntilMs - nowMs)) +
           QStringLiteral(" left");
}

QString mutedMemberName(const MemberList& members, const QString& peerId) {
    for (const auto& m : members)
        if (q(m.peerId) == peerId) return m.nickname.empty() ? q(m.displayName) : q(m.nickname);
    // An id of 12 characters is shown whole; from 13 on, the first 12 are followed by an ellipsis.
    return peerId.size() <= 12 ? peerId : peerId.left(12) + QStringLiteral("…");
}

// Null means the call failed, an empty list that nobody is banned. Callers who treat the two
// differently must test for null.
QCoro::Task<std::optional<QStringList>> loadBannedMembers(QString serverId) {
    try {
        auto reading = api::getBannedMembers(serverId.toStdString());
        QStringList banned;
        for (const auto& id : co_await reading) banned << q(id);
        co_return banned;
    } catch (const std::exception&) {
    }
    co_return std::nullopt;
}

// Holds the widget in a QPointer, as it may be destroyed during the await. `state` is a plain
// pointer and has to outlive the call.
QCoro::Task<bool> unmuteMemberFlow(QPointer<QWidget> context, AppState* state, QString serverId,
                                   QString peerId) {
    try {
        auto running = api::unmuteMember(serverId.toStdString(), peerId.toStdString());
        co_await running;
    } catch (const std::exception& e) {
        adminToast(context, QStringLiteral("Failed to unmute: ") + QString::fromUtf8(e.what()),
                   TarvexToastType::error);
        co_return false;
    }
    state->mutedMembersProvider().invalidate(serverId);
    state->serverMembersProvider().invalidate(serverId);
    adminToast(context, QStringLiteral("Member unmuted"), TarvexToastType::success);
    co_return true;
}

QCoro::Task<bool> unbanMemberFlow(QPointer<QWidget> context, AppState* state, QString serverId,
                                  QString peerId) {
    try {
        auto running = api::unbanMember(serverId.toStdString(), peerId.toStdString());
        co_await running;
    } catch (const std::exception& e) {
        adminToast(context, QStringLiteral("Failed to unban: ") + QString::fromUtf8(e.what()),
                   TarvexToastType::error);
        co_return false;
    }
    // Only the member list is invalidated here. The banned ids come from a direct call, not a
    // provider, so whoever shows them must load them again.
    state->serverMembersProvider().invalidate(serverId);
    adminToast(context, QStringLiteral("Member unbanned"), TarvexToastType::success);
    co_return true;
}

}  // namespace tarvex
