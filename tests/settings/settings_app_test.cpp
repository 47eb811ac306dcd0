// The settings window in the running application against the real core: opened from the user
// bar's gear, every section shown, one setting of each changed through its control and read back
// by a restarted application (a child process, the bridge being one per process); a password set
// in the security section unlocks the restarted application; a backup exported from the backup
// section restores the same identity and messages into a fresh data folder.

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QLineEdit>
#include <QProcess>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>
#include <cmath>

#include "app/services/app_lock_service.h"
#include "await_task.h"
#include "bridge/api/identity.h"
#include "bridge/api/network.h"
#include "bridge/api/storage.h"
#include "free_udp_port.h"
#include "on_screen.h"
#include "own_process_steps.h"
#include "qstring_printer.h"
#include "running_shell.h"
#include "ui/user_settings/about_section.h"
#include "ui/user_settings/update_controller.h"
#include "shell/sidebar/channel_sidebar.h"
#include "ui/common/frame/shell_glyph.h"
#include "tarvex/deployment.h"
#include "shell/sidebar/user_bar.h"
#include "ui/components/selector_pill.h"
#include "ui/components/tarvex_avatar.h"
#include "ui/components/tarvex_dialog.h"
#include "ui/components/tarvex_toast.h"
#include "ui/components/tarvex_toggle.h"
#include "ui/user_settings/game_catalogue_card.h"
#include "ui/user_settings/gif_search_card.h"
#include "ui/user_settings/keybind_capture_field.h"
#include "ui/user_settings/microphone_test.h"
#include "ui/user_settings/profile_editor.h"
#include "ui/user_settings/settings_controls.h"
#include "ui/user_settings/settings_io.h"
#include "ui/user_settings/twitch_connection_row.h"
#include "ui/user_settings/verify_proof_section.h"
#include "ui/archive/message_proof.h"
#include "ui/user_settings/user_settings_dialog.h"

namespace tarvex {
namespace settings_app_test {

using testing::answerPassphrase;
using testing::dialogNamed;
using testing::RunningShell;
using testing::useDataDir;
using testing::waitUntil;
using testing_support::scrollIntoView;
using testing_support::shownOnScreen;

constexpr char kRestartHome[] = "TARVEX_SETTINGS_RESTART_HOME";
constexpr char kRestartPeer[] = "TARVEX_SETTINGS_RESTART_PEER";
constexpr char kUnlockHome[] = "TARVEX_SETTINGS_UNLOCK_HOME";
constexpr char kRestoreBackup[] = "TARVEX_SETTINGS_RESTORE_BACKUP";
constexpr char kOwnProcess[] = "TARVEX_SETTINGS_OWN_PROCESS";
constexpr char kPassword[] = "lantern secret";

void runChild(const char* variable, const QString& value, const QString& testCase, QStringList extra = {}) {
    testing::runChildCase(variable, value, testCase, std::move(extra));
}

bool inOwnProcess() {
    return testing::inOwnProcess(kOwnProcess);
}

void click(QWidget* widget) {
    ASSERT_TRUE(widget);
    // Laid out first: a press outside the control's box is not a tap; and scrolled to, as a user
    // would, since a press goes to what is under the pointer.
    waitUntil([&] { return widget->isVisible() && !widget->size().isEmpty(); });
    testing_support::scrollIntoView(widget);
    QTest::mouseClick(widget, Qt::LeftButton, {}, widget->rect().center());
}

GlyphButton* gear(RunningShell& shell) {
    for (auto* b : shell.app->shell()->channelSidebar()->userBar()->findChildren<GlyphButton*>()) {
        if (b->tooltip() == QLatin1String("Settings")) return b;
    }
    return nullptr;
}

UserSettingsWindow* openFromGear(RunningShell& shell) {
    if (!userSettingsDialogOpen()) click(gear(shell));
    waitUntil([] { return openUserSettingsWindow() != nullptr && userSettingsDialogOpen(); });
    return openUserSettingsWindow();
}

QWidget* showSection(UserSettingsWindow* window, const QString& key) {
    click(window->findChild<QWidget*>("settingsTab:" + key));
    QWidget* section = nullptr;
    waitUntil([&] {
        section = window->findChild<QWidget*>("settingsSection:" + key);
        return section && section->isVisible();
    });
    return section;
}

template <typename T = QWidget>
T* named(QWidget* root, const QString& name) {
    T* found = nullptr;
    waitUntil([&] { return (found = root->findChild<T*>(name)) != nullptr; });
    return found;
}

void flip(QWidget* section, const QString& title) {
    auto* row = named<SettingsToggleRow>(section, "toggle:" + title);
    ASSERT_TRUE(row) << title.toStdString();
    click(row->toggle());
}

// The texts of the toast on screen, for failure messages.
QString toastText() {
    QWidget* toast = TarvexToast::current();
    QStringList texts;
    if (toast)
        for (QLabel* l : toast->findChildren<QLabel*>()) texts << l->text();
    return texts.join(" | ");
}

// An installation on loopback in a fresh folder, started and settled, its settings window open
// from the gear. Opened inside ASSERT_NO_FATAL_FAILURE.
struct SettingsOnLoopback {
    QTemporaryDir home;
    std::unique_ptr<RunningShell> running;
    UserSettingsWindow* window = nullptr;

    void open() {
        testing::prepareLoopbackInstallation(home.path(), testing::freeUdpPort(), QString());
        running = std::make_unique<RunningShell>(testing::loopbackHost());
        ASSERT_TRUE(waitUntil([&] { return running->settled(); }, 30000));
        window = openFromGear(*running);
        ASSERT_TRUE(window);
    }
};

// Relayed only with no TURN server nothing connects, and the switch says so; a TURN server named
// in the network section goes into the configuration every connection is made with, its password
// obscured, never shown again and never logged.
TEST(SettingsApp, ATurnServerNamedInTheNetworkSectionRelaysEveryConnection) {
    if (!inOwnProcess()) return;
    SettingsOnLoopback open;
    ASSERT_NO_FATAL_FAILURE(open.open());
    RunningShell& shell = *open.running;
    UserSettingsWindow* window = open.window;
    QWidget* card = named(showSection(window, "network"), "card:TURN Server");
    ASSERT_TRUE(card);
    flip(card, "Always relay calls");
    ASSERT_TRUE(waitUntil([&] { return shell.state.alwaysRelayCallsProvider().state(); }));
    auto* warning = named<QLabel>(card, "alwaysRelay:noTurnServer");
    ASSERT_TRUE(warning);
    scrollIntoView(warning);
    EXPECT_TRUE(waitUntil([&] { return shownOnScreen(warning); })) << warning->text().toStdString();
    const QVariantMap failingClosed{{"iceServers", QVariantList{}}, {"iceTransportPolicy", "relay"}};
    EXPECT_EQ(shell.state.iceConfigProvider().state(), failingClosed);

    auto* address = named<TarvexTextField>(card, "turn:address");
    auto* password = named<TarvexTextField>(card, "turn:password");
    EXPECT_EQ(qobject_cast<QLineEdit*>(password->editor())->echoMode(), QLineEdit::Password);
    address->setText("stun:127.0.0.1");
    named<TarvexTextField>(card, "turn:username")->setText("ada");
    password->setText("turn-pass-2");
    click(named(card, "turn:save"));
    ASSERT_TRUE(waitUntil([] {
        return TarvexToast::current() &&
               TarvexToast::current()->accessibleName().contains("not a TURN server address");
    }));
    EXPECT_EQ(shell.state.iceConfigProvider().state(), failingClosed);

    address->setText(" 127.0.0.1:3478 ");
    click(named(card, "turn:save"));
    const QVariantMap relayed{{"iceServers", QVariantList{QVariantMap{{"urls", "turn:127.0.0.1:3478"},
                                                                      {"username", "ada"},
                                                                      {"credential", "turn-pass-2"}}}},
                              {"iceTransportPolicy", "relay"}};
    ASSERT_TRUE(waitUntil([&] { return shell.state.iceConfigProvider().state() == relayed; }))
        << toastText().toStdString();
    EXPECT_TRUE(waitUntil([&] { return password->text().isEmpty() && warning->isHidden(); }));
    EXPECT_EQ(named<QLabel>(card, "turn:status")->text(), "In use: turn:127.0.0.1:3478 as ada");
    QFile log(QDir(open.home.path()).filePath("core_debug.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_FALSE(log.readAll().contains("turn-pass-2"));

    // Removed: connections made from now on have no relay, and the switch says so again.
    click(named(card, "turn:remove"));
    EXPECT_TRUE(waitUntil([&] { return shell.state.iceConfigProvider().state() == failingClosed; }));
    EXPECT_TRUE(waitUntil([&] { return !warning->isHidden(); }));
}

TEST(SettingsApp, EverySectionOpensFromTheGearAndItsSettingSurvivesARestart) {
    if (!inOwnProcess()) return;
    QTemporaryDir home;
    testing::prepareLoopbackInstallation(home.path(), testing::freeUdpPort(), QString());
    RunningShell shell(testing::loopbackHost());
    ASSERT_TRUE(waitUntil([&] { return shell.settled(); }, 30000));
    const QString peerId = shell.state.identityProvider().state().ownId();

    UserSettingsWindow* window = openFromGear(shell);
    ASSERT_TRUE(window);
    EXPECT_EQ(window->activeCategory(), SettingsCategory::profile);

    // Profile: a new display name, saved.
    QWidget* profile = showSection(window, "profile");
    ASSERT_TRUE(profile);
    // Its Connections row says, as the phone's does, that no Twitch sign-in can be offered.
    auto* twitch = profile->findChild<TwitchConnectionRow*>();
    ASSERT_TRUE(twitch);
    ASSERT_TRUE(waitUntil([&] { return !twitch->loading(); }));
    EXPECT_EQ(twitch->lineText(), "Not connected: Twitch sign-in is not available in this version");
    EXPECT_FALSE(twitch->actionButton());
    auto* twitchLine = twitch->findChild<QLabel*>("twitchStatus");
    if (auto* scroll = qobject_cast<QScrollArea*>(
            profile->parentWidget() ? profile->parentWidget()->parentWidget() : nullptr))
        scroll->ensureWidgetVisible(twitchLine);
    EXPECT_TRUE(testing_support::shownOnScreen(twitchLine))
        << testing_support::shownOnScreen(twitchLine).message();
    testing::fieldWithPlaceholder(profile, "Enter a display name")->setText("  Harbour Light");
    EXPECT_TRUE(window->profileEditor().dirty());
    // The preview's initials follow the typed name (they were taken from the peer id).
    EXPECT_EQ(named<TarvexAvatar>(profile, "profile:preview")->initials(), "HL");
    click(named(profile, "profile:save"));
    EXPECT_TRUE(window->profileEditor().saving());
    ASSERT_TRUE(waitUntil([&] { return !window->profileEditor().saving(); }, 30000));
    EXPECT_FALSE(window->profileEditor().dirty()) << toastText().toStdString();

    QWidget* appearance = showSection(window, "appearance");
    // Dark by default: switched to light.
    flip(appearance, "Dark mode");
    ASSERT_TRUE(waitUntil([&] { return shell.state.themeModeProvider().state() == ThemeMode::light; }));

    QWidget* accessibility = showSection(window, "accessibility");
    named<TriStateSegment>(accessibility, "segment:reduceMotion")->tap(1);
    ASSERT_TRUE(waitUntil([&] {
        return shell.state.reduceMotionProvider().read().valueOr(ReduceMotionMode::automatic) ==
               ReduceMotionMode::on;
    }));

    QWidget* network = showSection(window, "network");
    flip(network, "Hold my messages while I'm offline");
    ASSERT_TRUE(waitUntil([&] { return !shell.state.offlineInboxProvider().state(); }));
    // GIF search: the user's own key under "Advanced" turns direct mode on, which offers the
    // media hosts; a host name the core refuses keeps the typed text and says so.
    auto* gifs = named<GifProxySettingsCard>(network, "card:GIF Search");
    ASSERT_TRUE(gifs);
    EXPECT_FALSE(gifs->advancedOpen());
    click(named(gifs, "gif:advanced"));
    named<TarvexTextField>(gifs, "gif:keyField")->setText("  tarvex-test-key");
    click(named(gifs, "gif:saveKey"));
    ASSERT_TRUE(waitUntil([&] { return shell.state.gifSettings().apiKey() == "tarvex-test-key"; }));
    auto* hosts = named<TarvexTextField>(gifs, "gif:hostsField");
    ASSERT_TRUE(waitUntil([&] { return hosts->isVisibleTo(gifs); }));
    hosts->setText("media.example.org, not a host!");
    click(named(gifs, "gif:saveHosts"));
    ASSERT_TRUE(waitUntil([&] {
        QWidget* toast = TarvexToast::current();
        return toast && toast->accessibleName().contains("That is not a valid host name");
    }));
    EXPECT_EQ(hosts->text(), "media.example.org, not a host!");
    EXPECT_FALSE(shell.state.gifSettings().mediaHosts().contains("media.example.org"));
    // The game catalogue takes https addresses only.
    auto* catalogue = named<GameCatalogueCard>(network, "card:Game Catalogue");
    ASSERT_TRUE(catalogue);
    auto* address = named<TarvexTextField>(catalogue, "gameCatalogueField");
    address->setText("http://games.example.org/api");
    click(named(catalogue, "gameCatalogue:save"));
    ASSERT_TRUE(waitUntil([&] {
        QWidget* toast = TarvexToast::current();
        return toast && toast->accessibleName().contains("must be an https address");
    }));
    address->setText(" https://games.example.org/api ");
    click(named(catalogue, "gameCatalogue:save"));
    ASSERT_TRUE(waitUntil([&] {
        return testing::awaitTask(api::loadSetting(std::string("showcase_game_catalogue_url"))) ==
               std::optional<std::string>("https://games.example.org/api");
    }));

    QWidget* storage = showSection(window, "storage");
    click(named(storage, "quality:Small (30%)"));
    ASSERT_TRUE(waitUntil([&] {
        return shell.state.imageQualityProvider().read().valueOr(ImageQuality::balanced) ==
               ImageQuality::small;
    }));

    QWidget* audio = showSection(window, "audio");
    flip(audio, "Play sound effects");
    ASSERT_TRUE(waitUntil([&] { return !shell.state.soundEffectsEnabledProvider().state(); }));

    // Shortcuts: the mute hotkey recorded from a key press; the app's shortcuts rest meanwhile.
    QWidget* shortcuts = showSection(window, "shortcuts");
    auto* mute = named<KeybindCaptureField>(shortcuts, "keybind:Change Toggle mute shortcut");
    ASSERT_TRUE(mute);
    click(mute);
    EXPECT_TRUE(shell.state.keybindCaptureActiveProvider().state());
    QTest::keyClick(mute, Qt::Key_K, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_FALSE(shell.state.keybindCaptureActiveProvider().state());
    ASSERT_TRUE(
        waitUntil([&] { return shell.state.muteKeybindProvider().read().valueOr("") == "ctrl+shift+k"; }));

    QWidget* security = showSection(window, "security");
    flip(security, "Always relay calls");
    ASSERT_TRUE(waitUntil([&] { return shell.state.alwaysRelayCallsProvider().state(); }));

    // Devices: with this device alone, the list says so.
    QWidget* devices = showSection(window, "devices");
    ASSERT_TRUE(waitUntil([&] {
        return RunningShell::shows(devices,
                                   "Only this device is linked to your identity. Link another below to sync "
                                   "your messages, friends and profile across devices.");
    }));

    QWidget* backup = showSection(window, "backup");
    EXPECT_TRUE(named(backup, "Export backup"));
    // This build has no release key and no release host: the section says so and checks nothing.
    QWidget* updates = showSection(window, "updates");
    ASSERT_TRUE(waitUntil([&] { return updates->findChild<QWidget*>("updates:notOffered") != nullptr; }));
    EXPECT_TRUE(RunningShell::shows(updates, QString::fromUtf16(kUpdatesNotOfferedText)));
    EXPECT_FALSE(updates->findChild<QWidget*>("updates:check"));
    EXPECT_FALSE(updates->findChild<QWidget*>("updates:error"));
    QWidget* about = showSection(window, "about");
    // No pages to follow or support exist: the section says so and offers no link.
    EXPECT_TRUE(RunningShell::shows(about, QString::fromUtf16(kNoCommunityPagesText)));
    click(named(about, "Privacy Policy"));
    ASSERT_TRUE(waitUntil([&] { return shell.window.findChild<QWidget*>("legalDocument") != nullptr; }));
    for (auto* route : shell.window.findChildren<TarvexDialogRoute*>()) {
        if (route->findChild<QWidget*>("legalDocument")) route->close(QVariant());
    }

    // The gear toggles the window: pressed again, it closes.
    ASSERT_TRUE(dialogNamed(shell, "route:settings"));
    ASSERT_TRUE(waitUntil([&] {
        int open = 0;
        for (auto* r : shell.window.findChildren<TarvexDialogRoute*>()) open += !r->isClosing();
        return open == 1;
    }));
    click(gear(shell));
    ASSERT_TRUE(waitUntil([] { return !userSettingsDialogOpen(); }));

    runChild(kRestartHome, home.path(), "SettingsApp.RestartReadsTheChangedSettingsBack",
             {kRestartPeer, peerId});
}

// With no relay set (the default of a build that runs none) and no system tray (the offscreen
// desktop), the settings say so and what to do, never name an official network or proxy; and
// every toggle of every section is whole on screen, beside the scroll bar, not under it.
TEST(SettingsApp, TheNetworkAndTrayTextsSayWhatIsTrueAndEveryToggleFits) {
    if (!inOwnProcess()) return;
    SettingsOnLoopback open;
    ASSERT_NO_FATAL_FAILURE(open.open());
    UserSettingsWindow* window = open.window;
    const QString relay = QString::fromUtf8(deployment::kDefaultRelayDomain.data());
    const struct {
        const char* section;
        QString name;
        QString text;
    } kTexts[] = {
        {"network", "relayName:" + relay, "No relay"},
        {"network", "relayCaption:" + relay, "In use · This computer and your local network only"},
        {"network", "noRelayAdvice",
         "No relay set. You reach people on this computer and your local network only. To reach anyone "
         "else, add the address of a relay you or a friend run."},
        {"network", "gif:caption",
         "GIF search is off: no GIF proxy comes with this app. To search, add your own KLIPY API key or "
         "the address of a GIF proxy you run under Advanced below. Saved and received GIFs still play."},
    };
    for (const auto& c : kTexts) {
        SCOPED_TRACE(c.name.toStdString());
        QWidget* section = showSection(window, c.section);
        ASSERT_TRUE(section);
        // Found again each time: the relay rows are built again once the saved relays are read.
        const auto label = [&] { return section->findChild<QLabel*>(c.name); };
        EXPECT_TRUE(waitUntil([&] {
            scrollIntoView(label());
            return label() && shownOnScreen(label()) && label()->text() == c.text;
        }));
        ASSERT_TRUE(label());
        EXPECT_TRUE(shownOnScreen(label()));
        EXPECT_EQ(label()->text(), c.text);
    }
    QWidget* network = showSection(window, "network");
    for (const char* untrue : {"Official", "Currently active", "no-log", "Tarvex proxy"}) {
        for (auto* label : network->findChildren<QLabel*>())
            EXPECT_FALSE(label->isVisibleTo(network) && label->text().contains(QLatin1String(untrue)))
                << label->text().toStdString();
    }
    QWidget* appearance = showSection(window, "appearance");
    auto* tray = named<SettingsToggleRow>(appearance, "toggle:Minimize to tray");
    ASSERT_TRUE(tray);
    EXPECT_TRUE(RunningShell::shows(tray,
                                    "This desktop shows no system tray, so closing the window quits "
                                    "Tarvex. The setting applies once a tray is there."));

    for (const char* key : {"appearance", "accessibility", "network", "storage", "audio", "security"}) {
        QWidget* section = showSection(window, key);
        ASSERT_TRUE(section) << key;
        for (auto* row : section->findChildren<SettingsToggleRow*>()) {
            if (!row->isVisibleTo(section)) continue;
            // Scrolled to, as the user would, then whole on screen.
            for (QWidget* p = row->parentWidget(); p; p = p->parentWidget())
                if (auto* list = qobject_cast<QScrollArea*>(p))
                    list->ensureWidgetVisible(row->toggle(), 0, 8);
            waitUntil([&] { return shownOnScreen(row->toggle()); }, 1000);
            EXPECT_TRUE(shownOnScreen(row->toggle())) << key << " " << row->title().toStdString();
        }
    }
}

// Run by the case above on the folder it prepared.
TEST(SettingsApp, RestartReadsTheChangedSettingsBack) {
    const QString home = qEnvironmentVariable(kRestartHome);
    if (home.isEmpty()) GTEST_SKIP() << "run by EverySectionOpensFromTheGearAndItsSettingSurvivesARestart";
    useDataDir(home);
    RunningShell shell(testing::loopbackHost());
    ASSERT_TRUE(waitUntil([&] { return shell.settled(); }, 30000));
    AppState& s = shell.state;
    EXPECT_EQ(s.identityProvider().state().ownId(), qEnvironmentVariable(kRestartPeer));
    EXPECT_EQ(s.themeModeProvider().state(), ThemeMode::light);
    EXPECT_EQ(testing::awaitTask(s.reduceMotionProvider().first()), ReduceMotionMode::on);
    // Read in the background once the start-up is through.
    EXPECT_TRUE(waitUntil([&] { return !s.offlineInboxProvider().state(); }));
    EXPECT_EQ(testing::awaitTask(s.imageQualityProvider().first()), ImageQuality::small);
    EXPECT_FALSE(s.soundEffectsEnabledProvider().state());
    EXPECT_EQ(testing::awaitTask(s.muteKeybindProvider().first()), "ctrl+shift+k");
    EXPECT_TRUE(s.alwaysRelayCallsProvider().state());
    EXPECT_TRUE(waitUntil([&] { return s.gifSettings().directMode(); }));
    const auto profile =
        testing::awaitTask(api::getProfileLight(qEnvironmentVariable(kRestartPeer).toStdString()));
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->displayName, "Harbour Light");

    // The sections show what was stored.
    UserSettingsWindow* window = openFromGear(shell);
    ASSERT_TRUE(window);
    QWidget* appearance = showSection(window, "appearance");
    EXPECT_FALSE(named<SettingsToggleRow>(appearance, "toggle:Dark mode")->value());
    QWidget* profileSection = showSection(window, "profile");
    EXPECT_EQ(testing::fieldWithPlaceholder(profileSection, "Enter a display name")->text(), "Harbour Light");
    QWidget* network = showSection(window, "network");
    auto* address = named<TarvexTextField>(network, "gameCatalogueField");
    ASSERT_TRUE(address);
    EXPECT_TRUE(waitUntil([&] { return address->text() == "https://games.example.org/api"; }));
}

// The microphone test's review: after a capture the row offers the processed and the raw
// recording, and Done takes it back to its start.
TEST(SettingsApp, TheMicrophoneTestOffersWhatItRecordedForReview) {
    if (!inOwnProcess()) return;
    QTemporaryDir home;
    testing::prepareLoopbackInstallation(home.path(), testing::freeUdpPort(), QString());
    RunningShell shell(testing::loopbackHost());
    ASSERT_TRUE(waitUntil([&] { return shell.settled(); }, 30000));
    UserSettingsWindow* window = openFromGear(shell);
    QWidget* audio = showSection(window, "audio");
    auto* test = audio->findChild<MicrophoneTest*>();
    ASSERT_TRUE(test);
    auto* record = named<TarvexButton>(audio, "micTest:record");
    EXPECT_TRUE(testing_support::shownOnScreen(record));
    // A second of a quiet tone stands for what the microphone gave.
    QByteArray pcm(48000 * 2, Qt::Uninitialized);
    for (int i = 0; i < 48000; ++i) {
        const auto sample = qint16(3000 * std::sin(2 * M_PI * 440 * i / 48000.0));
        qToLittleEndian(sample, pcm.data() + 2 * i);
    }
    auto finishing = test->finishRecording(pcm);
    ASSERT_TRUE(waitUntil([&] { return test->hasRecording(); }, 30000));
    for (const char* name : {"micTest:playProcessed", "micTest:playRaw", "micTest:again", "micTest:done"}) {
        testing_support::scrollIntoView(named(audio, name));
        EXPECT_TRUE(testing_support::shownOnScreen(named(audio, name))) << name;
    }
    EXPECT_FALSE(record->isVisible());
    EXPECT_EQ(named<TarvexButton>(audio, "micTest:playProcessed")->isEnabled(), test->processedAvailable());
    EXPECT_TRUE(named<QLabel>(audio, "micTest:hint")->text().startsWith("Play it back to hear exactly"));
    EXPECT_TRUE(QFile::exists(test->rawPath()));
    const QString raw = test->rawPath();
    click(named(audio, "micTest:done"));
    EXPECT_TRUE(waitUntil([&] { return record->isVisible(); }));
    EXPECT_FALSE(QFile::exists(raw));
}

// The security page checks a proof file of one of the user's own messages: the core confirms the
// signature; other words are refused, by the core or, when only the message changed, before it.
TEST(SettingsApp, TheSecurityPageVerifiesAnExportedProof) {
    if (!inOwnProcess()) return;
    QTemporaryDir home;
    testing::prepareLoopbackInstallation(home.path(), testing::freeUdpPort(), QString());
    RunningShell shell(testing::loopbackHost());
    ASSERT_TRUE(waitUntil([&] { return shell.settled(); }, 30000));
    const QString me = shell.state.identityProvider().state().ownId();
    const QString peer = QStringLiteral("12D3KooWHarbourMasterOfTheLantern");
    testing::awaitTask(api::sendMessage(peer.toStdString(), "the tide turns at six", "proof-message-1",
                                        std::nullopt, std::nullopt));
    const wire::MessageProofV2 proof = testing::awaitTask(
        api::verifyMessageProofV2("dm", peer.toStdString(), me.toStdString(), "proof-message-1"));
    ASSERT_TRUE(proof.signed_);
    MessageProofData data;
    data.peerId = me;
    data.messageId = QStringLiteral("proof-message-1");
    data.contextId = peer;
    data.contextType = QStringLiteral("dm");
    const QString file = proofJsonString(data, proof);

    UserSettingsWindow* window = openFromGear(shell);
    QWidget* security = showSection(window, "security");
    auto* section = named<VerifyProofSection>(security, "verifyProofSection");
    ASSERT_TRUE(section);
    section->pasteBox()->setPlainText(file);
    click(section->verifyButton());
    QLabel* verdict = nullptr;
    ASSERT_TRUE(
        waitUntil([&] { return (verdict = section->findChild<QLabel*>("proofVerdict")) != nullptr; }, 20000));
    EXPECT_EQ(verdict->text(), "VERIFIED");
    // The result is laid out as it shows; it is looked at once its layout has given it its room.
    const auto resultShown = [&] {
        testing_support::scrollIntoView(section->result());
        return testing_support::shownOnScreen(section->result()) &&
               testing_support::shownOnScreen(section->findChild<QLabel*>("proofSender"));
    };
    waitUntil([&] { return bool(resultShown()); }, 5000);
    EXPECT_TRUE(testing_support::shownOnScreen(section->result()));
    EXPECT_EQ(section->findChild<QLabel*>("proofMessage")->text(), "the tide turns at six");
    EXPECT_EQ(section->findChild<QLabel*>("proofSender")->text().remove(QChar(0x200B)), me);
    EXPECT_TRUE(testing_support::shownOnScreen(section->findChild<QLabel*>("proofSender")));
    EXPECT_TRUE(section->findChild<QWidget*>("proofFacts"));

    // Other words signed over again by nobody: the core refuses the signature.
    section->pasteBox()->setPlainText(
        QString(file).replace("the tide turns at six", "the tide turns at ten"));
    section->verifyPressed();
    ASSERT_TRUE(waitUntil(
        [&] {
            auto* v = section->result() ? section->result()->findChild<QLabel*>("proofVerdict") : nullptr;
            return v && v->text() == "INVALID SIGNATURE";
        },
        20000));
    // Other words in the message alone: the rebuilt payload differs, and the core is not asked.
    section->pasteBox()->setPlainText(
        QString(file).replace("\"text\": \"the tide turns at six\"", "\"text\": \"the tide turns at ten\""));
    section->verifyPressed();
    QLabel* error = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] { return section->result() && (error = section->result()->findChild<QLabel*>("proofError")); },
        20000));
    EXPECT_TRUE(error->text().startsWith("Payload mismatch")) << error->text().toStdString();
    EXPECT_FALSE(section->result()->findChild<QLabel*>("proofVerdict"));
}

TEST(SettingsApp, APasswordSetInSecurityUnlocksTheRestartedApp) {
    if (!inOwnProcess()) return;
    QTemporaryDir home;
    // The kind of lock is kept in the user's secure store, here one of the test's own.
    qputenv("XDG_CONFIG_HOME", QDir(home.path()).filePath("config").toUtf8());
    testing::prepareLoopbackInstallation(home.path(), testing::freeUdpPort(), QString());
    RunningShell shell(testing::loopbackHost());
    ASSERT_TRUE(waitUntil([&] { return shell.settled(); }, 30000));
    UserSettingsWindow* window = openFromGear(shell);
    QWidget* security = showSection(window, "security");
    click(named<TarvexButton>(security, "Set password"));
    // Two different entries are refused and the prompt stays.
    ASSERT_TRUE(waitUntil([&] { return dialogNamed(shell, "passphraseDialog") != nullptr; }));
    auto fields = dialogNamed(shell, "passphraseDialog")->findChildren<TarvexTextField*>();
    ASSERT_EQ(fields.size(), 2);
    fields[0]->setText(kPassword);
    fields[1]->setText("something else");
    click(dialogNamed(shell, "passphraseDialog")->findChild<TarvexButton*>("passphrase:confirm"));
    ASSERT_TRUE(dialogNamed(shell, "passphraseDialog"));
    EXPECT_FALSE(dialogNamed(shell, "passphraseDialog")->isClosing());
    answerPassphrase(shell, QStringLiteral("  ") + kPassword);
    // The section reads the status again and offers the password's own controls.
    ASSERT_TRUE(
        waitUntil([&] { return security->findChild<TarvexButton*>("Change password") != nullptr; }, 30000));
    EXPECT_TRUE(testing::awaitTask(api::getIdentityProtectionStatus()).hasPassword);
    // The unlock prompt of the next start asks for a password, not a PIN.
    EXPECT_EQ(testing::awaitTask(AppLockService::instance().getLockType()),
              std::optional<QString>("password"));
    runChild(kUnlockHome, home.path(), "SettingsApp.RestartAsksForThePasswordSetBefore",
             {kRestartPeer, shell.state.identityProvider().state().ownId()});
}

// Run by the case above: the sealed identity opens only with the password set there.
TEST(SettingsApp, RestartAsksForThePasswordSetBefore) {
    const QString home = qEnvironmentVariable(kUnlockHome);
    if (home.isEmpty()) GTEST_SKIP() << "run by APasswordSetInSecurityUnlocksTheRestartedApp";
    useDataDir(home);
    RunningShell shell(testing::loopbackHost());
    ASSERT_TRUE(testing::unlockTheStart(shell, kPassword));
    EXPECT_EQ(shell.state.identityProvider().state().ownId(), qEnvironmentVariable(kRestartPeer));
}

TEST(SettingsApp, ABackupRestoredIntoAFreshFolderHoldsTheSameIdentityAndMessages) {
    if (!inOwnProcess()) return;
    QTemporaryDir home, out;
    testing::prepareLoopbackInstallation(home.path(), testing::freeUdpPort(), QString());
    RunningShell shell(testing::loopbackHost());
    ASSERT_TRUE(waitUntil([&] { return shell.settled(); }, 30000));
    const QString peerId = shell.state.identityProvider().state().ownId();
    testing::awaitTask(api::sendMessage(peerId.toStdString(), "kept in the backup", "backup-message-1",
                                        std::nullopt, std::nullopt));
    ASSERT_EQ(testing::awaitTask(api::loadMessages(peerId.toStdString(), 10u)).size(), 1u);

    UserSettingsWindow* window = openFromGear(shell);
    QWidget* backup = showSection(window, "backup");
    const QString file = out.filePath("mine.tarvex");
    setNextChosenFile(file);
    click(named<TarvexButton>(backup, "Export backup"));
    answerPassphrase(shell, kPassword);
    // The button reads "Export backup" again once the core has written the file.
    ASSERT_TRUE(waitUntil(
        [&] {
            return QFile::exists(file) &&
                   named<TarvexButton>(backup, "Export backup")->label() == "Export backup";
        },
        60000));
    runChild(kRestoreBackup, file, "SettingsApp.TheBackupRestoresInAFreshFolder", {kRestartPeer, peerId});
}

// Run by the case above: a new data folder takes the backup in and holds the same identity and
// the message sent before the export.
TEST(SettingsApp, TheBackupRestoresInAFreshFolder) {
    const QString file = qEnvironmentVariable(kRestoreBackup);
    if (file.isEmpty())
        GTEST_SKIP() << "run by ABackupRestoredIntoAFreshFolderHoldsTheSameIdentityAndMessages";
    QTemporaryDir fresh;
    useDataDir(fresh.path());
    testing::awaitTask(api::importBackup(file.toStdString(), kPassword), 60000);
    const auto identity = testing::awaitTask(api::loadOrCreateIdentity());
    const std::string peerId = qEnvironmentVariable(kRestartPeer).toStdString();
    EXPECT_EQ(identity.peerId, peerId);
    testing::awaitTask(api::openMessageStore());
    const auto messages = testing::awaitTask(api::loadMessages(peerId, 10u));
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].text, "kept in the backup");
}

}  // namespace settings_app_test
}  // namespace tarvex
