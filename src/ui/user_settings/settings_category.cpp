/*
 * Answers every question about settings categories from one constant table: order, label, key,
 * keywords and icon. Lookups by category or by key walk that table, and the search returns its
 * matches in table order. The rail first filters with the typed query and then passes the result
 * to shownSettingsCategory to learn which page to show. The window size at the end is plain
 * arithmetic and uses no table.
 */
#include "settings_category.h"

#include <algorithm>
#include <cmath>

namespace tarvex {

namespace {

struct CategoryInfo {
    SettingsCategory category;
    const char* key;
    const char* label;
    const char* keywords;
    KitIcon icon;
};

// The row order is the rail order. A new enum value needs a row here: without one it is missing
// from the list, the search and the key lookup, and infoOf answers with the first row. Keywords
// must be lower case, since the search lowers only the query and the label.
const CategoryInfo kCategories[] = {
    {SettingsCategory::profile, "profile", "Profile",
     "profile display name status about me avatar banner twitch connection", KitIcon::people},
    {SettingsCategory::appearance, "appearance", "Appearance",
     "appearance theme dark light mode accent color background image layout dock classic invisible",
     KitIcon::monitor},
    {SettingsCategory::accessibility, "accessibility", "Accessibility",
     "accessibility contrast motion reduce animations transitions transparency blur text size voice screen "
     "reader voiceover",
     KitIcon::info},
    {SettingsCategory::network, "network", "Network",
     "network relay server domain connection offline delivery inbox buffer retention media forwarder",
     KitIcon::network},
    {SettingsCategory::storage, "storage", "Files & Storage",
     "files storage disk space cache clear reclaim downloads breakdown auto download threshold data location "
     "folder media image quality webp shards vault size limit cleanup manage",
     KitIcon::copy},
    {SettingsCategory::audio, "audio", "Audio & Video",
     "audio video voice microphone mic speaker camera gain quality test ringtone devices",
     KitIcon::microphone},
    {SettingsCategory::shortcuts, "shortcuts", "Shortcuts", "shortcuts keyboard keys hotkeys chat input",
     KitIcon::gamepad},
    {SettingsCategory::security, "security", "Security",
     "security app lock password device protection keychain recovery phrase mnemonic encrypt blocked block "
     "unblock report always relay calls ip address turn privacy hide",
     KitIcon::lock},
    {SettingsCategory::devices, "devices", "Devices",
     "devices linked multi device link sync revoke remove reset", KitIcon::platformAndroid},
    {SettingsCategory::backup, "backup", "Backup", "backup export proof verify signature", KitIcon::shield},
    {SettingsCategory::updates, "updates", "Updates", "updates version install download release",
     KitIcon::chevronRight},
    {SettingsCategory::about, "about", "About", "about version contact legal licenses follow support",
     KitIcon::info},
};

// Falls back to the first row, Profile, for a category that has no row, so callers always get a
// valid reference.
const CategoryInfo& infoOf(SettingsCategory category) {
    for (const CategoryInfo& info : kCategories) {
        if (info.category == category) return info;
    }
    return kCategories[0];
}

}  // namespace

// Built from the table on first use and kept, so the returned reference stays valid for the rest
// of the program.
const std::vector<SettingsCategory>& allSettingsCategories() {
    static const std::vector<SettingsCategory> all = [] {
        std::vector<SettingsCategory> out;
        for (const CategoryInfo& info : kCategories) out.push_back(info.category);
        return out;
    }();
    return all;
}

QString settingsCategoryLabel(SettingsCategory category) {
    return QString::fromUtf8(infoOf(category).label);
}
QString settingsCategoryKeywords(SettingsCategory category) {
    return QString::fromUtf8(infoOf(category).keywords);
}
KitIcon settingsCategoryIcon(SettingsCategory category) {
    return infoOf(category).icon;
}
QString settingsCategoryKey(SettingsCategory category) {
    return QString::fromUtf8(infoOf(category).key);
}

// The match is exact and case counts: "storage" is found, "Storage" is not. An unknown key gives
// none instead of the Profile fallback, so the caller can tell.
std::optional<SettingsCategory> settingsCategoryFromKey(const QString& key) {
    for (const CategoryInfo& info : kCategories) {
        if (key == QLatin1String(info.key)) return info.category;
    }
    return std::nullopt;
}

// The query is matched as one piece of text, not word by word: "download" finds Files & Storage
// and Updates, "dark light" finds Appearance, but "light dark" finds nothing.
std::vector<SettingsCategory> filteredSettingsCategories(const QString& query) {
    const QString q = query.trimmed().toLower();
    if (q.isEmpty()) return allSettingsCategories();
    std::vector<SettingsCategory> out;
    for (const CategoryInfo& info : kCategories) {
        if (QString::fromUtf8(info.label).toLower().contains(q) ||
            QString::fromUtf8(info.keywords).contains(q)) {
            out.push_back(info.category);
        }
    }
    return out;
}

// With Security active and "download" typed, the page shown is Files & Storage. A search without
// matches keeps the active page instead of leaving the window blank.
SettingsCategory shownSettingsCategory(SettingsCategory active,
                                       const std::vector<SettingsCategory>& filtered) {
    if (filtered.empty() || std::find(filtered.begin(), filtered.end(), active) != filtered.end())
        return active;
    return filtered.front();
}

// A 1000 by 700 window gives 900 by 602, and 2000 by 1000 gives the caps, 920 by 680. The minimums
// are themselves limited by the maximums, so a 300 by 400 window gives 270 by 344 and not 360 by
// 420.
QSize settingsWindowSize(const QSize& window) {
    const double maxW = std::min(window.width() * 0.9, 920.0);
    const double minW = std::min(360.0, maxW);
    const double maxH = std::min(window.height() * 0.86, 680.0);
    const double minH = std::min(420.0, maxH);
    // The window takes its largest allowed size; the minimum only matters where it exceeds it.
    return QSize(static_cast<int>(std::floor(std::max(minW, maxW))),
                 static_cast<int>(std::floor(std::max(minH, maxH))));
}

}  // namespace tarvex
