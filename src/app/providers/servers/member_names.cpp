/*
 * Gathers mention names in one pass over the members, offering up to three names for each and
 * keeping the first occurrence of a repeat.
 */
#include "app/providers/servers/member_names.h"

#include "app/providers/people/profile_provider.h"

namespace tarvex {

std::optional<QStringList> serverMemberNamesOf(const AsyncValue<MemberList>& members,
                                               const std::map<std::string, wire::UserProfile>& profiles) {
    // Only a missing value gives none; a loaded but empty member list gives an empty list of
    // names.
    if (!members.value) return std::nullopt;
    QStringList names;
    const auto add = [&](const std::string& name) {
        const QString text = QString::fromStdString(name);
        if (!text.isEmpty() && !names.contains(text)) names << text;
    };
    for (const auto& m : *members.value) {
        add(serverDisplayNameFor(profiles, m.peerId, m.nickname));
        add(m.displayName);
        if (const auto it = profiles.find(m.peerId); it != profiles.end()) add(it->second.displayName);
    }
    return names;
}

}  // namespace tarvex
