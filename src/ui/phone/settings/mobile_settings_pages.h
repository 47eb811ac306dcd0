#pragma once
// The phone's settings pages: the tiles of the Settings tab in their order, and the page each
// one opens. A page is the settings window's own section for that topic (the same controls on
// the same holders), so a change made on either layout is what the other one shows.

#include <QString>
#include <vector>
#include "ui/components/kit_icon.h"

class QWidget;

namespace tarvex {

class AppState;
class ShellNavigator;

struct MobileSettingsTile {
    QString key;  // the page's name: "appearance", "network", ...
    QString title;
    QString subtitle;
    KitIcon icon;
};

// Help first, then the topics of the settings window, About last.
const std::vector<MobileSettingsTile>& mobileSettingsTiles();
// The title of the page of `key` ("Profile" for the profile page); empty for an unknown key.
QString mobileSettingsPageTitle(const QString& key);

// The page of `key`, parentless; null for an unknown key or without an own id.
QWidget* buildMobileSettingsPage(const QString& key, AppState& state, ShellNavigator* navigator);

}  // namespace tarvex
