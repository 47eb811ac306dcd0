#pragma once
// Layout preferences of the profile card and the member list: the card's style and which member
// groups are collapsed (each entry "<server id>:<group key>", in the order they were collapsed).

#include <string>
#include <vector>

#include "preference_notifier.h"

namespace tarvex {

enum class ProfileCardStyle { compact, expanded };
// "expanded" gives expanded; every other text compact.
ProfileCardStyle profileCardStyleFromKey(const std::string& text);
std::string profileCardStyleName(ProfileCardStyle style);

class ProfileCardStyleNotifier : public SyncPreferenceNotifier<ProfileCardStyle> {
public:
    explicit ProfileCardStyleNotifier(QObject* parent = nullptr)
        : SyncPreferenceNotifier<ProfileCardStyle>("profile_card_style", ProfileCardStyle::compact, parent) {}
    QCoro::Task<void> load();
    QCoro::Task<void> setStyle(ProfileCardStyle style);
};

class CollapsedMemberGroupsNotifier : public SyncPreferenceNotifier<std::vector<std::string>> {
public:
    explicit CollapsedMemberGroupsNotifier(QObject* parent = nullptr)
        : SyncPreferenceNotifier<std::vector<std::string>>("collapsed_member_groups", {}, parent) {}

    static std::string groupKey(const std::string& serverId, const std::string& group);
    bool isCollapsed(const std::string& serverId, const std::string& group) const;

    QCoro::Task<void> load();
    // Collapses or expands one group, publishes, then saves (a failed save is logged).
    QCoro::Task<void> toggle(std::string serverId, std::string group);
};

}  // namespace tarvex
