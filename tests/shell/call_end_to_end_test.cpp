// A one-to-one call through the application's own screens, with installations on loopback: this
// process runs A and starts B and C as children (the bridge and the media engine are one per
// process). B sits in a voice channel with its stage open. A opens B's conversation and presses the
// call button in its header; B's incoming-call card rings, says the answer leaves the channel, and
// B presses "Accept": the channel is left and B's view stays where it was. Both calls connect their media
// over loopback (test tone, no sound played) and each side hears the other and sees it speak. C then calls B
// and is answered "busy", and a hang-up and a mute state that C forges for the running call change nothing. A
// turns its camera on from the call panel, which renegotiates, and B decodes the camera. A presses the
// hang-up button of the call panel, and both calls end.

#include <gtest/gtest.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include "binding/rtc_peer_connection_native.h"
#include "binding/web_rtc.h"
#include "bridge/api/identity.h"
#include "bridge/api/network.h"
#include "app/providers/calls/call_media.h"
#include "app/providers/calls/web_rtc_notifier.h"
#include "app/providers/people/friends_notifier.h"
#include "free_udp_port.h"
#include "on_screen.h"
#include "note_file.h"
#include "qstring_printer.h"
#include "running_shell.h"
#include "test_engine.h"
#include "voice_steps.h"
#include "shell/calls/call_binding.h"
#include "shell/calls/incoming_call_overlay.h"
#include "shell/frame/main_pane.h"
#include "shell/shell_binding.h"
#include "ui/common/startup/shell_bootstrap.h"
#include "ui/chat/panes/chat_pane.h"
#include "ui/chat/panes/header_button.h"
#include "ui/chat/panes/inline_call_panel.h"
#include "ui/chat/panes/pane_headers.h"
#include "ui/components/active_call_bar.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_dialog.h"
#include "ui/components/tarvex_dialog_route.h"
#include "ui/components/tarvex_pressable.h"
#include "ui/components/tarvex_toast.h"

namespace tarvex {
namespace call_end_to_end_test {

using testing::acceptRequestFrom;
using testing::awaitTask;
using testing::befriend;
using testing::freeUdpPort;
using testing::LinksClosedAtEnd;
using testing::loopbackHost;
using testing::readNote;
using testing::RunningShell;
using testing::startOtherInstallation;
using testing::waitUntil;
using testing::writeNote;
using testing_support::shownOnScreen;

constexpr char kRootVariable[] = "TARVEX_CALL_E2E_ROOT";

QString prepareInstallation(const QString& folder, quint16 port, const QString& bootstrap) {
    testing::processEngine();
    const QString id = testing::prepareLoopbackInstallation(folder, port, bootstrap);
    // Connections gather loopback candidates only; the microphone is a test tone and received
    // audio is measured, not played.
    awaitTask(media::WebRTC::initialize({{QStringLiteral("iceLoopbackOnly"), true},
                                         {QStringLiteral("audioSource"), QStringLiteral("test")},
                                         {QStringLiteral("videoSource"), QStringLiteral("test")},
                                         {QStringLiteral("audioSink"), QStringLiteral("fake")}}));
    return id;
}

CallStatus statusOf(RunningShell& shell) {
    return shell.state.callProvider().state().status;
}

// What this side's call connection has received so far.
struct Received {
    double audioLevel = 0;
    qint64 videoFramesDecoded = 0;
};

Received received(RunningShell& shell) {
    Received out;
    CallMedia* callMedia = shell.state.callProvider().voiceService();
    media::RTCPeerConnectionNative* pc = callMedia ? callMedia->connection() : nullptr;
    if (!pc) return out;
    QList<media::StatsEntry> stats;
    try {
        stats = awaitTask(pc->getStats());
    } catch (const std::exception&) {
        return out;
    }
    for (const auto& entry : stats) {
        if (entry.type != QLatin1String("inbound-rtp")) continue;
        const QString kind = entry.values.value(QStringLiteral("kind")).toString();
        if (kind == QLatin1String("audio"))
            out.audioLevel =
                std::max(out.audioLevel, entry.values.value(QStringLiteral("audioLevel")).toDouble());
        else if (kind == QLatin1String("video"))
            out.videoFramesDecoded = std::max(
                out.videoFramesDecoded, entry.values.value(QStringLiteral("framesDecoded")).toLongLong());
    }
    return out;
}

// Audio above silence arrives from the peer, and the peer's tone lights its speaking flag.
bool hearsThePeer(RunningShell& shell) {
    return waitUntil([&] { return received(shell).audioLevel > 0.01; }, 30000) &&
           waitUntil([&] { return shell.state.callSpeakingProvider().state().remote; }, 30000);
}

TEST(CallEndToEnd, TheHeaderCallRingsThePeerWhoAnswersAndTheHangUpEndsBoth) {
    if (qEnvironmentVariableIsSet(kRootVariable))
        GTEST_SKIP() << "the other installation runs the callee case";
    QTemporaryDir root;
    const quint16 port = freeUdpPort();
    prepareInstallation(root.filePath("a"), port, QString());
    RunningShell shell(loopbackHost());
    const LinksClosedAtEnd links{shell};
    ASSERT_TRUE(waitUntil([&] { return shell.settled(); }, 60000));
    const QString aId = shell.state.identityProvider().state().ownId();
    writeNote(root.filePath("a.txt"), {aId, QString::number(port)});

    QProcess peer, third;
    startOtherInstallation(peer, kRootVariable, root.path(), "CallEndToEnd.TheCalleeInstallation");
    startOtherInstallation(third, kRootVariable, root.path(), "CallEndToEnd.TheThirdInstallation");
    ASSERT_TRUE(peer.waitForStarted());
    ASSERT_TRUE(third.waitForStarted());
    ASSERT_TRUE(waitUntil(
        [&] { return QFile::exists(root.filePath("b.txt")) || peer.state() == QProcess::NotRunning; },
        90000));
    ASSERT_EQ(peer.state(), QProcess::Running) << "the other installation gave up";
    const QString bId = readNote(root.filePath("b.txt")).value(0);
    ASSERT_TRUE(befriend(shell, bId));

    // B's conversation; its header's call button is live once B is online.
    shell.app->binding()->openDmConversation(bId);
    MainPane* main = shell.app->shell()->mainPane();
    ChatPane* pane = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            pane = main->content() ? main->content()->findChild<ChatPane*>() : nullptr;
            return pane && pane->dmHeader()->state().online;
        },
        90000));
    QTest::mouseClick(pane->dmHeader()->voiceButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return statusOf(shell) == CallStatus::ringing; }));
    EXPECT_EQ(shell.state.callProvider().state().direction, CallDirection::outgoing);
    EXPECT_FALSE(shell.app->calls()->overlay()->isShowing()) << "an outgoing ring shows no card";

    // B answers; both sides connect their media and the panel in B's conversation shows the call.
    ASSERT_TRUE(waitUntil(
        [&] { return statusOf(shell) == CallStatus::active || peer.state() != QProcess::Running; }, 90000));
    ASSERT_EQ(statusOf(shell), CallStatus::active);
    ASSERT_TRUE(
        waitUntil([&] { return pane->callPanel()->panel() && pane->callPanel()->panel()->endButton(); }));
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(root.filePath("b-active")); }, 60000));
    EXPECT_TRUE(hearsThePeer(shell)) << "no audio from B, or B's tone is not seen speaking";

    // C calls B and sends its forgeries; B's call with A goes on.
    const CallState call = shell.state.callProvider().state();
    writeNote(root.filePath("call.txt"), {call.callId.value_or(QString())});
    ASSERT_TRUE(waitUntil(
        [&] { return QFile::exists(root.filePath("b-unmoved")) || peer.state() == QProcess::NotRunning; },
        90000))
        << "B did not get through C's call";
    EXPECT_EQ(statusOf(shell), CallStatus::active);
    EXPECT_EQ(shell.state.callProvider().state().callId, call.callId);

    // A turns its camera on from the panel: the connection is renegotiated and B decodes it.
    QTest::mouseClick(pane->callPanel()->panel()->cameraButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return shell.state.callProvider().state().isVideoEnabled; }, 30000));
    ASSERT_TRUE(waitUntil(
        [&] { return QFile::exists(root.filePath("b-video")) || peer.state() == QProcess::NotRunning; },
        60000))
        << "B decoded no camera frames";

    // A hangs up from the panel; B's call ends too.
    QTest::mouseClick(pane->callPanel()->panel()->endButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return statusOf(shell) == CallStatus::idle; }));
    ASSERT_TRUE(waitUntil([&] { return peer.state() == QProcess::NotRunning; }, 90000));
    EXPECT_EQ(peer.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(peer.exitCode(), 0) << "B's side of the call did not go as expected";
    ASSERT_TRUE(waitUntil([&] { return third.state() == QProcess::NotRunning; }, 90000));
    EXPECT_EQ(third.exitCode(), 0) << "C's side did not go as expected";
}

// The running-call bar is on screen and covers nothing of the open channel's header.
bool barClearsTheChannelHeader(RunningShell& shell) {
    auto* bar = shell.app->findChild<ActiveCallBar*>("activeCallBar");
    ChannelPaneHeader* header = nullptr;
    const auto inWindow = [&](QWidget* w) { return QRect(w->mapTo(&shell.window, QPoint(0, 0)), w->size()); };
    const bool shown = waitUntil([&] {
        header = shell.window.findChild<ChannelPaneHeader*>();
        return bar && header && shownOnScreen(header) && shownOnScreen(bar) &&
               !inWindow(bar).intersects(inWindow(header));
    });
    if (!shown && bar && header) {
        const QRect b = inWindow(bar), h = inWindow(header);
        std::cerr << "bar " << b.x() << "," << b.y() << " " << b.width() << "x" << b.height() << "; header "
                  << h.x() << "," << h.y() << " " << h.width() << "x" << h.height() << "\n";
    }
    return shown;
}

// Installation B, run by the case above in a child process.
TEST(CallEndToEnd, TheCalleeInstallation) {
    const QString rootPath = qEnvironmentVariable(kRootVariable);
    if (rootPath.isEmpty()) GTEST_SKIP() << "run by TheHeaderCallRingsThePeerWhoAnswersAndTheHangUpEndsBoth";
    const QDir root(rootPath);
    const QStringList a = readNote(root.filePath("a.txt"));
    ASSERT_EQ(a.size(), 2);
    const QString aId = a[0];
    const QString bId = prepareInstallation(root.filePath("b"), freeUdpPort(), "127.0.0.1:" + a[1]);
    RunningShell shell(loopbackHost());
    const LinksClosedAtEnd links{shell};
    ASSERT_TRUE(waitUntil([&] { return shell.settled(); }, 60000));
    // B sits in a voice channel of its own server, its stage open, when the call comes.
    const QString serverId = testing::createListedServer(shell, QStringLiteral("Beside the call"));
    const QString lounge = QString::fromStdString(
        awaitTask(api::createChannel(serverId.toStdString(), "Lounge", std::nullopt, "voice")));
    ASSERT_TRUE(testing::joinFromTheSidebar(shell, serverId, lounge));
    ASSERT_EQ(shell.state.selectedChannelProvider().state(), lounge);
    writeNote(root.filePath("b.txt"), {bId});
    ASSERT_TRUE(acceptRequestFrom(shell, aId));

    // A dialog that is open when the call rings stays below the card.
    QPointer<TarvexDialogRoute> open = showTarvexDialog(
        [](TarvexDialogRoute*) { return new TarvexDialog(QStringLiteral("Open"), new QWidget); }, shell.app);
    ASSERT_TRUE(open);
    IncomingCallOverlay* overlay = shell.app->calls()->overlay();
    ASSERT_TRUE(waitUntil([&] { return overlay->isShowing(); }, 90000));
    EXPECT_EQ(shell.state.callProvider().state().peerId, aId);
    EXPECT_EQ(overlay->kindText(), "Incoming voice call...");
    EXPECT_EQ(overlay->leaveWarningText(), "Answering will leave #Lounge");
    EXPECT_TRUE(overlay->isVisible());
    ASSERT_EQ(overlay->parentWidget(), open->parentWidget());
    const QObjectList& stack = overlay->parentWidget()->children();
    EXPECT_GT(stack.indexOf(overlay), stack.indexOf(open.data())) << "the card is under the dialog";
    open->close(QVariant());
    // Accept, as a user would, again while the card still rings: on a loaded machine the first
    // click can land while the closing dialog still holds the pointer.
    QTest::mouseClick(overlay->acceptButton(), Qt::LeftButton);
    int clicks = 1;
    ASSERT_TRUE(waitUntil(
        [&] {
            if (statusOf(shell) != CallStatus::ringing) return true;
            if (overlay->isShowing() && ++clicks % 100 == 0)
                QTest::mouseClick(overlay->acceptButton(), Qt::LeftButton);
            return false;
        },
        30000));
    EXPECT_TRUE(waitUntil([&] { return !overlay->isShowing(); }));
    ASSERT_TRUE(waitUntil([&] { return statusOf(shell) == CallStatus::active; }, 60000));
    writeNote(root.filePath("b-active"), {});
    // Answering left the voice channel and moved nothing: the channel B looked at is still the
    // one shown.
    // (The core's report of the leave is what would move it.)
    ASSERT_TRUE(waitUntil([&] { return !shell.state.voiceChannelProvider().state().isJoined(); }));
    EXPECT_EQ(shell.state.selectedChannelProvider().state(), lounge);
    EXPECT_EQ(shell.state.selectedServerProvider().state(), serverId);
    EXPECT_EQ(shell.app->shell()->mainPane()->route().kind, RouteKind::voiceChannel);
    // The conversation with A is not open here, so the running-call bar shows the call.
    EXPECT_TRUE(shell.app->findChild<ActiveCallBar*>("activeCallBar")->isShown());
    EXPECT_TRUE(hearsThePeer(shell)) << "no audio from A, or A's tone is not seen speaking";
    // With a text channel open, in either layout, the bar floats below the channel's header.
    awaitTask(shell.app->binding()->selectServer(serverId));
    const QString general = testing::firstTextChannel(serverId);
    ASSERT_FALSE(general.isEmpty());
    shell.state.selectedChannelProvider().set(general);
    for (const LayoutMode mode : {LayoutMode::classic, LayoutMode::dock}) {
        awaitTask(shell.state.layoutModeProvider().setMode(mode));
        EXPECT_TRUE(barClearsTheChannelHeader(shell)) << "layout " << int(mode);
    }

    // C's call is answered "busy" and its forged hang-up and mute state change nothing.
    const CallState before = shell.state.callProvider().state();
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(root.filePath("c.txt")); }, 90000));
    ASSERT_TRUE(acceptRequestFrom(shell, readNote(root.filePath("c.txt")).value(0)));
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(root.filePath("c-done")); }, 90000));
    QTest::qWait(2000);
    const CallState after = shell.state.callProvider().state();
    EXPECT_EQ(after.status, CallStatus::active);
    EXPECT_EQ(after.peerId, aId);
    EXPECT_EQ(after.callId, before.callId);
    EXPECT_FALSE(after.remoteMuted);
    writeNote(root.filePath("b-unmoved"), {});

    // A's camera arrives by renegotiation and is decoded here.
    ASSERT_TRUE(waitUntil([&] { return shell.state.callProvider().state().remoteVideoEnabled; }, 60000));
    ASSERT_TRUE(waitUntil([&] { return received(shell).videoFramesDecoded > 0; }, 60000));
    EXPECT_NE(shell.state.callProvider().voiceService()->remoteRenderer(), nullptr);
    writeNote(root.filePath("b-video"), {});

    EXPECT_TRUE(waitUntil([&] { return statusOf(shell) == CallStatus::idle; }, 60000));
}

// Installation C, run by the first case in a child process: a second caller and a forger.
TEST(CallEndToEnd, TheThirdInstallation) {
    const QString rootPath = qEnvironmentVariable(kRootVariable);
    if (rootPath.isEmpty()) GTEST_SKIP() << "run by TheHeaderCallRingsThePeerWhoAnswersAndTheHangUpEndsBoth";
    const QDir root(rootPath);
    const QStringList a = readNote(root.filePath("a.txt"));
    ASSERT_EQ(a.size(), 2);
    const QString cId = prepareInstallation(root.filePath("c"), freeUdpPort(), "127.0.0.1:" + a[1]);
    RunningShell shell(loopbackHost());
    const LinksClosedAtEnd links{shell};
    ASSERT_TRUE(waitUntil([&] { return shell.settled(); }, 60000));
    QStringList toasts;
    CallNotifier& calls = shell.state.callProvider();
    calls.toast = [&toasts](const QString& text, bool) { toasts << text; };
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(root.filePath("call.txt")); }, 180000));
    const QString bId = readNote(root.filePath("b.txt")).value(0);
    const QString runningCall = readNote(root.filePath("call.txt")).value(0);
    ASSERT_FALSE(runningCall.isEmpty());
    // A friend of B's, who may ring it.
    writeNote(root.filePath("c.txt"), {cId});
    ASSERT_TRUE(befriend(shell, bId));

    // B is in a call: it answers "busy" with this call's own id, and this side rings no more.
    awaitTask(calls.startCall(bId));
    ASSERT_EQ(calls.state().status, CallStatus::ringing);
    ASSERT_TRUE(waitUntil([&] { return calls.state().status == CallStatus::idle; }, 30000));
    ASSERT_TRUE(waitUntil([&] { return !toasts.isEmpty(); }));
    EXPECT_TRUE(toasts.first().endsWith(" is in a call, try again later")) << toasts.first().toStdString();

    // Forgeries for B's running call from a friend: they reach B (the core carries them) and
    // change nothing.
    const std::string to = bId.toStdString();
    const std::string audioType = "audio_state", endType = "end";
    const std::string muted =
        "{\"call_id\":\"" + runningCall.toStdString() + "\",\"muted\":true,\"deafened\":true}";
    const std::string hangUp = runningCall.toStdString();
    awaitTask(api::callSendSignal(to, audioType, muted));
    awaitTask(api::callSendSignal(to, endType, hangUp));
    writeNote(root.filePath("c-done"), {});
}

// The callee's node stops in the middle of a call (as a quit does): the caller is told at once
// that the peer is gone, and the call ends on its screen within seconds, without a hang-up.
constexpr char kVanishingVariable[] = "TARVEX_CALL_VANISH_ROOT";

TEST(CallEndToEnd, ACallEndsWhenThePeersNodeStops) {
    if (qEnvironmentVariableIsSet(kVanishingVariable) || qEnvironmentVariableIsSet(kRootVariable))
        GTEST_SKIP() << "the other installation runs the callee case";
    QTemporaryDir root;
    const quint16 port = freeUdpPort();
    prepareInstallation(root.filePath("a"), port, QString());
    RunningShell shell(loopbackHost());
    const LinksClosedAtEnd links{shell};
    ASSERT_TRUE(waitUntil([&] { return shell.settled(); }, 60000));
    writeNote(root.filePath("a.txt"),
              {shell.state.identityProvider().state().ownId(), QString::number(port)});
    QProcess peer;
    startOtherInstallation(peer, kVanishingVariable, root.path(), "CallEndToEnd.TheVanishingCallee");
    ASSERT_TRUE(peer.waitForStarted());
    ASSERT_TRUE(testing::noteAppears(QDir(root.path()), "b.txt", {&peer}));
    const QString bId = readNote(root.filePath("b.txt")).value(0);
    ASSERT_TRUE(befriend(shell, bId));

    // With every call relayed and no TURN server named, no call starts: A is told why at once, and
    // what to do.
    awaitTask(shell.state.alwaysRelayCallsProvider().setEnabled(true));
    awaitTask(shell.state.callProvider().startCall(bId));
    EXPECT_EQ(statusOf(shell), CallStatus::idle);
    QWidget* toast = TarvexToast::current();
    ASSERT_TRUE(toast) << "A was not told why the call cannot start";
    EXPECT_TRUE(shownOnScreen(toast));
    EXPECT_EQ(toast->accessibleName(),
              "Calls can't connect: \"Always relay calls\" is on and no TURN server is named. Name one "
              "under TURN server in Settings > Network, or turn \"Always relay calls\" off.");
    awaitTask(shell.state.alwaysRelayCallsProvider().setEnabled(false));

    awaitTask(shell.state.callProvider().startCall(bId));
    ASSERT_TRUE(waitUntil([&] { return statusOf(shell) == CallStatus::active; }, 90000));
    ASSERT_TRUE(testing::noteAppears(QDir(root.path()), "b-stopped", {&peer})) << "B's node did not stop";
    QElapsedTimer clock;
    clock.start();
    EXPECT_TRUE(waitUntil([&] { return statusOf(shell) == CallStatus::idle; }, 5000))
        << "the call still runs " << clock.elapsed() << " ms after B's node stopped";
    EXPECT_FALSE(shell.state.connectionStatusProvider().state().peers.count(bId));
    writeNote(root.filePath("a-done"), {});
    ASSERT_TRUE(waitUntil([&] { return peer.state() == QProcess::NotRunning; }, 90000));
    EXPECT_EQ(peer.exitCode(), 0) << "B's side did not go as expected";
}

// The callee of the case above, in a child process: it answers, then its node stops.
TEST(CallEndToEnd, TheVanishingCallee) {
    const QString rootPath = qEnvironmentVariable(kVanishingVariable);
    if (rootPath.isEmpty()) GTEST_SKIP() << "run by ACallEndsWhenThePeersNodeStops";
    const QDir root(rootPath);
    const QStringList a = readNote(root.filePath("a.txt"));
    ASSERT_EQ(a.size(), 2);
    const QString bId = prepareInstallation(root.filePath("b"), freeUdpPort(), "127.0.0.1:" + a[1]);
    RunningShell shell(loopbackHost());
    ASSERT_TRUE(waitUntil([&] { return shell.settled(); }, 60000));
    writeNote(root.filePath("b.txt"), {bId});
    ASSERT_TRUE(acceptRequestFrom(shell, a[0]));
    ASSERT_TRUE(waitUntil([&] { return statusOf(shell) == CallStatus::ringing; }, 90000));
    awaitTask(shell.state.callProvider().acceptCall());
    ASSERT_TRUE(waitUntil([&] { return statusOf(shell) == CallStatus::active; }, 60000));
    awaitTask(api::stopNode());
    writeNote(root.filePath("b-stopped"), {});
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(root.filePath("a-done")); }, 60000));
}

}  // namespace call_end_to_end_test
}  // namespace tarvex
