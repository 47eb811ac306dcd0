#pragma once
// Moderation of one member of one server: ban, kick, mute (with a choice of duration or for a
// given one) and change of role. Each asks for confirmation where it has a dialog, makes one core
// call, marks the server's member and muted lists stale and reports the outcome in a toast. They
// check no permission themselves: the core refuses what the user may not do, and its text reaches
// the failure toast. `context` is the calling view: once it is gone, nothing more is shown.

#include <QString>
#include <cstdint>

class QWidget;

namespace tarvex {

class AppState;

struct MuteDuration {
    const char* label;
    std::int64_t seconds;  // 0 = permanent
};
inline constexpr MuteDuration kMuteDurations[] = {
    {"10 minutes", 600}, {"1 hour", 3600}, {"24 hours", 86400}, {"7 days", 604800}, {"Permanent", 0},
};

void showBanMemberDialog(QWidget* context, AppState& state, const QString& name, const QString& peerId,
                         const QString& serverId);
void showKickMemberDialog(QWidget* context, AppState& state, const QString& name, const QString& peerId,
                          const QString& serverId);
// "Mute member": one button per duration of `kMuteDurations`, then `muteMemberFor`.
void showMuteMemberDialog(QWidget* context, AppState& state, const QString& name, const QString& peerId,
                          const QString& serverId);
// No dialog: mutes at once. `label` names the duration in the success toast.
void muteMemberFor(QWidget* context, AppState& state, const QString& name, std::int64_t seconds,
                   const QString& label, const QString& peerId, const QString& serverId);
// `role` is "admin", "moderator" or "member".
void showChangeRoleDialog(QWidget* context, AppState& state, const QString& name, const QString& role,
                          const QString& peerId, const QString& serverId);

// The role name with its first character in upper case ("moderator" gives "Moderator").
QString capitalisedRole(const QString& role);

}  // namespace tarvex
