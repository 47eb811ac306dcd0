#pragma once
// What a person's profile shows and offers, in both layouts: the names, the peer id's short form,
// the Twitch account it links to, which friend action it offers, whether it offers managing a
// server member, and the person's record in the member list of the server it was opened from.

#include <QString>
#include <cstdint>
#include <initializer_list>
#include <optional>

#include "tarvex/wire/records.h"

namespace tarvex {

struct FriendInfo;

// The name shown large: the local nickname, else the opener's nickname, else the profile name,
// else the peer id (its first 8 characters and "..." when longer).
QString profileShownName(const std::optional<QString>& localNickname, const QString& nickname,
                         const QString& profileName, const QString& peerId);
// The peer id as the footer shows it: whole up to 16 characters, else its last 8 in the compact
// card and its first 8, "..." and last 8 in the full one.
QString profileFooterId(const QString& peerId, bool full = false);
// Whether the card offers "Manage member": the user's role may manage the member's role and
// assign some role, or the user holds Manage Roles or Manage Channels.
bool profileCardCanManage(const QString& viewerRole, std::uint32_t permissions, const QString& targetRole);
// A Twitch user name the card links to: letters, digits and underscores, at most 25; anything
// else gives no chip.
bool isLinkableTwitchName(const QString& name);
// The Twitch account a profile links to: the first name given that is not empty (the opener's,
// the linked account, the profile's), none when that one cannot be linked.
QString profileTwitchName(std::initializer_list<QString> candidates);

// The role chip's text: the role with its first character upper-cased ("moderator" gives
// "Moderator"); none for no role.
std::optional<QString> profileRoleChip(const QString& role);

// The friend action of another person's profile, by their friend record: none gives "Add
// Friend", an incoming request "Accept Request", an outgoing one "Request Sent" (nothing to do),
// and a friend "Message" with the "Friends" mark.
enum class ProfileFriendAction { addFriend, acceptRequest, requestSent, message };
ProfileFriendAction profileFriendAction(const FriendInfo* record);

// The person's record in a server's member list: the member listed under `identity`, none when
// there is none.
const wire::MemberFfi* profileMemberRecord(const wire::List<wire::MemberFfi>& members,
                                           const QString& identity);

}  // namespace tarvex
