/*
 * Decides what a profile shows and offers, using only the values and records passed in. The
 * functions keep no state between calls, so they need no set order. Where several sources compete,
 * they are tried in turn and the first that applies decides.
 */
#include "ui/common/people/profile_rules.h"

#include <QRegularExpression>

#include "app/models/role_hierarchy.h"
#include "app/providers/people/friends_notifier.h"

namespace tarvex {

bool profileCardCanManage(const QString& viewerRole, std::uint32_t permissions, const QString& targetRole) {
    if (canManageRole(viewerRole, targetRole) && !assignableRoles(viewerRole).isEmpty()) return true;
    // Either bit alone is enough here, whatever the target's role.
    return (permissions & (perm::manageRoles | perm::manageChannels)) != 0;
}

bool isLinkableTwitchName(const QString& name) {
    static const QRegularExpression kName(QStringLiteral("^[A-Za-z0-9_]{1,25}$"));
    return kName.match(name).hasMatch();
}

QString profileTwitchName(std::initializer_list<QString> candidates) {
    // The first non-empty name settles the result: {"", "bad name", "good"} gives an empty string,
    // not "good".
    for (const QString& name : candidates)
        if (!name.isEmpty()) return isLinkableTwitchName(name) ? name : QString();
    return {};
}

QString profileShownName(const std::optional<QString>& localNickname, const QString& nickname,
                         const QString& profileName, const QString& peerId) {
    // A local nickname that is set but empty still displaces the opener's nickname, so the profile
    // name comes next.
    const QString candidate = localNickname ? *localNickname : nickname;
    if (!candidate.isEmpty()) return candidate;
    if (!profileName.isEmpty()) return profileName;
    return peerId.size() <= 8 ? peerId : peerId.left(8) + QStringLiteral("...");
}

QString profileFooterId(const QString& peerId, bool full) {
    if (peerId.size() <= 16) return peerId;
    return full ? peerId.left(8) + QStringLiteral("...") + peerId.right(8) : peerId.right(8);
}

std::optional<QString> profileRoleChip(const QString& role) {
    if (role.isEmpty()) return std::nullopt;
    return role.left(1).toUpper() + role.mid(1);
}

ProfileFriendAction profileFriendAction(const FriendInfo* record) {
    if (!record) return ProfileFriendAction::addFriend;
    // Status is tested before direction, so an accepted request that was once incoming gives
    // `message`, not `acceptRequest`.
    if (record->status == QStringLiteral("accepted")) return ProfileFriendAction::message;
    if (record->direction == QStringLiteral("incoming")) return ProfileFriendAction::acceptRequest;
    return ProfileFriendAction::requestSent;
}

const wire::MemberFfi* profileMemberRecord(const wire::List<wire::MemberFfi>& members,
                                           const QString& identity) {
    const std::string id = identity.toStdString();
    for (const wire::MemberFfi& m : members)
        if (m.peerId == id) return &m;
    return nullptr;
}

}  // namespace tarvex
