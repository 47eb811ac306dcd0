#pragma once
// What a member list offers the user about one member, and the moderation lists' loads and undo
// steps, for the desktop's Members tab and the phone's members page alike.

#include <QColor>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>
#include <qcoro/qcorotask.h>

#include "app/providers/servers/channel_access_families.h"
#include "app/providers/servers/server_families.h"

class QWidget;

namespace tarvex {

class AppState;
class StateHolder;
template <typename T>
class FutureNotifier;

// What a member list of one server follows: its members, the muted, the user's role and mask.
struct MemberListSources {
    MemberListSources(AppState& state, const QString& serverId);
    std::shared_ptr<FutureNotifier<MemberList>> members;
    std::shared_ptr<FutureNotifier<QString>> role;
    std::shared_ptr<FutureNotifier<MutedList>> muted;
    std::shared_ptr<FutureNotifier<std::uint32_t>> mask;
    // "member" and 0 while they load or failed.
    QString viewerRole() const;
    std::uint32_t viewerMask() const;
    std::vector<StateHolder*> holders() const;
};

// The actions on one member: the roles the user may give them (without their own), and whether
// the user may mute, kick and ban them (the Kick Members bit over a lower rank).
struct MemberActions {
    QStringList roles;
    bool moderate = false;
    bool any() const { return !roles.isEmpty() || moderate; }
};
MemberActions memberActionsFor(const QString& viewerRole, std::uint32_t mask, const QString& targetRole,
                               bool isSelf);
// Owners and admins see the muted and banned lists, with unmute and unban.
bool seesModerationLists(const QString& viewerRole);
// The role's colour: owner warning, admin violet, moderator between warning and danger.
QColor roleColour(const QString& role);
// A muted entry: "Permanent", "Expired", or the time left ("2h 5m left") at `nowMs`.
QString mutedStatusText(const wire::MutedMemberFfi& entry, qint64 nowMs);
// A muted member by their server nickname or display name, or the start of their id once gone.
QString mutedMemberName(const MemberList& members, const QString& peerId);

// The banned ids, null when the core cannot give them.
QCoro::Task<std::optional<QStringList>> loadBannedMembers(QString serverId);
// Each reports in a toast over `context` and gives whether it succeeded.
QCoro::Task<bool> unmuteMemberFlow(QPointer<QWidget> context, AppState* state, QString serverId,
                                   QString peerId);
QCoro::Task<bool> unbanMemberFlow(QPointer<QWidget> context, AppState* state, QString serverId,
                                  QString peerId);

}  // namespace tarvex
