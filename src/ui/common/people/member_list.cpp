/*
 * Turns a server's raw member records into the entries of the member panel, and works out each
 * row's text and the role colours. `serverMemberEntries` runs in stages: it settles loading and
 * errors, folds device records into people, splits the people into online and offline, then emits
 * a divider and its members group by group. `memberRowText` later takes one of those member
 * entries and adds names and sync state gathered elsewhere. The functions keep no state between
 * calls, so a changed input needs a new run.
 */
#include "ui/common/people/member_list.h"

#include <map>

#include "app/models/role_hierarchy.h"
#include "app/providers/shell/layout_prefs_provider.h"
#include "theme/contrast.h"
#include "theme/tarvex_theme.h"

namespace tarvex {

namespace {

QString text(const std::string& value) {
    return QString::fromStdString(value);
}

// Averages the colour channels, so a red of 1.0 with a red of 0.5 gives 0.75. Alpha is not carried
// over; the result is opaque.
QColor halfway(const QColor& a, const QColor& b) {
    return QColor::fromRgbF((a.redF() + b.redF()) / 2, (a.greenF() + b.greenF()) / 2,
                            (a.blueF() + b.blueF()) / 2);
}

}  // namespace

MemberListEntry MemberListEntry::divider(bool collapsed, int count, bool online, const QString& label,
                                         std::optional<QString> role) {
    MemberListEntry entry;
    entry.isDivider = true;
    entry.collapsed = collapsed;
    entry.count = count;
    entry.online = online;
    entry.label = label;
    entry.dividerRole = std::move(role);
    return entry;
}

MemberListEntry MemberListEntry::memberOf(const wire::MemberFfi& member, bool online,
                                          const QString& serverId) {
    MemberListEntry entry;
    entry.member = member;
    entry.online = online;
    entry.serverId = serverId;
    return entry;
}

// Tells four outcomes apart: loading, failed, an empty server (no entries, total 0) and a filled
// list. An error outranks records passed along with it, so a caller that wants to keep older
// records on screen must leave `error` unset.
MemberListResult serverMemberEntries(const MemberListInput& in) {
    MemberListResult result;
    if (in.loading || (!in.members && !in.error)) {
        result.loading = true;
        return result;
    }
    if (in.error) {
        result.error = in.error;
        return result;
    }
    if (in.members->empty()) return result;
    // One record per person, at the place of the person's first record.
    std::vector<wire::MemberFfi> members;
    std::map<QString, std::size_t> personAt;
    for (const auto& m : *in.members) {
        const QString person = in.identityOf ? in.identityOf(text(m.peerId)) : text(m.peerId);
        // Stores the index the next kept record will get, so this has to run before the push
        // below. With records A1, B, A2, where A1 and A2 belong to person A, the map holds A at 0
        // and B at 1, and A2 is folded into slot 0.
        const auto [it, fresh] = personAt.try_emplace(person, members.size());
        if (fresh) {
            members.push_back(m);
            members.back().peerId = person.toStdString();
            continue;
        }
        wire::MemberFfi& kept = members[it->second];
        // Only a strictly higher rank replaces the role, while the nickname and Twitch name are
        // filled in only while empty, so the earliest non-empty one stays.
        if (roleRank(text(m.role)) > roleRank(text(kept.role))) kept.role = m.role;
        if (kept.nickname.empty()) kept.nickname = m.nickname;
        if (kept.twitchUsername.empty()) kept.twitchUsername = m.twitchUsername;
    }

    // These pointers lead into `members`, which must not grow or be reordered from here on.
    std::vector<const wire::MemberFfi*> online, offline;
    for (const auto& m : members) {
        const QString id = text(m.peerId);
        // The user's own row follows the invisible switch alone, whether or not the online set
        // holds their id.
        const bool isOnline = id == in.ownId ? !in.invisible : in.onlineIdentities.contains(id);
        (isOnline ? online : offline).push_back(&m);
    }
    // The label is part of the key, so rewording a divider also detaches it from collapses stored
    // under the old wording.
    const auto collapsed = [&](const QString& label) {
        return in.collapsedGroups.count(CollapsedMemberGroupsNotifier::groupKey(in.serverId.toStdString(),
                                                                                label.toStdString())) != 0;
    };
    // A collapsed group still emits its divider with the full count: three offline people in a
    // closed group give one entry with count 3.
    const auto emitGroup = [&](const QString& label, const std::vector<const wire::MemberFfi*>& group,
                               bool isOnline, std::optional<QString> role) {
        const bool closed = collapsed(label);
        result.entries.push_back(
            MemberListEntry::divider(closed, int(group.size()), isOnline, label, std::move(role)));
        if (closed) return;
        for (const auto* m : group)
            result.entries.push_back(MemberListEntry::memberOf(*m, isOnline, in.serverId));
    };

    // Starts false when nobody is online, so no "Online" divider with a count of 0 appears; the
    // role loop then has nothing to emit either.
    bool onlyMembers = !online.empty();
    for (const auto* m : online) onlyMembers = onlyMembers && m->role == "member";
    if (onlyMembers) {
        emitGroup(QStringLiteral("Online"), online, true, std::nullopt);
    } else {
        // The order of this table is the order of the groups in the panel.
        static const std::pair<const char*, const char*> kRoles[] = {
            {"owner", "Owner"}, {"admin", "Admin"}, {"moderator", "Moderator"}, {"member", "Members"}};
        for (const auto& [role, label] : kRoles) {
            std::vector<const wire::MemberFfi*> group;
            for (const auto* m : online) {
                if (m->role == role) group.push_back(m);
            }
            if (!group.empty()) emitGroup(QString::fromLatin1(label), group, true, QString::fromLatin1(role));
        }
    }
    if (!offline.empty()) emitGroup(QStringLiteral("Offline"), offline, false, std::nullopt);
    // Counts people after merging, those in collapsed groups included.
    result.total = int(members.size());
    return result;
}

QColor roleGlowColor(const QString& role, const TarvexTheme& theme) {
    if (role == "owner") return theme.warning;
    if (role == "admin") return QColor(0xA7, 0x8B, 0xFA);
    if (role == "moderator") return halfway(theme.warning, theme.danger);
    return theme.accent;
}

QColor roleLabelColor(const QString& role, const TarvexTheme& theme) {
    // The glow's colour is a mark's; as text it is moved until it reads on the page (the admin's
    // light violet on white would not).
    if (role == "owner" || role == "admin" || role == "moderator")
        return Contrast::ensureContrast(roleGlowColor(role, theme), theme.opaqueBackground(),
                                        Contrast::kTextRatio);
    return theme.textSecondary;
}

std::optional<QString> roleLine(const QString& role) {
    if (role.isEmpty() || role == "member") return std::nullopt;
    return role.left(1).toUpper() + role.mid(1);
}

QString memberPresenceLabel(MemberPresence presence) {
    switch (presence) {
        case MemberPresence::syncing:
            return QStringLiteral("Syncing");
        case MemberPresence::online:
            return QStringLiteral("Online");
        case MemberPresence::offline:
            break;
    }
    return QStringLiteral("Offline");
}

MemberPresence MemberRowText::presence() const {
    if (syncing) return MemberPresence::syncing;
    return online ? MemberPresence::online : MemberPresence::offline;
}

MemberRowText memberRowText(const MemberListEntry& entry, const QHash<QString, QString>& names,
                            const QHash<QString, QString>& profileTwitch, const QSet<QString>& syncing) {
    MemberRowText row;
    const wire::MemberFfi& m = entry.member;
    row.peerId = text(m.peerId);
    row.name = names.value(row.peerId);
    // An id `abcdefghijkl` with no name anywhere shows as `abcdefgh`.
    if (row.name.isEmpty()) row.name = m.displayName.empty() ? row.peerId.left(8) : text(m.displayName);
    row.role = text(m.role);
    row.roleBadge = roleLine(row.role);
    row.twitch = text(m.twitchUsername);
    if (row.twitch.isEmpty()) row.twitch = profileTwitch.value(row.peerId);
    row.online = entry.online;
    row.syncing = syncing.contains(row.peerId);
    return row;
}

}  // namespace tarvex
