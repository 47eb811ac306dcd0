// The whole shell against the real core library in a temporary data folder: the first run goes
// through the welcome flow (with a relay of its own) to the shell, a created server shows on the
// strip with its channels in the sidebar, a restart (a child process, the bridge being one per
// process) unlocks the same identity, shows the same server and keeps the chosen relay, a link
// that a second start of the program forwards opens that server, and a protected identity asks
// for its password.

#include <gtest/gtest.h>

#include <QLabel>
#include <QProcess>
#include <QStyleHints>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>
#include <cmath>
#include <cstdlib>
#include <functional>

#include "await_task.h"
#include "bridge/api/crdt.h"
#include "bridge/api/identity.h"
#include "bridge/api/storage.h"
#include "bridge/core_bridge.h"
#include "app/providers/app_state.h"
#include "app/services/deep_link_service.h"
#include "app/services/link_forwarder.h"
#include "app/shared_tickers.h"
#include "app/single_instance_lock.h"
#include "free_udp_port.h"
#include "qstring_printer.h"
#include "on_screen.h"
#include "running_shell.h"
#include "root/deep_link_binding.h"
#include "shell/people/friends_bar.h"
#include "shell/people/member_panel.h"
#include "shell/sidebar/channel_sidebar.h"
#include "shell/strip/server_strip.h"
#include "shell/shell_binding.h"
#include "ui/common/frame/shell_glyph.h"
#include "root/tarvex_app.h"
#include "shell/tarvex_shell.h"
#include "shell/startup/welcome_dialog.h"
#include "shell/frame/window_title_bar.h"
#include "theme/kit_scale.h"
#include "theme/tarvex_theme.h"
#include "ui/components/tarvex_dialog_route.h"
#include "ui/components/tarvex_text_field.h"
#include "ui/components/tarvex_ui_scale.h"
#include "ui/animations/selection_shimmer.h"

namespace tarvex {
using testing_support::shownOnScreen;
namespace shell_end_to_end_test {

constexpr char kRestartHome[] = "TARVEX_E2E_RESTART_HOME";
constexpr char kRestartPeer[] = "TARVEX_E2E_RESTART_PEER";
constexpr char kRestartServer[] = "TARVEX_E2E_RESTART_SERVER";
// A relay on this machine (nothing listens there; the node only ever sends to loopback).
constexpr char kOwnRelay[] = "127.0.0.1:4999";

using testing::fieldWithPlaceholder;
using testing::RunningShell;
using testing::useDataDir;

bool stripHolds(const StripState& strip, const QString& serverId) {
    for (const StripItem& item : strip.items) {
        const auto* server = std::get_if<ServerStripItem>(&item);
        if (server && server->serverId == serverId) return true;
    }
    return false;
}

TEST(ShellEndToEnd, FirstRunWelcomesCreatesAServerAndARestartShowsItAgain) {
    QTemporaryDir home;
    useDataDir(home.path());
    RunningShell shell;

    ASSERT_TRUE(testing::waitUntil(
        [&] { return shell.window.findChild<QWidget*>("Create New Identity") != nullptr; }));
    // A self-hoster's relay, chosen in the welcome flow, is the one the core is given.
    fieldWithPlaceholder(shell.openRoute(), "relay.example.org")->setText(kOwnRelay);
    QTest::mouseClick(shell.window.findChild<QWidget*>("Create New Identity"), Qt::LeftButton);
    auto* displayName = fieldWithPlaceholder(shell.openRoute(), "Enter a display name");
    ASSERT_TRUE(displayName);
    displayName->setText("Lantern Keeper");
    QTest::keyClick(displayName->editor(), Qt::Key_Return);
    // The new identity's recovery phrase is shown once; the user closes it.
    ASSERT_TRUE(shell.settledPastThePhrase());
    const QString peerId = shell.state.identityProvider().state().ownId();
    ASSERT_FALSE(peerId.isEmpty());
    EXPECT_EQ(shell.app->shell()->state().userBar.peerId, peerId);
    EXPECT_EQ(testing::awaitTask(api::loadSetting(std::string("node_relay_url"))), std::string(kOwnRelay));
    EXPECT_TRUE(shell.strip().items.isEmpty());

    emit shell.app->shell()->serverStrip()->createServerClicked();
    ASSERT_TRUE(testing::waitUntil(
        [&] { return shell.openRoute() && fieldWithPlaceholder(shell.openRoute(), "My Awesome Server"); }));
    auto* name = fieldWithPlaceholder(shell.openRoute(), "My Awesome Server");
    name->setText("Lantern Club");
    QTest::keyClick(name->editor(), Qt::Key_Return);
    ASSERT_TRUE(testing::waitUntil([&] { return !shell.strip().items.isEmpty() && shell.sidebar().server; }));
    const QString serverId = *shell.strip().selectedServerId;
    EXPECT_TRUE(stripHolds(shell.strip(), serverId));
    EXPECT_EQ(shell.strip().serverName(serverId), "Lantern Club");
    ASSERT_TRUE(shell.sidebar().server);
    EXPECT_EQ(shell.sidebar().server->serverId, serverId);
    // A new server opens with its general channel, and the sidebar lists it.
    ASSERT_TRUE(testing::waitUntil([&] { return shell.sidebar().channels.size() == 1; }));
    EXPECT_EQ(shell.sidebar().channels[0].name, "general");
    EXPECT_EQ(qsizetype(testing::awaitTask(api::getServerChannels(serverId.toStdString())).items().size()),
              1);
    // The member panel reads the new server's members from the core: its creator, online.
    MemberPanel* members = shell.app->shell()->memberPanel();
    ASSERT_TRUE(testing::waitUntil([&] { return members->headerText() == "Members 1"; }));
    ASSERT_EQ(members->rows().size(), 2);
    EXPECT_EQ(members->rows()[0], "div:Owner:1");
    EXPECT_FALSE(members->rows()[1].endsWith("/off"));

    // The friends bar: nobody yet, and saved messages toggle between the own conversation and home.
    FriendsBar* friends = shell.app->shell()->friendsBar();
    EXPECT_EQ(friends->emptyText(), "No friends yet");
    EXPECT_EQ(friends->state().savedMessagesId, peerId);
    emit friends->savedMessagesButton()->clicked();
    EXPECT_EQ(shell.state.selectedPeerProvider().state(), peerId);
    EXPECT_EQ(shell.state.selectedServerProvider().state(), std::nullopt);
    EXPECT_EQ(shell.app->shell()->mainPane()->key(), peerId);
    emit friends->savedMessagesButton()->clicked();
    EXPECT_EQ(shell.state.selectedPeerProvider().state(), std::nullopt);
    EXPECT_EQ(shell.app->shell()->mainPane()->key(), "empty");

    QProcess restart;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(kRestartHome, home.path());
    env.insert(kRestartPeer, peerId);
    env.insert(kRestartServer, serverId);
    restart.setProcessEnvironment(env);
    restart.setProcessChannelMode(QProcess::ForwardedChannels);
    restart.start(QCoreApplication::applicationFilePath(),
                  {"--gtest_filter=ShellEndToEnd.RestartUnlocksTheSameIdentity"});
    ASSERT_TRUE(restart.waitForFinished(90000));
    EXPECT_EQ(restart.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(restart.exitCode(), 0);
}

// Run by the case above in a child process, on the folder it prepared: the same identity, server
// and relay come back, and a link that a second start hands over opens its server.
TEST(ShellEndToEnd, RestartUnlocksTheSameIdentity) {
    const QString home = qEnvironmentVariable(kRestartHome);
    if (home.isEmpty()) GTEST_SKIP() << "run by FirstRunWelcomesCreatesAServerAndARestartShowsItAgain";
    useDataDir(home);
    DeepLinkService links;
    bool ready = false;
    RunningShell shell([&](RunningShell& s) {
        bindDeepLinks(links, *s.app, s.state, []() -> QCoro::Task<void> { co_return; }, {});
        QObject::connect(s.app, &TarvexApp::startupFinished, [&] { ready = true; });
    });
    ASSERT_TRUE(testing::waitUntil([&] { return shell.settled() && ready; }, 30000));
    EXPECT_EQ(shell.window.findChild<QWidget*>("Create New Identity"), nullptr);
    EXPECT_EQ(shell.state.identityProvider().state().ownId(), qEnvironmentVariable(kRestartPeer));
    const QString serverId = qEnvironmentVariable(kRestartServer);
    EXPECT_TRUE(stripHolds(shell.strip(), serverId));
    EXPECT_EQ(shell.strip().serverName(serverId), "Lantern Club");
    EXPECT_EQ(testing::awaitTask(api::loadSetting(std::string("node_relay_url"))), std::string(kOwnRelay));
    EXPECT_EQ(testing::awaitTask(api::loadSetting(std::string("relay_domain"))), std::string(kOwnRelay));

    // This run owns the lock of a per-user folder; a second start with the same folder hands
    // its link over and ends.
    shell.app->binding()->selectHome();
    ASSERT_EQ(shell.state.selectedServerProvider().state(), std::nullopt);
    QTemporaryDir xdg;
    const QString lockFolder = xdg.filePath("tarvex");
    SingleInstanceLock lock;
    ASSERT_TRUE(lock.acquire(lockFolder));
    LinkForwarder forwarder;
    ASSERT_TRUE(forwarder.listen(lockFolder));
    QObject::connect(&forwarder, &LinkForwarder::linkReceived,
                     [&](const QString& link) { links.onUri(link); });
    QProcess second;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_DATA_HOME", xdg.path());
    env.insert("TARVEX_DATA_DIR", xdg.filePath("data"));
    env.insert("QT_QPA_PLATFORM", "offscreen");
    second.setProcessEnvironment(env);
    second.start(QStringLiteral(TARVEX_TEST_BIN_DIR "/tarvex"), {"tarvex://join?server=" + serverId});
    ASSERT_TRUE(second.waitForStarted());
    ASSERT_TRUE(testing::waitUntil(
        [&] {
            return second.state() == QProcess::NotRunning &&
                   shell.state.selectedServerProvider().state() == serverId;
        },
        20000));
    EXPECT_EQ(second.exitCode(), 0);
    ASSERT_TRUE(testing::waitUntil([&] { return shell.sidebar().server.has_value(); }));
    EXPECT_EQ(shell.sidebar().server->serverId, serverId);
    EXPECT_TRUE(links.pendingLinks().isEmpty());

    // A recovery pool invite opens the join dialog with the whole link in its field.
    const QString recovery = "tarvex://recovery?server=" + serverId + "&token=t0ken";
    links.onUri(recovery);
    TarvexTextField* field = nullptr;
    ASSERT_TRUE(testing::waitUntil([&] {
        field = shell.window.findChild<TarvexTextField*>("recoveryLinkField");
        return field && shownOnScreen(field);
    })) << shownOnScreen(field);
    EXPECT_EQ(field->text(), recovery);
}

TEST(ShellEndToEnd, AWindowClosedDuringStartUpEndsTheSequence) {
    QTemporaryDir home;
    useDataDir(home.path());
    testing::awaitTask(api::loadOrCreateIdentity());
    AppState state;
    {
        QWidget window;
        auto* app = new TarvexApp(state, &window);
        window.show();
        app->startBootstrap();
        // Closed while the sequence waits for the identity.
        ASSERT_TRUE(testing::waitUntil([&] { return !state.identityProvider().state().ownId().isEmpty(); }));
    }
    // The core's replies still arrive; the sequence finds the shell gone and starts nothing more.
    QTest::qWait(1500);
    EXPECT_EQ(state.nodeProvider().state().status, NodeStatus::loading);
    // The node's start also opens the event stream.
    EXPECT_FALSE(state.eventStreamProvider().subscribed());
}

TEST(ShellEndToEnd, AProtectedIdentityAsksForItsPasswordAndRefusesAWrongOne) {
    QTemporaryDir home, other;
    useDataDir(home.path());
    const auto created = testing::awaitTask(api::loadOrCreateIdentity());
    testing::awaitTask(api::enablePasswordProtection("right secret"));
    // Serving another folder makes the core forget the unlocked identity, as a restart does.
    testing::awaitTask(api::setDataDir(other.path().toStdString()));
    testing::awaitTask(api::getIdentityProtectionStatus());
    testing::awaitTask(api::setDataDir(home.path().toStdString()));

    RunningShell shell;
    const QString prompt = QStringLiteral("Enter your app password to unlock your identity.");
    ASSERT_TRUE(testing::waitUntil([&] { return shell.openRoute(prompt) != nullptr; }));
    auto submit = [&](const QString& text) {
        auto* field = shell.openRoute(prompt)->findChild<TarvexTextField*>();
        ASSERT_TRUE(field);
        field->setText(text);
        QTest::keyClick(field->editor(), Qt::Key_Return);
    };
    submit("wrong secret");
    ASSERT_TRUE(testing::waitUntil([&] {
        auto* route = shell.openRoute(prompt);
        return route && RunningShell::shows(route, QStringLiteral("Wrong password. Try again."));
    }));
    EXPECT_FALSE(shell.state.identityProvider().state().isLoaded);
    EXPECT_EQ(shell.state.nodeProvider().state().status, NodeStatus::loading);  // nothing started

    submit("right secret");
    ASSERT_TRUE(testing::waitUntil([&] { return shell.settled(); }, 30000));
    EXPECT_TRUE(shell.state.identityProvider().state().isLoaded);
    EXPECT_EQ(testing::awaitTask(api::loadOrCreateIdentity()).peerId, created.peerId);
}

// The zoom keys and the member-panel shortcut on the running application: pressed on the window,
// they change the zoom in force (the title bar's chip follows), the text of views already built
// grows and shrinks with it, and the shell's member panel follows its key.
TEST(ShellEndToEnd, ZoomKeysAndTheMemberPanelShortcutActOnTheRunningApp) {
    QTemporaryDir home;
    useDataDir(home.path());
    testing::awaitTask(api::loadOrCreateIdentity());
    RunningShell shell;
    ASSERT_TRUE(testing::waitUntil([&] { return shell.settled(); }, 30000));
    ZoomIndicator* chip = shell.app->titleBar()->zoomIndicator();
    EXPECT_FALSE(chip->isChipShown());
    // The home dashboard's heading as it shows now (the dashboard may rebuild in between).
    const auto headingPx = [&] {
        for (QLabel* label : shell.window.findChildren<QLabel*>()) {
            if (label->text() == "Recent Conversations" && label->isVisible())
                return label->font().pixelSize();
        }
        return -1;
    };
    // The dashboard is built once the start-up has settled, a moment later on a busy machine.
    int atOne = -1;
    ASSERT_TRUE(testing::waitUntil([&] { return (atOne = headingPx()) > 0; })) << "the home dashboard shows";

    QTest::keyClick(&shell.window, Qt::Key_Equal, Qt::ControlModifier);
    QTest::keyClick(&shell.window, Qt::Key_Plus, Qt::ControlModifier | Qt::KeypadModifier);
    EXPECT_DOUBLE_EQ(shell.state.uiScaleProvider().state(), 1.1);
    EXPECT_DOUBLE_EQ(shell.app->uiScale()->info().effectiveScale, 1.1);
    EXPECT_DOUBLE_EQ(KitScale::factor(), 1.1);
    EXPECT_TRUE(chip->isChipShown());
    EXPECT_EQ(chip->labelText(), "110%");
    EXPECT_TRUE(testing::waitUntil([&] { return headingPx() == std::lround(atOne * 1.1); }))
        << "the heading grows with the zoom: " << headingPx();
    // The zoom is stored.
    ASSERT_TRUE(testing::waitUntil(
        [] { return testing::awaitTask(api::loadSetting(std::string("ui_scale"))) == "1.10"; }));

    QTest::keyClick(&shell.window, Qt::Key_0, Qt::ControlModifier);
    EXPECT_DOUBLE_EQ(shell.state.uiScaleProvider().state(), 1.0);
    EXPECT_DOUBLE_EQ(KitScale::factor(), 1.0);
    EXPECT_FALSE(chip->isChipShown());
    EXPECT_TRUE(testing::waitUntil([&] { return headingPx() == atOne; }))
        << "the heading is back to its size: " << headingPx();

    const bool panelOn = shell.app->shell()->state().memberPanelOn;
    QTest::keyClick(&shell.window, Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(shell.state.memberPanelProvider().state(), !panelOn);
    EXPECT_EQ(shell.app->shell()->state().memberPanelOn, !panelOn);
    QTest::keyClick(&shell.window, Qt::Key_P, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(shell.app->shell()->state().memberPanelOn, panelOn);
}

// Counts the paints of every widget of the process while it lives.
class PaintCounter : public QObject {
  public:
    PaintCounter() { QCoreApplication::instance()->installEventFilter(this); }
    int paints = 0;
    QStringList painted;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
            if (painted.size() < 10) painted << QString::fromLatin1(watched->metaObject()->className());
        }
        return false;
    }
};

// The started application left without input paints nothing, on Home and in a server's channel
// (whose tile's selection shimmer and the composer's caret rest with the ambient drift): once the drift's
// idle time has passed, a few seconds go by without a single repaint of any widget.
TEST(ShellEndToEnd, TheAppLeftAloneRepaintsNothing) {
    // A node of its own on loopback that looks for nobody: other installations coming and going
    // would be changes worth a repaint.
    QTemporaryDir home;
    testing::prepareLoopbackInstallation(home.path(), testing::freeUdpPort(), QString());
    SharedTickers::instance().setAmbientIdleMs(1000);
    SharedTickers::instance().start();  // as the program's start does
    RunningShell shell(testing::loopbackHost());
    ASSERT_TRUE(testing::waitUntil([&] { return shell.settled(); }, 30000));
    // Activation repaints the window once: it comes before the idle stretch.
    shell.window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&shell.window));
    const auto leftAlone = [&](const char* view) {
        SCOPED_TRACE(view);
        ASSERT_TRUE(testing::waitUntil([] { return SharedTickers::instance().ambientIdle(); }, 10000));
        // What the start-up or the change of view left to paint (later on a busy machine), and
        // the sweep under way: until a second passes unpainted.
        PaintCounter counter;
        for (int second = 0; second < 15; ++second) {
            counter.paints = 0;
            counter.painted.clear();
            QTest::qWait(1000);
            if (counter.paints == 0) break;
        }
        counter.paints = 0;
        counter.painted.clear();
        QTest::qWait(4000);
        EXPECT_EQ(counter.paints, 0) << counter.painted.join(", ").toStdString();
    };
    leftAlone("Home");

    const QString serverId = testing::createListedServer(shell, QStringLiteral("Quiet Harbour"));
    const QString channelId = testing::firstTextChannel(serverId);
    ASSERT_FALSE(channelId.isEmpty());
    testing::awaitTask(shell.app->binding()->openChannel(serverId, channelId));
    // The sidebar may build its tiles again: the shimmer is looked up each time.
    const auto shimmer = [&]() -> SelectionShimmer* {
        QWidget* tile = shell.app->shell()->channelSidebar()->tileFor(channelId);
        return tile && shownOnScreen(tile) ? tile->findChild<SelectionShimmer*>() : nullptr;
    };
    ASSERT_TRUE(testing::waitUntil([&] { return shimmer() != nullptr; }, 10000))
        << "the selected channel shows no shimmer";
    // Input wakes the shimmer: it sweeps while the user is about.
    QTest::mouseMove(&shell.window, QPoint(640, 400));
    EXPECT_TRUE(shimmer() && shimmer()->sweeping());
    leftAlone("a server's channel");
    ASSERT_TRUE(shimmer());
    EXPECT_FALSE(shimmer()->sweeping());
    EXPECT_EQ(QGuiApplication::styleHints()->cursorFlashTime(), 0) << "the composer's caret blinks on";
    QTest::mouseMove(&shell.window, QPoint(650, 410));
    EXPECT_TRUE(shimmer()->sweeping()) << "input does not wake the shimmer";
    EXPECT_GT(QGuiApplication::styleHints()->cursorFlashTime(), 0) << "input does not wake the caret";
    SharedTickers::instance().setAmbientIdleMs(SharedTickers::kAmbientIdleMs);
}

}  // namespace shell_end_to_end_test
}  // namespace tarvex
