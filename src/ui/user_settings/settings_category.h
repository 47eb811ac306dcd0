#pragma once
// The settings window's categories in rail order, their labels, search keywords and route keys,
// and the rules of the rail: which categories a search leaves and which one is shown.

#include <QSize>
#include <QString>
#include <optional>
#include <vector>

#include "ui/components/kit_icon.h"

namespace tarvex {

enum class SettingsCategory {
    profile,
    appearance,
    accessibility,
    network,
    storage,
    audio,
    shortcuts,
    security,
    devices,
    backup,
    updates,
    about,
};

const std::vector<SettingsCategory>& allSettingsCategories();
QString settingsCategoryLabel(SettingsCategory category);
QString settingsCategoryKeywords(SettingsCategory category);
KitIcon settingsCategoryIcon(SettingsCategory category);
// The key a settings route names a category by ("profile", "storage", ...).
QString settingsCategoryKey(SettingsCategory category);
std::optional<SettingsCategory> settingsCategoryFromKey(const QString& key);

// The categories whose label (case ignored) or keywords hold the trimmed query, in rail order;
// all of them for an empty query.
std::vector<SettingsCategory> filteredSettingsCategories(const QString& query);
// The active category when the list holds it or is empty, else the list's first.
SettingsCategory shownSettingsCategory(SettingsCategory active,
                                       const std::vector<SettingsCategory>& filtered);

// The window's logical size in an application window of `window` logical size: at most 920 by
// 680 and 90 % by 86 % of the window, at least 360 by 420 unless that maximum is smaller.
QSize settingsWindowSize(const QSize& window);

}  // namespace tarvex
