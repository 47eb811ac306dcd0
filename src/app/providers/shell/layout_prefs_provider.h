#pragma once
// Layout preferences: the profile card's style, which member groups are collapsed (each entry
// "<server id>:<group key>", in the order they were collapsed) and the widths of the two resizable
// side panels in logical pixels (readable at once with the default; the start-up sequence loads
// the stored values).

#include <string>
#include <vector>

#include "app/providers/base/preference_notifier.h"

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

class PanelWidthNotifier : public SyncPreferenceNotifier<double> {
  public:
    static constexpr double kDefault = 240;

    PanelWidthNotifier(std::string key, double low, double high, QObject* parent = nullptr)
        : SyncPreferenceNotifier<double>(std::move(key), kDefault, parent), _low(low), _high(high) {}

    double low() const { return _low; }
    double high() const { return _high; }
    double clamp(double width) const;
    // A missing or empty text keeps the width; one that is no number reads as the default.
    QCoro::Task<void> load();
    // Clamps; a result at least half a pixel away from the current width is published and then
    // saved as whole pixels (a failed save is logged and the width stays).
    QCoro::Task<void> setWidth(double width);
    QCoro::Task<void> reset() { return setWidth(kDefault); }

  private:
    double _low;
    double _high;
};

class ChannelSidebarWidthNotifier : public PanelWidthNotifier {
  public:
    explicit ChannelSidebarWidthNotifier(QObject* parent = nullptr)
        : PanelWidthNotifier("channel_sidebar_width", 180, 460, parent) {}
};

class MemberPanelWidthNotifier : public PanelWidthNotifier {
  public:
    explicit MemberPanelWidthNotifier(QObject* parent = nullptr)
        : PanelWidthNotifier("member_panel_width", 180, 420, parent) {}
};

}  // namespace tarvex
