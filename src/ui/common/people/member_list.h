#pragma once
// The member panel's list of one server: online members grouped by role (or under one "Online"
// divider when every online member is a plain member), then everybody offline under "Offline";
// the core's order is kept inside every group, and one person's devices are one row. Also the colours the
// panel gives each role.

#include <QColor>
#include <QHash>
#include <QSet>
#include <QString>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>
#include "tarvex/wire/records.h"

namespace tarvex {

struct TarvexTheme;

struct MemberListEntry {
    bool isDivider = false;
    bool online = false;  // a member that counts as online, or a divider of an online group
    // Dividers.
    QString label;
    int count = 0;  // before collapsing
    std::optional<QString> dividerRole;
    bool collapsed = false;
    // Members.
    wire::MemberFfi member;
    QString serverId;

    static MemberListEntry divider(bool collapsed, int count, bool online, const QString& label,
                                   std::optional<QString> role = std::nullopt);
    static MemberListEntry memberOf(const wire::MemberFfi& member, bool online, const QString& serverId);
};

struct MemberListResult {
    std::vector<MemberListEntry> entries;
    int total = 0;
    bool loading = false;
    std::optional<QString> error;
};

// What the grouping reads: the server's member records as the core returned them (none while
// they load), who is online, who the user is, and which groups ("<server id>:<label>") are
// collapsed.
struct MemberListInput {
    QString serverId;
    std::optional<std::vector<wire::MemberFfi>> members;
    bool loading = false;
    std::optional<QString> error;
    QSet<QString> onlineIdentities;
    QString ownId;
    bool invisible = false;  // the user shows as offline to others, and so here
    std::set<std::string> collapsedGroups;
    // The person behind a device id (the id itself when unlinked). Records of one person's
    // devices make one row, under the person's id, with the highest of their roles and the first
    // nickname; the person is online when any device is.
    std::function<QString(const QString&)> identityOf;
};

MemberListResult serverMemberEntries(const MemberListInput& input);

QColor roleGlowColor(const QString& role, const TarvexTheme& theme);
QColor roleLabelColor(const QString& role, const TarvexTheme& theme);
// "Owner", "Admin", "Moderator"; nothing for a plain member or an empty role.
std::optional<QString> roleLine(const QString& role);

// What the dot by a member's avatar says: syncing first, then online, else offline.
enum class MemberPresence { syncing, online, offline };
QString memberPresenceLabel(MemberPresence presence);  // "Syncing", "Online", "Offline"

// What one member's row of either layout's list shows.
struct MemberRowText {
    QString peerId;
    QString name;  // the shown name (server nickname first), else the record's name, else the id's start
    QString role;
    std::optional<QString> roleBadge;  // `roleLine` of the role
    QString twitch;                    // the member's Twitch name, else the profile's
    bool online = false;
    bool syncing = false;
    MemberPresence presence() const;
};

// A member entry of `serverMemberEntries` with the names (by peer id), the profiles' Twitch
// names and who is syncing, as `fillServerMembers` gathers them.
MemberRowText memberRowText(const MemberListEntry& entry, const QHash<QString, QString>& names,
                            const QHash<QString, QString>& profileTwitch, const QSet<QString>& syncing);

}  // namespace tarvex
