#include "app/providers/shell/layout_prefs_provider.h"

#include <QString>
#include <algorithm>
#include <cmath>

#include "app/providers/chat/composer_insert_provider.h"

namespace tarvex {

ProfileCardStyle profileCardStyleFromKey(const std::string& text) {
    return text == "expanded" ? ProfileCardStyle::expanded : ProfileCardStyle::compact;
}

std::string profileCardStyleName(ProfileCardStyle style) {
    return style == ProfileCardStyle::expanded ? "expanded" : "compact";
}

QCoro::Task<void> ProfileCardStyleNotifier::load() {
    return loadStored(
        [](const prefs::StoredText& text) {
            return prefs::isBlank(text) ? std::nullopt
                                        : std::optional<ProfileCardStyle>(profileCardStyleFromKey(*text));
        },
        "profileCardStyle.load() failed: ");
}

QCoro::Task<void> ProfileCardStyleNotifier::setStyle(ProfileCardStyle style) {
    if (style == state()) co_return;
    publish(style);
    try {
        co_await save(profileCardStyleName(style));
    } catch (const std::exception& e) {
        logPreferenceFailure("profileCardStyle save failed: ", e);
    }
}

std::string CollapsedMemberGroupsNotifier::groupKey(const std::string& serverId, const std::string& group) {
    return ComposerInsert::channelScope(serverId, group);
}

bool CollapsedMemberGroupsNotifier::isCollapsed(const std::string& serverId, const std::string& group) const {
    const auto& groups = state();
    return std::find(groups.begin(), groups.end(), groupKey(serverId, group)) != groups.end();
}

QCoro::Task<void> CollapsedMemberGroupsNotifier::load() {
    QPointer<CollapsedMemberGroupsNotifier> self(this);
    try {
        const prefs::StoredText text = co_await readStored();
        if (!self || prefs::isBlank(text)) co_return;
        std::vector<std::string> groups;
        for (const QString& piece : QString::fromStdString(*text).split('\n', Qt::SkipEmptyParts)) {
            const std::string entry = piece.toStdString();
            if (std::find(groups.begin(), groups.end(), entry) == groups.end()) groups.push_back(entry);
        }
        self->publish(std::move(groups));
    } catch (const std::exception& e) {
        logPreferenceFailure("collapsedMemberGroups.load() failed: ", e);
    }
}

QCoro::Task<void> CollapsedMemberGroupsNotifier::toggle(std::string serverId, std::string group) {
    const std::string key = groupKey(serverId, group);
    std::vector<std::string> next = state();
    const auto it = std::find(next.begin(), next.end(), key);
    if (it != next.end())
        next.erase(it);
    else
        next.push_back(key);
    std::string text;
    for (const auto& entry : next) {
        if (!text.empty()) text += '\n';
        text += entry;
    }
    publish(std::move(next));
    try {
        co_await save(std::move(text));
    } catch (const std::exception& e) {
        logPreferenceFailure("collapsedMemberGroups save failed: ", e);
    }
}

double PanelWidthNotifier::clamp(double width) const {
    if (!std::isfinite(width)) return kDefault;
    return std::clamp(width, _low, _high);
}

QCoro::Task<void> PanelWidthNotifier::load() {
    QPointer<PanelWidthNotifier> self(this);
    const std::string name = key();
    try {
        auto reading = readStored();
        const prefs::StoredText text = co_await reading;
        if (!self || prefs::isBlank(text)) co_return;
        bool ok = false;
        const double value = QString::fromStdString(*text).toDouble(&ok);
        self->publish(self->clamp(ok ? value : kDefault));
    } catch (const std::exception& e) {
        logPreferenceFailure((name + ".load() failed: ").c_str(), e);
    }
}

QCoro::Task<void> PanelWidthNotifier::setWidth(double width) {
    const double next = clamp(width);
    if (std::abs(next - state()) < 0.5) co_return;
    publish(next);
    const std::string name = key();
    try {
        auto saving = save(std::to_string(static_cast<long long>(std::lround(next))));
        co_await saving;
    } catch (const std::exception& e) {
        logPreferenceFailure((name + " save failed: ").c_str(), e);
    }
}

}  // namespace tarvex
