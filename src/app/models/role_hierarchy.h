#pragma once
// Which server role may act on which, shared by the member lists, menus and dialogs of both
// layouts. Roles are the core's texts; an unknown text ranks as a plain member.

#include <QString>
#include <QStringList>

namespace tarvex {

// "owner" 3, "admin" 2, "moderator" 1, anything else 0.
int roleRank(const QString& role);

// The roles the actor may give to others, as a list the caller may change.
QStringList assignableRoles(const QString& actorRole);

// An owner manages everyone, other owners included; an admin manages whoever ranks below; no
// lower role manages anyone.
bool canManageRole(const QString& actorRole, const QString& targetRole);

// Mute, kick and ban: whoever manages the target's role, or holds the Kick Members bit over a
// lower rank (what the core allows on every copy). Never oneself.
bool canModerateMember(const QString& actorRole, bool mayKick, const QString& targetRole, bool isSelf);

}  // namespace tarvex
