/*
 * Maps a settings key to its tile, its title and its page widget. The tile table feeds the list
 * and the titles, while the page builder compares the key with its own chain of names, so a new
 * topic needs an entry in both places under the same spelling. The profile page is in the chain
 * but not in the table, which is why it is handled apart in the title lookup too.
 */
#include "ui/phone/settings/mobile_settings_pages.h"

#include <QScrollArea>
#include <QVBoxLayout>
#include "app/providers/app_state.h"
#include "ui/common/dashboards/help_panel.h"
#include "ui/phone/settings/phone_about_page.h"
#include "ui/phone/settings/phone_appearance_page.h"
#include "ui/phone/settings/phone_audio_page.h"
#include "ui/phone/settings/phone_backup_page.h"
#include "ui/phone/settings/phone_devices_pages.h"
#include "ui/phone/settings/phone_network_page.h"
#include "ui/phone/settings/phone_profile_page.h"
#include "ui/phone/settings/phone_security_page.h"
#include "ui/phone/settings/phone_storage_page.h"
#include "ui/user_settings/settings_controls.h"
#include "ui/user_settings/settings_sections.h"

namespace tarvex {

namespace {

// A page's content inside the phone's margin.
QWidget* phoneSettingsMargin(QWidget* content, int margin) {
    auto* box = new QWidget;
    auto* column = new QVBoxLayout(box);
    // No bottom margin: the content runs down to the lower edge, and its stretch of 1 gives it the
    // full height.
    column->setContentsMargins(margin, margin, margin, 0);
    column->setSpacing(0);
    content->setParent(box);
    column->addWidget(content, 1);
    return box;
}

}  // namespace

const std::vector<MobileSettingsTile>& mobileSettingsTiles() {
    // Built on the first call and kept for the life of the program, so the returned reference and
    // the tiles in it stay valid.
    static const std::vector<MobileSettingsTile> tiles{
        {"help", "Help", "Guides & how-to", KitIcon::info},
        {"appearance", "Appearance", "Theme, accent, background & layout", KitIcon::image},
        {"accessibility", "Accessibility", "Motion, transparency & contrast", KitIcon::textLines},
        {"network", "Network", "Relay & peer ID", KitIcon::network},
        {"audio", "Audio & Video", "Quality, mic gain & ringtone", KitIcon::microphone},
        {"storage", "Files & Storage", "Disk usage, downloads, cache & media", KitIcon::download},
        {"security", "Security", "Call privacy, app lock, recovery phrase & proofs", KitIcon::lock},
        {"verified", "Verified Contacts", "Safety numbers you've confirmed", KitIcon::shieldCheck},
        {"blocked", "Blocked Users", "Manage who you've blocked", KitIcon::ban},
        {"devices", "Devices", "Linked devices & multi-device tools", KitIcon::monitor},
        {"backup", "Backup", "Export identity", KitIcon::shield},
        {"about", "About", "Version, relay status, news & legal", KitIcon::star},
    };
    return tiles;
}

QString mobileSettingsPageTitle(const QString& key) {
    if (key == QLatin1String("profile")) return QStringLiteral("Profile");
    // A linear search over the tiles; "audio" gives "Audio & Video", for example.
    for (const MobileSettingsTile& tile : mobileSettingsTiles())
        if (tile.key == key) return tile.title;
    return {};
}

QWidget* buildMobileSettingsPage(const QString& key, AppState& state, ShellNavigator* navigator) {
    QWidget* content = nullptr;
    if (key == QLatin1String("profile")) {
        // The profile page is built for an own id, so without one there is nothing to show and the
        // caller gets null.
        const QString own = state.identityProvider().state().ownId();
        if (own.isEmpty()) return nullptr;
        content = new PhoneProfilePage(state, own);
    }
    // The guides keep their own margins and search; the frame's back control closes them.
    if (key == QLatin1String("help")) content = new HelpResourceCenter();
    // The keys exclude each other, so at most one of these tests creates a widget; two matches
    // would leak the first one.
    if (key == QLatin1String("appearance")) content = buildPhoneAppearancePage(state);
    if (key == QLatin1String("accessibility")) content = buildPhoneAccessibilityPage(state);
    if (key == QLatin1String("network")) content = new PhoneNetworkPage(state);
    if (key == QLatin1String("audio")) content = buildPhoneAudioPage(state);
    if (key == QLatin1String("storage")) content = buildPhoneStoragePage(state);
    if (key == QLatin1String("security")) content = new PhoneSecurityPage(state);
    if (key == QLatin1String("verified")) content = buildPhoneVerifiedContactsPage(state);
    if (key == QLatin1String("blocked")) content = buildPhoneBlockedUsersPage(state);
    if (key == QLatin1String("devices")) content = buildPhoneDevicesPage(state);
    if (key == QLatin1String("backup")) content = new PhoneBackupPage;
    if (key == QLatin1String("about")) content = new PhoneAboutPage(state);
    // An unknown key matched nothing above. Callers have to handle null, as pushMobileSettingsPage
    // does with a blank widget.
    if (!content) return nullptr;
    QWidget* page = phoneSettingsMargin(content, key == QLatin1String("help") ? 0 : 16);
    // The name carries the key, so the network page is found as "mobileSettingsPage:network".
    page->setObjectName(QStringLiteral("mobileSettingsPage:") + key);
    return page;
}

}  // namespace tarvex
