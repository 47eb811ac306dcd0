// A screen share in a one-to-one call through the application's own screens, with two
// installations on loopback: this process runs A and starts B as a child (the bridge is one per
// process), both on a private X server. Once the call runs, A presses the share button of the
// call panel in B's conversation, picks the screen in the source picker and presses "Share"; B's
// call panel shows the invitation, B presses "Watch" and the view shows A's screen.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "binding/video/rtc_video_renderer.h"
#include "binding/video/rtc_video_view.h"
#include "binding/web_rtc.h"
#include "bridge/api/identity.h"
#include "bridge/api/network.h"
#include "free_udp_port.h"
#include "media/media_extension.h"
#include "note_file.h"
#include "qstring_printer.h"
#include "running_shell.h"
#include "share_test_env.h"
#include "shell/main_pane.h"
#include "shell/shell_binding.h"
#include "shell/shell_bootstrap.h"
#include "tarvex/media/engine/media_engine_host.h"
#include "ui/chat/panes/chat_pane.h"
#include "ui/chat/panes/inline_call_panel.h"
#include "ui/chat/panes/pane_headers.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_pressable.h"
#include "ui/screen_share/dm_screen_share_view.h"
#include "ui/screen_share/screen_share_picker.h"

namespace tarvex {
namespace {

using testing::awaitTask;
using testing::freeUdpPort;
using testing::loopbackHost;
using testing::readNote;
using testing::RunningShell;
using testing::startOtherInstallation;
using testing::waitUntil;
using testing::writeNote;

constexpr char kRootVariable[] = "TARVEX_SHARE_E2E_ROOT";

media::MediaEngineHost& engine() {
    static const bool installed = (media::installMediaExtension(), true);
    Q_UNUSED(installed);
    static media::MediaEngineHost host(media::EngineChannels::instance());
    return host;
}

QString prepareInstallation(const QString& folder, quint16 port, const QString& bootstrap) {
    engine();
    testing::useDataDir(folder);
    const auto identity = awaitTask(api::loadOrCreateIdentity());
    awaitTask(api::saveSetting("node_port", std::to_string(port)));
    awaitTask(api::saveSetting("node_bind_address", "127.0.0.1"));
    awaitTask(api::saveSetting("node_lan_discovery", "false"));
    awaitTask(api::saveSetting("node_bootstrap", bootstrap.toStdString()));
    awaitTask(media::WebRTC::initialize({{QStringLiteral("iceLoopbackOnly"), true},
                                         {QStringLiteral("audioSource"), QStringLiteral("test")},
                                         {QStringLiteral("audioSink"), QStringLiteral("fake")}}));
    return QString::fromStdString(identity.peerId);
}

CallStatus statusOf(RunningShell& shell) {
    return shell.state.callProvider().state().status;
}

// The call panel in the open conversation with `peerId`.
InlineCallPanel* openCallPanel(RunningShell& shell, const QString& peerId) {
    shell.app->binding()->openDmConversation(peerId);
    MainPane* main = shell.app->shell()->mainPane();
    InlineCallPanel* panel = nullptr;
    waitUntil(
        [&] {
            ChatPane* pane = main->content() ? main->content()->findChild<ChatPane*>() : nullptr;
            panel = pane && pane->callPanel() ? pane->callPanel()->panel() : nullptr;
            return panel && panel->shareButton() && panel->shareButton()->isInteractive();
        },
        60000);
    return panel;
}

TEST(ShareEndToEnd, SharingFromTheCallPanelShowsTheScreenOnTheOtherSide) {
    if (qEnvironmentVariableIsSet(kRootVariable))
        GTEST_SKIP() << "the other installation runs the viewer case";
    testing::ShareDisplay x(640, 480);
    ASSERT_TRUE(x.ready()) << "no private X server";
    QTemporaryDir root;
    const quint16 port = freeUdpPort();
    prepareInstallation(root.filePath("a"), port, QString());
    RunningShell shell(loopbackHost());
    ASSERT_TRUE(waitUntil([&] { return shell.settled(); }, 60000));
    writeNote(root.filePath("a.txt"),
              {shell.state.identityProvider().state().ownId(), QString::number(port)});

    QProcess peer;
    startOtherInstallation(peer, kRootVariable, root.path(), "ShareEndToEnd.TheViewerInstallation");
    ASSERT_TRUE(peer.waitForStarted());
    ASSERT_TRUE(waitUntil(
        [&] { return QFile::exists(root.filePath("b.txt")) || peer.state() == QProcess::NotRunning; },
        90000));
    ASSERT_EQ(peer.state(), QProcess::Running) << "the other installation gave up";
    const QString bId = readNote(root.filePath("b.txt")).value(0);

    // B's conversation; the call starts once B is online.
    shell.app->binding()->openDmConversation(bId);
    MainPane* main = shell.app->shell()->mainPane();
    ASSERT_TRUE(waitUntil(
        [&] {
            ChatPane* pane = main->content() ? main->content()->findChild<ChatPane*>() : nullptr;
            return pane && pane->dmHeader()->state().online;
        },
        90000));
    awaitTask(shell.state.callProvider().startCall(bId));
    ASSERT_TRUE(waitUntil(
        [&] { return statusOf(shell) == CallStatus::active || peer.state() != QProcess::Running; }, 90000));
    ASSERT_EQ(statusOf(shell), CallStatus::active);

    InlineCallPanel* panel = openCallPanel(shell, bId);
    ASSERT_TRUE(panel);
    QTest::mouseClick(panel->shareButton(), Qt::LeftButton);
    ScreenSharePicker* picker = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        picker = shell.app->window()->findChild<ScreenSharePicker*>(QStringLiteral("screenSharePicker"));
        return picker && !picker->loading() && !picker->visibleSourceIds().isEmpty();
    }));
    const QString screen = picker->visibleSourceIds().first();
    QWidget* tile = picker->findChild<QWidget*>(screen);
    ASSERT_TRUE(tile);
    QTest::mouseClick(tile, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return picker->canShare() && picker->shareButton()->isInteractive(); }));
    QTest::mouseClick(picker->shareButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return shell.state.callProvider().state().isScreenSharing; }, 30000));

    // B watches and sees the screen; then A ends the call.
    ASSERT_TRUE(waitUntil(
        [&] { return QFile::exists(root.filePath("b-watched")) || peer.state() != QProcess::Running; },
        90000));
    EXPECT_TRUE(shell.state.callProvider().screenShare().hasSendLeg());
    awaitTask(shell.state.callProvider().endCall());
    ASSERT_TRUE(waitUntil([&] { return peer.state() == QProcess::NotRunning; }, 90000));
    EXPECT_EQ(peer.exitCode(), 0) << "B's side of the share did not go as expected";
    EXPECT_FALSE(shell.state.callProvider().screenShare().hasSendLeg());
}

// Installation B, run by the case above in a child process.
TEST(ShareEndToEnd, TheViewerInstallation) {
    const QString rootPath = qEnvironmentVariable(kRootVariable);
    if (rootPath.isEmpty()) GTEST_SKIP() << "run by SharingFromTheCallPanelShowsTheScreenOnTheOtherSide";
    const QDir root(rootPath);
    const QStringList a = readNote(root.filePath("a.txt"));
    ASSERT_EQ(a.size(), 2);
    const QString aId = a[0];
    const QString bId = prepareInstallation(root.filePath("b"), freeUdpPort(), "127.0.0.1:" + a[1]);
    RunningShell shell(loopbackHost());
    ASSERT_TRUE(waitUntil([&] { return shell.settled(); }, 60000));
    writeNote(root.filePath("b.txt"), {bId});

    ASSERT_TRUE(waitUntil([&] { return shell.state.callProvider().state().isIncomingRing(); }, 90000));
    awaitTask(shell.state.callProvider().acceptCall());
    ASSERT_TRUE(waitUntil([&] { return statusOf(shell) == CallStatus::active; }, 60000));
    InlineCallPanel* panel = openCallPanel(shell, aId);
    ASSERT_TRUE(panel);
    // The conversation's profile panel gives way to the share (open now, closed once A shares).
    dmProfilePanelProvider().set(true);

    // The invitation shows in the call panel; "Watch" brings A's screen.
    TarvexButton* watch = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            QWidget* invitation = panel->findChild<QWidget*>(QStringLiteral("shareInvitation"));
            watch = nullptr;
            if (invitation)
                for (auto* b : invitation->findChildren<TarvexButton*>())
                    if (b->label() == QLatin1String("Watch") && b->isVisible()) watch = b;
            return watch != nullptr;
        },
        60000));
    EXPECT_TRUE(waitUntil([&] { return !dmProfilePanelProvider().state(); }));
    QTest::mouseClick(watch, Qt::LeftButton);
    // The panel's content is rebuilt on every change; the one on screen shows the share.
    const auto shownView = [&]() -> media::RTCVideoView* {
        for (auto* view : panel->findChildren<media::RTCVideoView*>(QStringLiteral("peerShareVideo")))
            if (view->isVisible()) return view;
        return nullptr;
    };
    ASSERT_TRUE(waitUntil(
        [&] {
            auto* renderer = shell.state.callProvider().screenShareRenderer();
            return shownView() && renderer && renderer->value()->width > 0;
        },
        60000));
    writeNote(root.filePath("b-watched"), {});
    EXPECT_TRUE(waitUntil([&] { return statusOf(shell) == CallStatus::idle; }, 60000));
}

}  // namespace
}  // namespace tarvex
