// The phone layout's Settings tab in the running application against the real core, at 420 x
// 800: the profile card, every tile and the live cards are on screen; each tile opens its page in
// the settings frame, which fits the width and is left by Back; the relay figures are watched
// only while the tab is shown; settings changed on the phone pages are what the desktop settings
// window shows once the window is widened.

#include <gtest/gtest.h>

#include <QClipboard>
#include <QDir>
#include <QGuiApplication>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QTest>

#include "app/core_licenses.h"
#include "app/providers/shell/guides_notifier.h"
#include "bridge/api/identity.h"
#include "bridge/api/storage.h"

#include "free_udp_port.h"
#include "on_screen.h"
#include "own_process_steps.h"
#include "phone_settings_steps.h"
#include "qstring_printer.h"
#include "running_shell.h"
#include "shell/dashboards/help_panel_slider.h"
#include "shell/shell_binding.h"
#include "shell/shell_router.h"
#include "root/tarvex_app.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_pressable.h"
#include "ui/components/tarvex_text_field.h"
#include "ui/components/tarvex_toggle.h"
#include "ui/phone/mobile_nav_bar.h"
#include "ui/phone/mobile_route.h"
#include "ui/phone/mobile_shell.h"
#include "ui/phone/settings/mobile_settings_pages.h"
#include "ui/phone/settings/mobile_settings_tab.h"
#include "ui/phone/settings/phone_about_page.h"
#include "ui/user_settings/about_section.h"
#include "ui/phone/settings/phone_network_page.h"
#include "ui/phone/settings/phone_settings_parts.h"
#include "ui/user_settings/twitch_connection_row.h"
#include "ui/phone/settings/settings_sub_page.h"
#include "ui/user_settings/settings_controls.h"
#include "ui/user_settings/network_section.h"
#include "ui/user_settings/settings_io.h"
#include "ui/user_settings/user_settings_dialog.h"
#include "ui/common/people/twitch_chip.h"
#include "url_sink.h"

namespace tarvex {
namespace phone_settings_test {

using testing::RunningShell;
using testing::waitUntil;
using testing_support::shownOnScreen;
using testing_support::UrlSink;

TEST(PhoneSettings, TheTabShowsTheProfileCardEveryTileAndTheLiveCards) {
    PhoneSettings s;
    ASSERT_TRUE(s.open());
    MobileSettingsTab* tab = s.tab;
    savePicture(s.shell, "phone-settings");
    // The card names the user as everywhere else, not "Profile".
    EXPECT_TRUE(shownOnScreen(tab->profileCard())) << shownOnScreen(tab->profileCard()).message();
    auto* name = tab->findChild<PhoneElidedLabel*>("mobileProfileName");
    ASSERT_TRUE(name);
    EXPECT_EQ(name->fullText(), s.shell.state.peerDirectory().displayNameFor(s.ownId));
    EXPECT_NE(name->fullText(), "Profile");
    for (const MobileSettingsTile& tile : mobileSettingsTiles()) {
        TarvexPressable* pressable = tab->tile(tile.key);
        const std::string k = tile.key.toStdString();
        ASSERT_TRUE(pressable) << k;
        scrollTo(pressable);
        EXPECT_TRUE(shownOnScreen(pressable)) << k << shownOnScreen(pressable).message();
        // The title is whole; a subtitle too long for the width would end in an ellipsis.
        const auto labels = pressable->findChildren<PhoneElidedLabel*>();
        ASSERT_EQ(labels.size(), 2);
        EXPECT_EQ(labels[0]->text(), tile.title);
    }
    // A fresh installation: no friends, no servers, one device; the messages counted by the store.
    scrollTo(tab->onlineCount());
    EXPECT_EQ(tab->statValue("Friends")->text(), "0");
    EXPECT_EQ(tab->statValue("Servers")->text(), "0");
    EXPECT_EQ(tab->statValue("Devices")->text(), "1");
    EXPECT_TRUE(waitUntil([&] { return tab->statValue("DM messages")->text() == "0"; }));
    EXPECT_TRUE(shownOnScreen(tab->statValue("Devices")));
    EXPECT_TRUE(shownOnScreen(tab->relayCard())) << shownOnScreen(tab->relayCard()).message();
    EXPECT_TRUE(shownOnScreen(tab->onlineCount()));
    // No budget reported: no daily meter.
    EXPECT_FALSE(tab->findChild<QWidget*>("mobileRelayBudget"));

    // The relay is asked only while this tab is the one shown.
    EXPECT_TRUE(tab->watchesRelay());
    QTest::mouseClick(s.phone->navBar()->tab(0), Qt::LeftButton);
    EXPECT_FALSE(tab->watchesRelay());
    EXPECT_EQ(tab->onlineCount()->text(), "0");
    QTest::mouseClick(s.phone->navBar()->tab(3), Qt::LeftButton);
    EXPECT_TRUE(tab->watchesRelay());
}

TEST(PhoneSettings, EveryTileOpensItsPageInTheFrameAndBackReturnsToTheTab) {
    PhoneSettings s;
    ASSERT_TRUE(s.open());
    QStringList keys{"profile"};
    for (const MobileSettingsTile& tile : mobileSettingsTiles()) keys << tile.key;
    for (const QString& key : keys) {
        const std::string k = key.toStdString();
        SettingsSubPage* page = s.openPage(key);
        ASSERT_TRUE(page) << k;
        EXPECT_EQ(s.phone->navigator()->topName(), "mobile-settings-" + key);
        EXPECT_EQ(page->title(), mobileSettingsPageTitle(key));
        EXPECT_TRUE(shownOnScreen(page->backControl())) << k;
        EXPECT_EQ(page->backControl()->accessibleName(), "Back");
        EXPECT_TRUE(shownOnScreen(page->findChild<QLabel*>("mobileSettingsTitle"))) << k;
        ASSERT_TRUE(page->page()) << k;
        EXPECT_EQ(page->page()->objectName(), "mobileSettingsPage:" + key);
        savePicture(s.shell, "phone-settings-" + key);
        // Every card of the page fits the phone's width (a tall one scrolls).
        for (auto* card : page->page()->findChildren<SettingsCard*>()) {
            QScrollArea* scroll = scrollAreaAbove(card);
            ASSERT_TRUE(scroll) << k;
            const QRect inViewport(card->mapTo(scroll->viewport(), QPoint(0, 0)), card->size());
            EXPECT_LE(inViewport.right(), scroll->viewport()->width())
                << k << " " << card->title().toStdString();
        }
        // No wrapped line is cut: each wrapped text has the height its lines need at its width.
        for (QLabel* label : page->page()->findChildren<QLabel*>()) {
            if (!label->wordWrap() || label->text().isEmpty() || !label->isVisibleTo(page)) continue;
            EXPECT_GE(label->height() + 1, label->heightForWidth(label->width()))
                << k << " \"" << label->text().left(40).toStdString() << "\"";
        }
        // The profile's preview stands above its fields, which take the whole width.
        if (key == "profile") {
            auto* nameField = page->findChild<TarvexTextField*>();
            ASSERT_TRUE(nameField);
            EXPECT_TRUE(shownOnScreen(nameField->editor())) << shownOnScreen(nameField->editor()).message();
            EXPECT_GT(nameField->width(), page->width() * 3 / 4);
            // The Twitch account closes the page: none is linked in a fresh installation, and this
            // version cannot sign in, which the row says instead of offering a sign-in.
            auto* twitch = page->findChild<TwitchConnectionRow*>();
            ASSERT_TRUE(twitch);
            ASSERT_TRUE(waitUntil([&] { return !twitch->loading(); }));
            EXPECT_EQ(twitch->lineText(), "Not connected: Twitch sign-in is not available in this version");
            EXPECT_FALSE(twitch->actionButton());
            scrollTo(twitch);
            auto* line = twitch->findChild<QLabel*>("twitchStatus");
            EXPECT_TRUE(shownOnScreen(line)) << shownOnScreen(line).message();
        }
        // Back, or the system's back key on every other page.
        if (keys.indexOf(key) % 2 == 0) {
            s.back();
        } else {
            QTest::keyClick(page, Qt::Key_Back);
            waitUntil([&] { return s.phone->navigator()->depth() == 0; });
        }
        ASSERT_EQ(s.phone->navigator()->depth(), 0) << k;
        EXPECT_TRUE(s.tab->isVisible());
    }
}

// The Network page in the phone's order: the peer id copied by a tap, the relays with the built-in
// one marked and kept, another relay added and chosen, and "Apply & close app", which saves the
// relay, tells the core to shut down, waits and closes the application.
// The Help tile shows the packaged guides across the phone's width; a lesson opens with its text.
TEST(PhoneSettings, TheHelpPageShowsTheGuidesAcrossTheWidth) {
    GuidesNotifier::instance().setManifestPath(
        QStringLiteral(TARVEX_SOURCE_DIR "/assets/help/manifest.json"));
    PhoneSettings s;
    ASSERT_TRUE(s.open());
    SettingsSubPage* page = s.openPage("help");
    ASSERT_TRUE(page);
    auto* guides = page->findChild<HelpResourceCenter*>();
    ASSERT_TRUE(guides);
    EXPECT_GT(guides->width(), HelpPanelSlider::kWidth);  // the whole width, not the desktop's column
    EXPECT_EQ(guides->findChild<QWidget*>("helpClose"), nullptr);  // the frame's Back closes it
    QWidget* row = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        row = guides->findChild<QWidget*>("lesson:Create your identity");
        return row && bool(shownOnScreen(row));
    }));
    QTest::mouseClick(row, Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] {
        auto* text = guides->findChild<QLabel*>("lessonText");
        return text && text->isVisible() && bool(shownOnScreen(text));
    }));
}

TEST(PhoneSettings, TheNetworkPageAppliesAnotherRelayAndClosesTheApplication) {
    PhoneSettings s;
    ASSERT_TRUE(s.open());
    SettingsSubPage* sub = s.openPage("network");
    ASSERT_TRUE(sub);
    auto* page = sub->findChild<PhoneNetworkPage*>();
    ASSERT_TRUE(page);
    QStringList sections;
    for (auto* label : page->findChildren<PhoneSectionLabel*>()) sections << label->text();
    EXPECT_EQ(sections, QStringList({"Peer ID", "Network", "Offline Delivery"}));
    EXPECT_TRUE(shownOnScreen(page->peerIdBox())) << shownOnScreen(page->peerIdBox()).message();
    tap(page->peerIdBox());
    EXPECT_EQ(QGuiApplication::clipboard()->text(), s.ownId);

    const QString builtIn = defaultRelayDomain();
    const QString initial = page->relays()->initial();
    ASSERT_TRUE(waitUntil([&] { return page->relayRow(builtIn) != nullptr; }));
    EXPECT_TRUE(page->relayRow(builtIn)->findChild<QWidget*>("relayOfficial"));
    EXPECT_FALSE(page->relayRow(builtIn)->findChild<QWidget*>("removeRelay:" + builtIn));
    ASSERT_TRUE(page->relayRow(initial));
    EXPECT_TRUE(page->relayRow(initial)->findChild<QWidget*>("relayActive:" + initial));
    EXPECT_EQ(page->applyButton(), nullptr) << "nothing to apply while the relay in use is chosen";

    // Added with spaces around it: stored without them and chosen, which offers to apply.
    tap(page->findChild<TarvexButton*>("relay:add"));
    TarvexTextField* field = nullptr;
    ASSERT_TRUE(
        waitUntil([&] { return (field = page->findChild<TarvexTextField*>("newRelayField")) != nullptr; }));
    field->setText("  relay.two.test  ");
    tap(page->findChild<TarvexButton*>("relay:addConfirm"));
    ASSERT_TRUE(waitUntil([&] { return page->relayRow("relay.two.test") && page->applyButton(); }));
    EXPECT_EQ(page->relays()->selected(), "relay.two.test");
    EXPECT_TRUE(page->relayRow("relay.two.test")->findChild<QWidget*>("removeRelay:relay.two.test"));
    // The same one again is refused and nothing is added.
    tap(page->findChild<TarvexButton*>("relay:add"));
    ASSERT_TRUE(
        waitUntil([&] { return (field = page->findChild<TarvexTextField*>("newRelayField")) != nullptr; }));
    field->setText("relay.two.test");
    tap(page->findChild<TarvexButton*>("relay:addConfirm"));
    EXPECT_EQ(page->relays()->relays().count("relay.two.test"), 1);
    // Choosing the relay in use again takes the offer away; the new one brings it back.
    tap(page->relayRow(initial));
    ASSERT_TRUE(waitUntil([&] { return page->applyButton() == nullptr; }));
    tap(page->relayRow("relay.two.test"));
    ASSERT_TRUE(waitUntil([&] { return page->applyButton() != nullptr; }));
    EXPECT_TRUE(shownOnScreen(page->applyButton())) << shownOnScreen(page->applyButton()).message();
    EXPECT_TRUE(shownOnScreen(page->findChild<QLabel*>("relay:closeNote")));

    bool closed = false;
    QString relayAtClose;
    RelaySwitcher::closeHook = [&] {
        closed = true;
        relayAtClose = QString::fromStdString(
            testing::awaitTask(api::loadSetting(std::string(RelaySwitcher::kRelayKey))).value_or(""));
    };
    tap(page->applyButton());
    EXPECT_TRUE(waitUntil([&] { return closed; }, 10000));
    RelaySwitcher::closeHook = nullptr;
    EXPECT_EQ(relayAtClose, "relay.two.test") << "the relay is saved before the application closes";
    EXPECT_EQ(s.shell.state.relayDomainProvider().state(), "relay.two.test");
}

TEST(PhoneSettingsRules, ANewsTeaserIsThePostsPlainText) {
    const std::pair<const char*, const char*> kCases[] = {
        {"## Release notes", "Release notes"},
        {"a **bold** and *slanted* `code` word", "a bold and slanted code word"},
        {"- first\n* second", "• first\n• second"},
        {"read [the notes](https://example.org/notes)", "read the notes"},
        {"**", "**"},
        {"  \n\t ", ""},
    };
    for (const auto& [body, teaser] : kCases) EXPECT_EQ(newsTeaser(body), teaser) << body;
}

// The About page in the phone's order, with the legal documents in a sheet over it.
TEST(PhoneSettings, TheAboutPageOpensTheLegalDocumentsInASheet) {
    PhoneSettings s;
    ASSERT_TRUE(s.open());
    SettingsSubPage* sub = s.openPage("about");
    ASSERT_TRUE(sub);
    auto* page = sub->findChild<PhoneAboutPage*>();
    ASSERT_TRUE(page);
    QStringList sections;
    for (auto* label : page->findChildren<PhoneSectionLabel*>()) sections << label->text();
    EXPECT_EQ(sections, QStringList({"Info", "Relay", "News", "Contact", "Follow & Support", "Legal"}));
    // The Settings tab under the page watches the relay; its figures show here, the domain in use.
    EXPECT_TRUE(page->findChild<QLabel*>("aboutRelayOnline")->text().endsWith(" online"));
    EXPECT_TRUE(shownOnScreen(page->findChild<QWidget*>("aboutRelayDot")));
    EXPECT_FALSE(page->findChild<QLabel*>("aboutInfo:Version")->text().isEmpty());
    // No feed address in a fresh installation: the feed loads empty.
    EXPECT_TRUE(waitUntil([&] { return page->findChild<QLabel*>("newsEmpty") != nullptr; }))
        << "the feed did not finish";
    EXPECT_TRUE(page->newsCards().isEmpty());
    // No pages to follow or support exist: the page says so and offers no link.
    {
        auto* none = page->findChild<QLabel*>("aboutNoCommunityPages");
        ASSERT_TRUE(none);
        scrollTo(none);
        EXPECT_TRUE(shownOnScreen(none)) << shownOnScreen(none).message();
        EXPECT_EQ(none->text(), QString::fromUtf16(kNoCommunityPagesText));
    }
    registerCoreLicenses();  // as the application's start does
    for (const char* title : {"Privacy Policy", "Terms of Use", "Open-Source Licenses"}) {
        tap(page->findChild<QWidget*>(QStringLiteral("legal:") + title));
        QWidget* sheet = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            sheet = s.shell.window.findChild<QWidget*>("legalSheet");
            return sheet && sheet->isVisible();
        })) << title;
        auto* text = sheet->findChild<QTextBrowser*>("legalDocument");
        ASSERT_TRUE(text) << title;
        EXPECT_FALSE(text->toPlainText().trimmed().isEmpty()) << title;
        EXPECT_TRUE(shownOnScreen(text)) << title << shownOnScreen(text).message();
        EXPECT_GE(text->height(), 800 / 2) << "the sheet takes most of the window";
        QTest::keyClick(sheet, Qt::Key_Escape);
        ASSERT_TRUE(waitUntil([&] { return s.shell.window.findChild<QWidget*>("legalSheet") == nullptr; }))
            << title;
    }
}

TEST(PhoneSettings, SettingsChangedOnThePhonePagesAreWhatTheDesktopShows) {
    PhoneSettings s;
    ASSERT_TRUE(s.open());
    AppState& state = s.shell.state;

    // Appearance: dark mode off, and an accent taken from the hue slider.
    SettingsSubPage* page = s.openPage("appearance");
    ASSERT_TRUE(page);
    auto* dark = page->findChild<SettingsToggleRow*>("toggle:Dark mode");
    ASSERT_TRUE(dark);
    const bool wasDark = state.themeModeProvider().state() == ThemeMode::dark;
    tap(dark->toggle());
    ASSERT_TRUE(waitUntil([&] { return (state.themeModeProvider().state() == ThemeMode::dark) != wasDark; }));
    auto* hue = page->findChild<SettingsSlider*>("accentHueSlider");
    ASSERT_TRUE(hue);
    const double hueBefore = state.accentHueProvider().state();
    scrollTo(hue);
    QTest::mouseClick(hue, Qt::LeftButton, {}, QPoint(hue->width() / 4, hue->height() / 2));
    ASSERT_TRUE(waitUntil([&] { return std::abs(state.accentHueProvider().state() - hueBefore) > 5; }));
    const double hueAfter = state.accentHueProvider().state();
    s.back();

    // Accessibility: the chat text larger, and reduced motion always on.
    page = s.openPage("accessibility");
    ASSERT_TRUE(page);
    QWidget* chatScale = page->findChild<QWidget*>("scale:Chat text size");
    ASSERT_TRUE(chatScale);
    auto* chatSlider = chatScale->findChild<SettingsSlider*>();
    scrollTo(chatSlider);
    const double scaleBefore = state.chatTextScaleProvider().state();
    QTest::mouseClick(chatSlider, Qt::LeftButton, {},
                      QPoint(chatSlider->width() * 3 / 4, chatSlider->height() / 2));
    ASSERT_TRUE(waitUntil([&] { return state.chatTextScaleProvider().state() > scaleBefore + 0.2; }));
    const double scaleAfter = state.chatTextScaleProvider().state();
    auto* motion = page->findChild<TriStateSegment*>("segment:reduceMotion");
    ASSERT_TRUE(motion);
    scrollTo(motion);
    const int last = int(motion->labels().size()) - 1;
    motion->tap(last);
    ASSERT_TRUE(waitUntil([&] { return motion->selectedIndex() == last; }));
    const int motionValue = motion->value();
    s.back();

    // Network: a relay added to the saved relays.
    page = s.openPage("network");
    ASSERT_TRUE(page);
    tap(page->findChild<TarvexButton*>("relay:add"));
    ASSERT_TRUE(waitUntil([&] { return page->findChild<TarvexTextField*>("newRelayField") != nullptr; }));
    auto* field = page->findChild<TarvexTextField*>("newRelayField");
    EXPECT_TRUE(shownOnScreen(field)) << shownOnScreen(field).message();
    field->setText("relay.phone.test:4222");
    tap(page->findChild<TarvexButton*>("relay:addConfirm"));
    ASSERT_TRUE(
        waitUntil([&] { return page->findChild<QWidget*>("relay:relay.phone.test:4222") != nullptr; }));
    s.back();

    // Widened, the desktop's settings window shows each of them.
    resizeTo(s.shell, 1280);
    ASSERT_TRUE(waitUntil([&] { return !s.shell.app->shell()->showsPhoneShell(); }));
    showUserSettingsDialog(&s.shell.window, state, nullptr, {.category = SettingsCategory::appearance});
    ASSERT_TRUE(waitUntil([&] { return openUserSettingsWindow() != nullptr; }));
    UserSettingsWindow* window = openUserSettingsWindow();
    auto* desktopDark = window->findChild<SettingsToggleRow*>("toggle:Dark mode");
    ASSERT_TRUE(desktopDark);
    EXPECT_EQ(desktopDark->value(), !wasDark);
    auto* desktopHue = window->findChild<SettingsSlider*>("accentHueSlider");
    ASSERT_TRUE(desktopHue);
    EXPECT_NEAR(desktopHue->realValue(), hueAfter, 1.0);
    window->selectCategory(SettingsCategory::accessibility);
    ASSERT_TRUE(
        waitUntil([&] { return window->findChild<TriStateSegment*>("segment:reduceMotion") != nullptr; }));
    EXPECT_EQ(window->findChild<TriStateSegment*>("segment:reduceMotion")->value(), motionValue);
    EXPECT_NEAR(
        window->findChild<QWidget*>("scale:Chat text size")->findChild<SettingsSlider*>()->realValue(),
        scaleAfter, 0.01);
    window->selectCategory(SettingsCategory::network);
    EXPECT_TRUE(
        waitUntil([&] { return window->findChild<QWidget*>("relay:relay.phone.test:4222") != nullptr; }));
}

// A settings route opened while the phone layout shows (a link to a topic, the shortcut, the
// tray's entry) opens the phone's page or tab, never the desktop's window over it; widened, the
// window opens again.
TEST(PhoneSettings, ASettingsRouteOpensThePhonesPageInPlaceOfTheWindow) {
    PhoneSettings s;
    ASSERT_TRUE(s.open());
    QTest::mouseClick(s.phone->navBar()->tab(0), Qt::LeftButton);
    const auto openRoute = [&](const char* topic) {
        s.shell.app->router()->open(ScreenRoute::of(RouteKind::settings, {}, QString::fromLatin1(topic)));
    };
    openRoute("appearance");
    ASSERT_TRUE(waitUntil([&] { return s.topPage() && s.topPage()->geometry() == s.phone->rect(); }));
    EXPECT_EQ(s.phone->navigator()->topName(), "mobile-settings-appearance");
    EXPECT_EQ(s.topPage()->title(), "Appearance");
    EXPECT_TRUE(shownOnScreen(s.topPage()->backControl()))
        << shownOnScreen(s.topPage()->backControl()).message();
    EXPECT_FALSE(userSettingsDialogOpen());
    openRoute("appearance");
    EXPECT_EQ(s.phone->navigator()->depth(), 1) << "the page shown is the one asked for";
    s.back();
    EXPECT_TRUE(shownOnScreen(s.tab->profileCard())) << "Back lands on the Settings tab";

    // The shortcut and the tray name no topic, nor does a topic without a phone page: the tab,
    // with the pages over it gone.
    openRoute("network");
    ASSERT_TRUE(waitUntil([&] { return s.phone->navigator()->depth() == 1; }));
    QTest::mouseClick(s.phone->navBar()->tab(1), Qt::LeftButton);
    s.shell.app->openSettings(false);
    ASSERT_TRUE(waitUntil([&] { return s.phone->navigator()->depth() == 0; }));
    EXPECT_TRUE(waitUntil([&] { return bool(shownOnScreen(s.tab->profileCard())); }))
        << shownOnScreen(s.tab->profileCard()).message();
    QTest::mouseClick(s.phone->navBar()->tab(0), Qt::LeftButton);
    openRoute("shortcuts");
    EXPECT_TRUE(waitUntil([&] { return bool(shownOnScreen(s.tab->profileCard())); }));
    EXPECT_EQ(s.phone->navigator()->depth(), 0);
    EXPECT_FALSE(userSettingsDialogOpen());

    resizeTo(s.shell, 1200);
    ASSERT_TRUE(waitUntil([&] { return !s.shell.app->shell()->showsPhoneShell(); }));
    openRoute("appearance");
    EXPECT_TRUE(waitUntil([&] { return userSettingsDialogOpen(); })) << "the desktop opens its window";
    s.shell.closeDialogs();
    EXPECT_TRUE(waitUntil([&] { return !userSettingsDialogOpen(); }));
}

}  // namespace phone_settings_test
}  // namespace tarvex
