// The first minutes of a new user against the real core: the theme the application paints with,
// a new identity named in the welcome flow and shown in the user bar, a backup exported by one
// data folder restored into a fresh one, and a fresh installation linked by code to a running one
// (each installation in its own process, the bridge being one per process), with the recovery
// phrase reachable again from the user bar; and a person on two linked devices, seen by a peer
// as one person.

#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "bridge/api/identity.h"
#include "bridge/api/network.h"
#include "bridge/api/storage.h"
#include "app/reduce_motion_controller.h"
#include "free_udp_port.h"
#include "note_file.h"
#include "qstring_printer.h"
#include "on_screen.h"
#include "running_shell.h"
#include "ui/user_settings/security_section.h"
#include "ui/common/frame/app_theme.h"
#include "shell/strip/bottom_bar.h"
#include "shell/sidebar/channel_sidebar.h"
#include "shell/startup/device_link_dialog.h"
#include "shell/people/friends_bar.h"
#include "ui/common/frame/shell_glyph.h"
#include "shell/sidebar/user_bar.h"
#include "shell/startup/welcome_dialog.h"
#include "theme/contrast.h"
#include "theme/tarvex_typography.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_dialog.h"
#include "ui/components/tarvex_toast.h"
#include "ui/user_settings/settings_category.h"
#include "ui/user_settings/user_settings_dialog.h"

namespace tarvex {
namespace welcome_flows_test {

using testing::conversationShows;
using testing::fieldWithPlaceholder;
using testing::readNote;
using testing::RunningShell;
using testing::useDataDir;
using testing::waitUntil;
using testing::writeNote;
using testing_support::shownOnScreen;

constexpr char kLinkHome[] = "TARVEX_LINK_HOME";
constexpr char kLinkCode[] = "TARVEX_LINK_CODE";
constexpr char kLinkPeerPort[] = "TARVEX_LINK_PEER_PORT";
constexpr char kLinkedPeer[] = "TARVEX_LINKED_PEER";
constexpr char kLinkedServerId[] = "TARVEX_LINKED_SERVER";
constexpr char kLinkedServer[] = "Quill House";
constexpr char kPersonRoot[] = "TARVEX_PERSON_ROOT";
constexpr char kFromFirst[] = "written on the first device";
constexpr char kFromSecond[] = "written on the second device";
constexpr char kOwnRelay[] = "127.0.0.1:4222";

// The host `main` uses, with the node kept on loopback: its own port, the other installation as
// its only bootstrap, and no relay. A restart is only recorded.
class LoopbackHost : public AppShellBootstrapHost {
  public:
    LoopbackHost(TarvexShell* shell, AppState& state, std::uint16_t port,
                 std::optional<std::uint16_t> peerPort)
        : AppShellBootstrapHost(shell, state), _port(port), _peerPort(peerPort) {}

    bool restarted = false;

    // A relay named in the welcome form is saved as the application saves it (only loopback ones
    // are named here); the node itself reaches no relay.
    QCoro::Task<void> applyRelay(std::optional<QString> welcomeDomain) override {
        if (welcomeDomain && *welcomeDomain != kDefaultRelayDomain) {
            auto applying = AppShellBootstrapHost::applyRelay(welcomeDomain);
            co_await applying;
        }
        auto handing = api::setRelayUrl(std::nullopt);
        co_await handing;
    }
    QCoro::Task<void> startNode() override {
        // The node is one per process: one an earlier case in this process left running goes.
        try {
            auto stopping = api::stopNode();
            co_await stopping;
        } catch (const std::exception&) {
        }
        const std::pair<std::string, std::string> settings[] = {
            {"node_port", std::to_string(_port)},
            {"node_bind_address", "127.0.0.1"},
            {"node_lan_discovery", "false"},
            {"node_bootstrap", _peerPort ? "127.0.0.1:" + std::to_string(*_peerPort) : std::string()}};
        for (const auto& [key, value] : settings) {
            auto saving = api::saveSetting(key, value);
            co_await saving;
        }
        auto starting = AppShellBootstrapHost::startNode();
        co_await starting;
    }

  protected:
    QCoro::Task<void> restartProcess() override {
        restarted = true;
        co_return;
    }

  private:
    std::uint16_t _port;
    std::optional<std::uint16_t> _peerPort;
};

struct LoopbackShell {
    LoopbackHost* host = nullptr;
    std::unique_ptr<RunningShell> shell;

    LoopbackShell(std::uint16_t port, std::optional<std::uint16_t> peerPort) {
        shell = std::make_unique<RunningShell>([&](TarvexShell* s, AppState& state) {
            auto made = std::make_unique<LoopbackHost>(s, state, port, peerPort);
            host = made.get();
            return made;
        });
    }
    // The node is one per process: the next case in this process starts its own.
    ~LoopbackShell() {
        shell.reset();
        try {
            testing::awaitTask(api::stopNode());
        } catch (const std::exception&) {
        }
    }
    RunningShell* operator->() { return shell.get(); }
};

QWidget* welcomeOption(RunningShell& shell, const char* title) {
    waitUntil([&] { return shell.window.findChild<QWidget*>(title) != nullptr; });
    return shell.window.findChild<QWidget*>(title);
}

TarvexButton* buttonLabelled(QWidget* root, const QString& label) {
    if (!root) return nullptr;
    for (auto* button : root->findChildren<TarvexButton*>()) {
        if (button->label() == label && button->isVisibleTo(root)) return button;
    }
    return nullptr;
}

void press(TarvexButton* button) {
    ASSERT_TRUE(button);
    QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
}

// The peer ids the Devices section of the settings window lists, all of them shown (opened from
// its tab; the window stays open).
QStringList listedDevices(RunningShell& shell) {
    if (!userSettingsDialogOpen())
        showUserSettingsDialog(&shell.window, shell.state, nullptr, {.category = SettingsCategory::devices});
    UserSettingsWindow* window = openUserSettingsWindow();
    if (!window || window->activeCategory() != SettingsCategory::devices) return {};
    QWidget* list = window->findChild<QWidget*>("devicesList");
    if (!list) return {};
    QStringList ids;
    for (int i = 0; i < list->layout()->count(); ++i) {
        QWidget* row = list->layout()->itemAt(i)->widget();
        if (!row) continue;
        if (row->objectName() == "devices:showAll" &&
            static_cast<TarvexButton*>(row)->label().startsWith("Show all"))
            press(static_cast<TarvexButton*>(row));
        if (row->objectName().startsWith("device:")) ids << row->objectName().mid(7);
    }
    ids.removeDuplicates();
    ids.sort();
    return ids;
}

// From the user bar's link button this installation shows a code; a fresh one (a child process
// with `env`, which names its folder and this node's port) enters it from the welcome flow, and
// this one sends it the data once asked.
void linkFreshInstallation(RunningShell& shell, QProcessEnvironment env) {
    testing::awaitTask(shell.state.layoutModeProvider().setMode(LayoutMode::classic));
    UserBar* bar = shell.app->shell()->channelSidebar()->userBar();
    ASSERT_TRUE(bar->linkDeviceButton()->isVisibleTo(bar));
    emit bar->linkDeviceButton()->clicked();
    ASSERT_TRUE(waitUntil(
        [&] { return shell.state.deviceLinkSyncProvider().state().phase == LinkPhase::showingCode; }));
    ASSERT_TRUE(deviceLinkDialogOpen());
    ASSERT_TRUE(waitUntil([&] { return shell.openRoute("Link a device") != nullptr; }));
    TarvexDialogRoute* dialog = shell.openRoute("Link a device");
    const QString code = *shell.state.deviceLinkSyncProvider().state().code;
    auto* shown = dialog->findChild<QLabel*>("linkCode");
    ASSERT_TRUE(shown);
    EXPECT_EQ(shown->text().remove(' '), code);
    EXPECT_TRUE(RunningShell::shows(dialog, "Expires in 5:00"));

    QProcess child;
    env.insert(kLinkCode, code);
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=WelcomeFlow.LinkingChild"});

    // The fresh installation asks for the data; this one is asked first.
    ASSERT_TRUE(waitUntil([&] { return buttonLabelled(shell.openRoute(), "Send data") != nullptr; }, 60000));
    EXPECT_TRUE(shell.openRoute("Send your data?"));
    press(buttonLabelled(shell.openRoute(), "Send data"));
    ASSERT_TRUE(waitUntil([&] { return shell.openRoute("Data sent") != nullptr; }, 60000));
    ASSERT_TRUE(waitUntil([&] { return child.state() == QProcess::NotRunning; }, 60000));
    EXPECT_EQ(child.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(child.exitCode(), 0);
    press(buttonLabelled(shell.openRoute("Data sent"), "Done"));
    EXPECT_EQ(shell.state.deviceLinkSyncProvider().state().phase, LinkPhase::idle);
}

// Opens the conversation with `peerId` from the friends bar and sends `text` from its composer.
bool sendTo(RunningShell& shell, const QString& peerId, const QString& text) {
    emit shell.app->shell()->friendsBar()->friendClicked(peerId);
    MainPane* pane = shell.app->shell()->mainPane();
    if (!waitUntil([&] { return pane->content() && pane->content()->findChild<ChatComposer*>(); }))
        return false;
    auto* composer = pane->content()->findChild<ChatComposer*>();
    QTest::keyClicks(composer->editor(), text);
    QTest::keyClick(composer->editor(), Qt::Key_Return);
    return waitUntil([&] { return conversationShows(pane, text); });
}

// Through "Create New Identity" and its profile step, past the recovery phrase.
void createNamed(RunningShell& shell, const QString& name) {
    QWidget* create = welcomeOption(shell, "Create New Identity");
    ASSERT_TRUE(create);
    QTest::mouseClick(create, Qt::LeftButton);
    auto* field = fieldWithPlaceholder(shell.openRoute(), "Enter a display name");
    ASSERT_TRUE(field);
    // A blank name does not go on.
    press(buttonLabelled(shell.openRoute(), "Continue"));
    EXPECT_TRUE(field->errorText().has_value());
    field->setText(name);
    press(buttonLabelled(shell.openRoute(), "Continue"));
    ASSERT_TRUE(shell.settledPastThePhrase());
}

QFileDialog* visibleFileDialog(RunningShell& shell) {
    for (auto* dialog : shell.window.findChildren<QFileDialog*>()) {
        if (dialog->isVisible()) return dialog;
    }
    return nullptr;
}

TEST(DeviceLinkSync, CodesAndTexts) {
    for (int i = 0; i < 200; ++i) {
        const QString code = makeLinkCode();
        ASSERT_EQ(code.size(), 6);
        for (QChar c : code) EXPECT_TRUE(QString(kLinkCodeAlphabet).contains(c)) << code.toStdString();
    }
    struct Case {
        const char* core;
        const char* shown;
    };
    const Case errors[] = {{"not_found", "Code not found or expired. Check it and try again."},
                           {"invalid", "Invalid code format."},
                           {"taken", "Code already in use."},
                           {"relay gone", "Link error: relay gone"}};
    for (const Case& c : errors) EXPECT_EQ(linkCodeErrorText(c.core), c.shown);
    EXPECT_EQ(formatLinkBytes(512), "512 B");
    EXPECT_EQ(formatLinkBytes(2048), "2 KB");
    EXPECT_EQ(formatLinkBytes(3 * 1048576), "3.0 MB");
    EXPECT_EQ(formatLinkCountdown(300), "5:00");
    EXPECT_EQ(formatLinkCountdown(69), "1:09");
    EXPECT_EQ(formatLinkCountdown(0), "0:00");
}

TEST(DeviceLinkSync, TheCoreEventsMoveThePhase) {
    DeviceLinkSyncNotifier link;
    link.onCodeError("not_found");  // nobody entered a code
    EXPECT_EQ(link.state().phase, LinkPhase::idle);
    link.onLinkProgress(512, 2048);
    EXPECT_EQ(link.state().phase, LinkPhase::receiving);
    EXPECT_DOUBLE_EQ(link.state().progress(), 0.25);
    // A device that is receiving a link is not asked for its own data.
    link.onSiblingLinkAvailable("12D3KooWother", 3, 1, true);
    EXPECT_EQ(link.state().phase, LinkPhase::receiving);
    link.onDisconnected();
    EXPECT_EQ(link.state().phase, LinkPhase::receiving);
    link.onLinkComplete(3, 1, 0);
    EXPECT_EQ(link.state().phase, LinkPhase::done);
    link.reset();
    link.onSiblingLinkAvailable("12D3KooWother", 3, 1, true);
    EXPECT_EQ(link.state().phase, LinkPhase::confirmPush);
    EXPECT_EQ(link.state().peerId, "12D3KooWother");
    // The request went through the relay, and goes with it.
    link.onDisconnected();
    EXPECT_EQ(link.state(), DeviceLinkSyncState{});
}

TEST(WelcomeTheme, TheApplicationPaletteReadsOnTheCardInBothModes) {
    struct Case {
        ThemeMode mode;
        double hue;
    };
    const Case cases[] = {
        {ThemeMode::dark, 168}, {ThemeMode::light, 168}, {ThemeMode::dark, 20}, {ThemeMode::light, 260}};
    for (const Case& c : cases) {
        const TarvexThemeData data = appThemeData({.mode = c.mode, .accentHue = c.hue});
        data.applyTo(*qApp);
        const QColor card = data.theme.surfaceAlt;
        const QPalette palette = QApplication::palette();
        EXPECT_GE(Contrast::ratio(palette.color(QPalette::WindowText), card), 7.0);
        EXPECT_GE(Contrast::ratio(palette.color(QPalette::Text), card), 7.0);
        EXPECT_GE(Contrast::ratio(palette.color(QPalette::PlaceholderText), card), 3.0);
        EXPECT_EQ(TarvexTheme::applicationTheme(), data.theme);
    }
    // The hue counts only beyond a degree from the default one.
    EXPECT_EQ(appThemeData({.accentHue = 168.8}).theme, TarvexTheme::dark());
    EXPECT_EQ(appThemeData({.accentHue = 170}).theme, TarvexTheme::darkWithHue(170));
    // A background image turns the panels translucent unless transparency is reduced.
    BackgroundState image{QByteArray("not decoded here"), 0.1};
    const TarvexTheme over = appThemeData({.background = image}).theme;
    EXPECT_EQ(over.background.alpha(), qRound(0.195 * 255));
    EXPECT_EQ(over.surface.alpha(), qRound(0.4 * 255));
    EXPECT_EQ(over.surfaceAlt.alpha(), qRound(0.5 * 255));
    EXPECT_EQ(appThemeData({.background = image, .reduceTransparency = true}).theme, TarvexTheme::dark());
}

TEST(WelcomeTheme, TheRootFollowsTheModeAndAccentHolders) {
    QTemporaryDir home;
    useDataDir(home.path());
    testing::awaitTask(api::loadOrCreateIdentity());
    testing::awaitTask(api::openMessageStore());
    AppState state;
    QWidget window;
    new TarvexApp(state, &window);
    EXPECT_EQ(TarvexTheme::applicationTheme(), TarvexTheme::dark());
    // A change fades: the stock controls' palette switches when the kit's colours have arrived.
    testing::awaitTask(state.themeModeProvider().setMode(ThemeMode::light));
    EXPECT_EQ(QApplication::palette().color(QPalette::WindowText), TarvexTheme::dark().textPrimary);
    EXPECT_TRUE(waitUntil([] { return TarvexTheme::applicationTheme() == TarvexTheme::light(); }));
    EXPECT_TRUE(waitUntil([] {
        return QApplication::palette().color(QPalette::WindowText) == TarvexTheme::light().textPrimary;
    }));
    // A change during a fade ends at the newest values.
    testing::awaitTask(state.accentHueProvider().setHue(300));
    testing::awaitTask(state.themeModeProvider().setMode(ThemeMode::dark));
    EXPECT_TRUE(waitUntil([] { return TarvexTheme::applicationTheme() == TarvexTheme::darkWithHue(300); }));
    // With motion reduced the change is at once.
    ReduceMotionController::instance().setMode(ReduceMotionMode::on);
    testing::awaitTask(state.accentHueProvider().setHue(168));
    EXPECT_EQ(TarvexTheme::applicationTheme(), TarvexTheme::dark());
    ReduceMotionController::instance().setMode(ReduceMotionMode::automatic);
}

TEST(WelcomeDialog, TheCardTakesItsFullWidthAndGrowsForAdvanced) {
    QTemporaryDir home;
    useDataDir(home.path());
    RunningShell shell;
    QWidget* create = welcomeOption(shell, "Create New Identity");
    ASSERT_TRUE(create);
    TarvexDialogRoute* route = shell.openRoute();
    ASSERT_TRUE(route);
    TarvexDialog* card = route->dialog();
    ASSERT_TRUE(waitUntil([&] { return card->width() == 480; }));
    // The option titles have the room they need.
    const QFont title = TarvexTypography::body().withSize(14).withWeight(600).font();
    EXPECT_GE(create->width() - 96, QFontMetrics(title).horizontalAdvance("Create New Identity"));
    // Texts left to the palette read on the card.
    EXPECT_TRUE(RunningShell::shows(route, "Choose how to set up your identity"));
    for (QLabel* label : route->findChildren<QLabel*>()) {
        if (!label->isVisibleTo(route)) continue;
        EXPECT_GE(Contrast::ratio(label->palette().color(QPalette::WindowText),
                                  TarvexTheme::applicationTheme().surfaceAlt),
                  4.5)
            << label->text().toStdString();
    }
    const int shut = card->height();
    QWidget* advanced = shell.window.findChild<QWidget*>("Advanced");
    ASSERT_TRUE(advanced);
    QTest::mouseClick(advanced, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return card->height() > shut + 40; }));
    // The relay field starts empty (no relay), and its hint says what that means and what to do.
    auto* relay = fieldWithPlaceholder(route, "relay.example.org");
    ASSERT_TRUE(relay);
    EXPECT_TRUE(shownOnScreen(relay));
    EXPECT_EQ(relay->text(), QString());
    auto* hint = route->findChild<QLabel*>("welcomeRelayHint");
    ASSERT_TRUE(hint);
    EXPECT_TRUE(shownOnScreen(hint));
    EXPECT_EQ(hint->text(),
              "Relay (optional). You reach people on this computer and your local network only. "
              "To reach anyone else, add the address of a relay you or a friend run.");
    QTest::mouseClick(advanced, Qt::LeftButton);
    EXPECT_TRUE(waitUntil([&] { return card->height() == shut; }));
}

TEST(WelcomeFlow, ANewIdentityIsNamedAndItsPhraseCanBeShownAgain) {
    QTemporaryDir home;
    useDataDir(home.path());
    LoopbackShell shell(testing::freeUdpPort(), std::nullopt);
    createNamed(*shell.shell, "Ada Quill");
    UserBar* bar = shell->app->shell()->channelSidebar()->userBar();
    const QString peerId = shell->state.identityProvider().state().ownId();
    // The dock's bar names the user, and so does the classic layout's user bar.
    ASSERT_TRUE(waitUntil([&] { return shell->app->shell()->bottomBar()->identityName() == "Ada Quill"; }));
    testing::awaitTask(shell->state.layoutModeProvider().setMode(LayoutMode::classic));
    EXPECT_EQ(bar->nameText(), "Ada Quill");
    // Saved with the profile in the core.
    const auto profile = testing::awaitTask(api::getProfileLight(peerId.toStdString()));
    ASSERT_TRUE(profile);
    EXPECT_EQ(profile->displayName, "Ada Quill");

    // The shield opens the phrase again; Copy says so, and the phrase leaves the clipboard again.
    clipboardClearMs = 300;
    ASSERT_TRUE(bar->showsRecoveryButton());
    emit bar->recoveryButton()->clicked();
    ASSERT_TRUE(waitUntil([&] { return shell->openRoute("Your Recovery Phrase") != nullptr; }));
    TarvexDialogRoute* phrase = shell->openRoute("Your Recovery Phrase");
    EXPECT_TRUE(RunningShell::shows(phrase, *shell->state.identityProvider().state().mnemonic));
    press(buttonLabelled(phrase, "Copy"));
    EXPECT_EQ(QApplication::clipboard()->text(), *shell->state.identityProvider().state().mnemonic);
    ASSERT_TRUE(TarvexToast::current());
    EXPECT_EQ(TarvexToast::current()->accessibleName(), "Copied to clipboard");
    EXPECT_TRUE(waitUntil([] { return QApplication::clipboard()->text().isEmpty(); }));
    press(buttonLabelled(phrase, "I've saved it"));
    EXPECT_TRUE(waitUntil([&] { return shell->openRoute("Your Recovery Phrase") == nullptr; }));
}

TEST(WelcomeFlow, ATurnServerNamedUnderAdvancedRelaysTheNewIdentitysCalls) {
    QTemporaryDir home;
    useDataDir(home.path());
    LoopbackShell shell(testing::freeUdpPort(), std::nullopt);
    QWidget* create = welcomeOption(*shell.shell, "Create New Identity");
    ASSERT_TRUE(create);
    TarvexDialogRoute* route = shell->openRoute();
    QTest::mouseClick(shell->window.findChild<QWidget*>("Advanced"), Qt::LeftButton);
    auto* address = route->findChild<TarvexTextField*>("welcomeTurnAddress");
    auto* username = route->findChild<TarvexTextField*>("welcomeTurnUsername");
    auto* password = route->findChild<TarvexTextField*>("welcomeTurnPassword");
    ASSERT_TRUE(address && username && password);
    ASSERT_TRUE(waitUntil([&] { return shownOnScreen(address) && shownOnScreen(password); }));
    EXPECT_EQ(qobject_cast<QLineEdit*>(password->editor())->echoMode(), QLineEdit::Password);
    address->setText("stun:relay.example.org");
    username->setText("ada");
    password->setText("turn-pass-1");

    // A server the core refuses keeps the dialog open and says why.
    QTest::mouseClick(create, Qt::LeftButton);
    fieldWithPlaceholder(route, "Enter a display name")->setText("Ada Quill");
    press(buttonLabelled(route, "Continue"));
    ASSERT_TRUE(waitUntil([&] { return address->errorText().has_value(); }));
    EXPECT_TRUE(address->errorText()->contains("not a TURN server address"))
        << address->errorText()->toStdString();
    EXPECT_EQ(shell->openRoute(), route);
    address->setText("127.0.0.1:3478");
    press(buttonLabelled(route, "Continue"));
    ASSERT_TRUE(shell->settledPastThePhrase());

    // Raised again by the node's start, it reaches the configuration every connection is made with.
    const QVariant turn =
        QVariantMap{{"urls", "turn:127.0.0.1:3478"}, {"username", "ada"}, {"credential", "turn-pass-1"}};
    EXPECT_TRUE(waitUntil([&] {
        return shell->state.iceConfigProvider().state().value("iceServers").toList().contains(turn);
    }));
    EXPECT_EQ(shell->state.turnServerProvider().state().uri, "turn:127.0.0.1:3478");
    QFile log(QDir(home.path()).filePath("core_debug.log"));
    ASSERT_TRUE(log.open(QIODevice::ReadOnly));
    EXPECT_FALSE(log.readAll().contains("turn-pass-1"));
}

TEST(WelcomeFlow, ABackupOfAnotherFolderIsRestoredIntoAFreshOne) {
    QTemporaryDir source, fresh;
    useDataDir(source.path());
    const auto original = testing::awaitTask(api::loadOrCreateIdentity());
    testing::awaitTask(api::openMessageStore());
    const QString backup = source.filePath("mine.tarvex");
    testing::awaitTask(api::exportBackup(backup.toStdString(), false, false, "correct horse"));

    useDataDir(fresh.path());
    RunningShell shell;
    QWidget* restore = welcomeOption(shell, "Restore from Backup");
    ASSERT_TRUE(restore);
    const auto choose = [&] {
        QTest::mouseClick(restore, Qt::LeftButton);
        ASSERT_TRUE(waitUntil([&] { return visibleFileDialog(shell) != nullptr; }));
        auto* files = visibleFileDialog(shell);
        EXPECT_EQ(files->windowTitle(), "Select backup file");
        files->selectFile(backup);
        static_cast<QDialog*>(files)->accept();
        ASSERT_TRUE(waitUntil([&] { return shell.openRoute("Enter Backup Passphrase") != nullptr; }));
    };
    const auto enter = [&](const QString& passphrase) {
        auto* field = fieldWithPlaceholder(shell.openRoute("Enter Backup Passphrase"), "Passphrase");
        ASSERT_TRUE(field);
        field->setText(passphrase);
        QTest::keyClick(field->editor(), Qt::Key_Return);
    };
    // A wrong pass phrase says why and leaves the welcome as it was.
    choose();
    enter("wrong horse");
    ASSERT_TRUE(waitUntil([&] {
        return TarvexToast::current() &&
               TarvexToast::current()->accessibleName().startsWith("Import failed: ");
    }));
    EXPECT_TRUE(shell.window.findChild<QWidget*>("Restore from Backup"));
    EXPECT_FALSE(testing::awaitTask(api::hasIdentity()));

    choose();
    enter("correct horse");
    ASSERT_TRUE(waitUntil([&] { return shell.settled(); }, 30000));
    EXPECT_EQ(shell.state.identityProvider().state().ownId(), QString::fromStdString(original.peerId));
    EXPECT_FALSE(shell.state.identityProvider().state().mnemonic.has_value());
    EXPECT_EQ(shell.openRoute("Your Recovery Phrase"), nullptr);
}

// The running installation shows a code from the user bar; a fresh one (a child process) enters
// it from the welcome flow, receives the identity and asks for a restart; a third start on that
// folder runs as the same identity.
TEST(WelcomeFlow, AFreshInstallationLinksByTheCodeARunningOneShows) {
    QTemporaryDir home, fresh;
    useDataDir(home.path());
    const std::uint16_t port = testing::freeUdpPort();
    LoopbackShell shell(port, std::nullopt);
    createNamed(*shell.shell, "Ada Quill");
    ASSERT_EQ(shell->state.nodeProvider().state().status, NodeStatus::connected);
    const QString peerId = shell->state.identityProvider().state().ownId();
    // A server of the person's, which the link carries to the new device.
    const QString serverId = testing::createListedServer(*shell.shell, kLinkedServer);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kLinkHome, fresh.path());
    env.insert(kLinkPeerPort, QString::number(port));
    ASSERT_NO_FATAL_FAILURE(linkFreshInstallation(*shell.shell, env));

    QProcess restart;
    env.remove(kLinkCode);
    env.insert(kLinkedPeer, peerId);
    env.insert(kLinkedServerId, serverId);
    restart.setProcessEnvironment(env);
    restart.setProcessChannelMode(QProcess::ForwardedChannels);
    restart.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=WelcomeFlow.LinkedRestart"});
    ASSERT_TRUE(waitUntil([&] { return restart.state() == QProcess::NotRunning; }, 60000));
    EXPECT_EQ(restart.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(restart.exitCode(), 0);

    // This installation's Devices section lists both devices of the identity.
    QStringList devices;
    EXPECT_TRUE(waitUntil([&] { return (devices = listedDevices(*shell.shell)).size() == 2; }, 30000))
        << devices.join(", ").toStdString();
}

// Run by the case above in a child process.
TEST(WelcomeFlow, LinkingChild) {
    const QString home = qEnvironmentVariable(kLinkHome);
    if (home.isEmpty() || qEnvironmentVariableIsEmpty(kLinkCode))
        GTEST_SKIP() << "run by AFreshInstallationLinksByTheCodeARunningOneShows";
    useDataDir(home);
    LoopbackShell shell(testing::freeUdpPort(), quint16(qEnvironmentVariableIntValue(kLinkPeerPort)));
    QWidget* link = welcomeOption(*shell.shell, "Link a device");
    ASSERT_TRUE(link);
    // The card promises the code the other device shows: six characters, letters among them.
    EXPECT_EQ(link->accessibleDescription(), "Sync from your other device with a 6-character code");
    EXPECT_EQ(qEnvironmentVariable(kLinkCode).size(), 6);
    // Once the welcome dialog has come in.
    waitUntil([&] { return bool(shownOnScreen(link)); }, 3000);
    EXPECT_TRUE(shownOnScreen(link));
    // A relay of the user's own, typed in the welcome form's advanced part.
    TarvexTextField* relay = fieldWithPlaceholder(&shell->window, "relay.example.org");
    ASSERT_TRUE(relay);
    relay->setText(kOwnRelay);
    QTest::mouseClick(link, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([] { return connectingDialogShown(); }));
    ASSERT_TRUE(waitUntil(
        [&] { return shell->window.findChild<TarvexTextField*>("linkCodeField") != nullptr; }, 60000));
    EXPECT_FALSE(connectingDialogShown());
    // The temporary identity's phrase is neither saved nor shown.
    EXPECT_EQ(shell->openRoute("Your Recovery Phrase"), nullptr);
    auto* field = shell->window.findChild<TarvexTextField*>("linkCodeField");
    // Typed in lower case, taken in upper case; the claim may not have spread yet, so a code not
    // found is tried again.
    for (int attempt = 0; attempt < 10; ++attempt) {
        field = shell->window.findChild<TarvexTextField*>("linkCodeField");
        ASSERT_TRUE(field);
        QTest::keyClicks(field->editor(), qEnvironmentVariable(kLinkCode).toLower());
        EXPECT_EQ(field->text(), qEnvironmentVariable(kLinkCode));
        press(buttonLabelled(shell->openRoute(), "Link"));
        ASSERT_TRUE(waitUntil(
            [&] {
                const LinkPhase phase = shell->state.deviceLinkSyncProvider().state().phase;
                return phase == LinkPhase::done || phase == LinkPhase::failed ||
                       phase == LinkPhase::receiving;
            },
            30000));
        if (shell->state.deviceLinkSyncProvider().state().phase != LinkPhase::failed) break;
        press(buttonLabelled(shell->openRoute(), "Try again"));
        ASSERT_TRUE(
            waitUntil([&] { return shell->window.findChild<TarvexTextField*>("linkCodeField") != nullptr; }));
    }
    ASSERT_TRUE(waitUntil([&] { return shell.host->restarted; }, 60000));
    EXPECT_TRUE(testing::awaitTask(api::hasPendingWipe()));
    EXPECT_TRUE(testing::awaitTask(api::hasPendingLink()));
}

// The start after the link: this run's data is wiped, the linked identity installed.
TEST(WelcomeFlow, LinkedRestart) {
    const QString home = qEnvironmentVariable(kLinkHome);
    if (home.isEmpty() || qEnvironmentVariableIsEmpty(kLinkedPeer))
        GTEST_SKIP() << "run by AFreshInstallationLinksByTheCodeARunningOneShows";
    useDataDir(home);
    RunningShell shell;
    ASSERT_TRUE(waitUntil([&] { return shell.settled(); }, 30000));
    EXPECT_EQ(shell.window.findChild<QWidget*>("Create New Identity"), nullptr);
    EXPECT_EQ(shell.state.identityProvider().state().ownId(), qEnvironmentVariable(kLinkedPeer));
    // What the link brought shows once the start-up has run, without another start: the person's
    // name and their server.
    const QString person = qEnvironmentVariable(kLinkedPeer);
    const QString serverId = qEnvironmentVariable(kLinkedServerId);
    ASSERT_TRUE(waitUntil([&] { return shell.app->startUpCompleted(); }, 30000));
    const UserProfile* own = shell.state.profileProvider().find(person.toStdString());
    EXPECT_TRUE(own && own->displayName == "Ada Quill");
    const auto& servers = shell.state.serverListProvider().state().servers;
    EXPECT_TRUE(std::any_of(servers.begin(), servers.end(),
                            [&](const ServerInfo& server) { return server.serverId == serverId; }));
    TarvexShell* view = shell.app->shell();
    EXPECT_TRUE(waitUntil([&] { return view->bottomBar()->identityName() == "Ada Quill"; }, 2000))
        << view->bottomBar()->identityName().toStdString();
    // The bar lays the new entry out on a later turn of the event loop.
    EXPECT_TRUE(waitUntil(
        [&] {
            QWidget* entry = view->bottomBar()->entryForServer(serverId);
            return entry && shownOnScreen(entry);
        },
        5000))
        << (view->bottomBar()->entryForServer(serverId)
                ? shownOnScreen(view->bottomBar()->entryForServer(serverId)).message()
                : std::string("no entry"));
    // The relay typed in the welcome form survived the link's restart.
    EXPECT_EQ(shell.state.relayDomainProvider().state(), kOwnRelay);
    // The linked device lists itself and the device it was linked from.
    QStringList devices;
    EXPECT_TRUE(waitUntil([&] { return (devices = listedDevices(shell)).size() == 2; }, 30000))
        << devices.join(", ").toStdString();
}

// One person on two devices: the first befriends a peer (a child process) and writes to it, then
// links a fresh installation by code (a second child); the linked device, started again, writes to
// the same peer. The peer has one friend, whose one conversation holds both messages, and the
// sidebar's row for that friend shows the second device's message as the latest.
TEST(WelcomeFlow, ALinkedDeviceCountsAsTheSamePerson) {
    if (qEnvironmentVariableIsSet(kPersonRoot)) GTEST_SKIP() << "a child process runs another case";
    QTemporaryDir root;
    useDataDir(root.filePath("first"));
    const std::uint16_t port = testing::freeUdpPort();
    LoopbackShell shell(port, std::nullopt);
    createNamed(*shell.shell, "Ada Quill");
    const QString person = shell->state.identityProvider().state().ownId();
    writeNote(root.filePath("first.txt"), {person, QString::number(port)});

    QProcess peer;
    testing::startOtherInstallation(peer, kPersonRoot, root.path(), "WelcomeFlow.ThePersonsPeer");
    ASSERT_TRUE(waitUntil(
        [&] { return QFile::exists(root.filePath("peer.txt")) || peer.state() == QProcess::NotRunning; },
        90000));
    ASSERT_EQ(peer.state(), QProcess::Running);
    const QString peerId = readNote(root.filePath("peer.txt")).value(0);
    ASSERT_TRUE(waitUntil([&] { return isFriend(*shell.shell, peerId, "pending"); }, 60000));
    testing::awaitTask(shell->state.friendsProvider().acceptRequest(peerId));
    ASSERT_TRUE(waitUntil([&] { return isFriend(*shell.shell, peerId, "accepted"); }, 30000));
    ASSERT_TRUE(sendTo(*shell.shell, peerId, kFromFirst));
    // The sidebar's row for the peer reads the user's own message after "You: ".
    testing::awaitTask(shell->state.layoutModeProvider().setMode(LayoutMode::classic));
    EXPECT_TRUE(waitUntil([&] {
        auto* row = shell->app->shell()->channelSidebar()->findChild<QWidget*>("peer:" + peerId);
        return row && row->accessibleDescription() == QStringLiteral("You: ") + kFromFirst;
    }));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kLinkHome, root.filePath("second"));
    env.insert(kLinkPeerPort, QString::number(port));
    ASSERT_NO_FATAL_FAILURE(linkFreshInstallation(*shell.shell, env));

    QProcess second;
    env.remove(kLinkCode);
    env.insert(kPersonRoot, root.path());
    second.setProcessEnvironment(env);
    second.setProcessChannelMode(QProcess::ForwardedChannels);
    second.start(QCoreApplication::applicationFilePath(), {"--gtest_filter=WelcomeFlow.TheSecondDevice"});

    ASSERT_TRUE(waitUntil([&] { return peer.state() == QProcess::NotRunning; }, 180000));
    EXPECT_EQ(peer.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(peer.exitCode(), 0) << "the peer failed a step";
    writeNote(root.filePath("done.txt"), {"done"});
    ASSERT_TRUE(waitUntil([&] { return second.state() == QProcess::NotRunning; }, 60000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0) << "the second device failed a step";
}

// The linked device after its restart, run by the case above: the same person, who has the peer
// as a friend, writes to it.
TEST(WelcomeFlow, TheSecondDevice) {
    const QString rootPath = qEnvironmentVariable(kPersonRoot);
    if (rootPath.isEmpty() || qEnvironmentVariableIsEmpty(kLinkHome))
        GTEST_SKIP() << "run by ALinkedDeviceCountsAsTheSamePerson";
    const QDir root(rootPath);
    useDataDir(qEnvironmentVariable(kLinkHome));
    LoopbackShell shell(testing::freeUdpPort(), quint16(qEnvironmentVariableIntValue(kLinkPeerPort)));
    ASSERT_TRUE(waitUntil([&] { return shell->settled(); }, 30000));
    EXPECT_EQ(shell->state.identityProvider().state().ownId(), readNote(root.filePath("first.txt")).value(0));
    const QString peerId = readNote(root.filePath("peer.txt")).value(0);
    // The friend and the conversation the link brought show without another start: the friend
    // is listed once the start-up has run, and the home list's row reads the first device's message.
    ASSERT_TRUE(waitUntil([&] { return shell->app->startUpCompleted(); }, 30000));
    EXPECT_TRUE(isFriend(*shell.shell, peerId, "accepted"));
    testing::awaitTask(shell->state.layoutModeProvider().setMode(LayoutMode::classic));
    EXPECT_TRUE(waitUntil(
        [&] {
            auto* row = shell->app->shell()->channelSidebar()->findChild<QWidget*>("peer:" + peerId);
            return row && row->accessibleDescription() == QStringLiteral("You: ") + kFromFirst;
        },
        10000));
    testing::awaitTask(shell->state.layoutModeProvider().setMode(LayoutMode::dock));
    ASSERT_TRUE(waitUntil([&] { return isFriend(*shell.shell, peerId, "accepted"); }, 30000));
    ASSERT_TRUE(sendTo(*shell.shell, peerId, kFromSecond));
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(root.filePath("done.txt")); }, 180000));
}

// The peer, run by the first case: asks the person for friendship by the first device's id, then
// sees both devices' messages as from that one person.
TEST(WelcomeFlow, ThePersonsPeer) {
    const QString rootPath = qEnvironmentVariable(kPersonRoot);
    if (rootPath.isEmpty() || !qEnvironmentVariableIsEmpty(kLinkHome))
        GTEST_SKIP() << "run by ALinkedDeviceCountsAsTheSamePerson";
    const QDir root(rootPath);
    const QStringList first = readNote(root.filePath("first.txt"));
    ASSERT_EQ(first.size(), 2);
    const QString person = first[0];
    useDataDir(root.filePath("peer"));
    LoopbackShell shell(testing::freeUdpPort(), quint16(first[1].toUInt()));
    createNamed(*shell.shell, "Bea Stone");
    testing::awaitTask(shell->state.friendsProvider().sendRequest(person));
    writeNote(root.filePath("peer.txt"), {shell->state.identityProvider().state().ownId()});
    ASSERT_TRUE(waitUntil([&] { return isFriend(*shell.shell, person, "accepted"); }, 60000));

    // The first device's message arrives unread; opening the conversation reads it.
    EXPECT_TRUE(waitUntil(
        [&] {
            const QList<FriendRow>& friends = shell->sidebar().friends;
            return friends.size() == 1 && friends[0].unread && friends[0].lastText == kFromFirst &&
                   !friends[0].lastIsOwn;
        },
        60000));
    emit shell->app->shell()->friendsBar()->friendClicked(person);
    MainPane* pane = shell->app->shell()->mainPane();
    EXPECT_TRUE(waitUntil([&] { return conversationShows(pane, kFromFirst); }, 60000));
    EXPECT_TRUE(waitUntil([&] { return !shell->sidebar().friends.value(0).unread; }));
    EXPECT_TRUE(waitUntil([&] { return conversationShows(pane, kFromSecond); }, 120000));
    // One friend in the sidebar, the person, whose row shows the second device's message last.
    EXPECT_TRUE(waitUntil([&] {
        const QList<FriendRow>& friends = shell->sidebar().friends;
        return friends.size() == 1 && friends[0].peerId == person && friends[0].lastText == kFromSecond;
    }));
    for (const FriendRow& f : shell->sidebar().friends) EXPECT_EQ(f.peerId, person) << f.peerId.toStdString();
}

}  // namespace welcome_flows_test
}  // namespace tarvex
