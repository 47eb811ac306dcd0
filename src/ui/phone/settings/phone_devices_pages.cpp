/*
 * Assembles each page from the settings window's list and button builders and returns it as one
 * new widget tree; nothing is stored here between calls. The devices page stacks its captions and
 * buttons by hand, while the two people pages pass the same row look to different lists.
 */
#include "ui/phone/settings/phone_devices_pages.h"

#include <QVBoxLayout>

#include "ui/archive/recovery_pool_dialogs.h"
#include "ui/components/tarvex_button.h"
#include "ui/phone/settings/phone_settings_parts.h"
#include "ui/user_settings/devices_section.h"
#include "ui/user_settings/people_section.h"
#include "ui/user_settings/settings_controls.h"

namespace tarvex {

QWidget* buildPhoneDevicesPage(AppState& state) {
    auto* link = new QWidget;
    // Passing `link` to the layout installs it there, so the widgets added below become children
    // of `link`.
    auto* column = new QVBoxLayout(link);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->addWidget(settingsCaption(linkDeviceText(), 12));
    column->addWidget(settingsRow({linkDeviceButton(state), settingsStretch()}));
    column->addSpacing(8);
    column->addWidget(settingsCaption(resetDeviceListText(), 12));
    column->addWidget(settingsRow({resetDeviceListButton(state), settingsStretch()}));
    return phoneSettingsList({phoneSettingsSection(QStringLiteral("Your Devices"), buildDevicesList(state)),
                              phoneSettingsSection(QStringLiteral("Link a Device"), link)});
}

namespace {

// The phone's people rows: 36 px avatars, an id of more than 16 characters as its first and last 8.
PeopleRowLook phonePeopleLook() {
    // The lambda captures nothing, so the look can be copied and kept after this function has
    // returned.
    return {.avatarSize = 36, .shownId = [](const QString& id) { return shortenedId(id, 8); }};
}

}  // namespace

QWidget* buildPhoneVerifiedContactsPage(AppState& state) {
    return settingsCardList({verifiedContactsList(state, phonePeopleLook())});
}

QWidget* buildPhoneBlockedUsersPage(AppState& state) {
    return settingsCardList({blockedUsersList(state, phonePeopleLook())});
}

}  // namespace tarvex
