/*
 * Decides by rank who may act on whom. `canModerateMember` builds on `canManageRole`, which
 * compares the numbers from `roleRank`.
 */
#include "app/models/role_hierarchy.h"

namespace tarvex {

int roleRank(const QString& role) {
    if (role == QLatin1String("owner")) return 3;
    if (role == QLatin1String("admin")) return 2;
    if (role == QLatin1String("moderator")) return 1;
    return 0;
}

QStringList assignableRoles(const QString& actorRole) {
    if (actorRole == QLatin1String("owner")) return {"admin", "moderator", "member"};
    if (actorRole == QLatin1String("admin")) return {"moderator", "member"};
    return {};
}

bool canManageRole(const QString& actorRole, const QString& targetRole) {
    // Needed apart from the rank test, which would refuse one owner acting on another, since 3 is
    // not below 3.
    if (actorRole == QLatin1String("owner")) return true;
    const int actor = roleRank(actorRole);
    return actor > 1 && roleRank(targetRole) < actor;
}

bool canModerateMember(const QString& actorRole, bool mayKick, const QString& targetRole, bool isSelf) {
    if (isSelf) return false;
    // With `mayKick` a moderator may act on a member (1 > 0) but not on another moderator.
    return canManageRole(actorRole, targetRole) || (mayKick && roleRank(actorRole) > roleRank(targetRole));
}

}  // namespace tarvex
