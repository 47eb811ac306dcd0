// A one-to-one call through the application's own screens, with two installations on loopback:
// this process runs A and starts B as a child (the bridge is one per process). A opens B's
// conversation and presses the call button in its header; B's incoming-call card rings and B
// presses "Accept"; both calls connect their media over loopback (test tone, no sound played);
// A presses the hang-up button of the call panel in the conversation, and both calls end.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

#include "binding/web_rtc.h"
#include "bridge/api/identity.h"
#include "bridge/api/network.h"
#include "free_udp_port.h"
#include "media/media_extension.h"
#include "note_file.h"
#include "qstring_printer.h"
#include "running_shell.h"
#include "shell/call_binding.h"
#include "shell/incoming_call_overlay.h"
#include "shell/main_pane.h"
#include "shell/shell_binding.h"
#include "shell/shell_bootstrap.h"
#include "tarvex/media/engine/media_engine_host.h"
#include "ui/chat/panes/chat_pane.h"
#include "ui/chat/panes/header_button.h"
#include "ui/chat/panes/inline_call_panel.h"
#include "ui/chat/panes/pane_headers.h"
#include "ui/components/active_call_bar.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_pressable.h"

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

constexpr char kRootVariable[] = "TARVEX_CALL_E2E_ROOT";

// The media engine of this process, as the application's start makes it.
media::MediaEngineHost& engine() {
    static const bool installed = (media::installMediaExtension(), true);
    Q_UNUSED(installed);
    static media::MediaEngineHost host(media::EngineChannels::instance());
    return host;
}

QString prepareInstallation(const QString& folder, quint16 port, const QString& bootstrap) {
    engine();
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

TEST(CallEndToEnd, TheHeaderCallRingsThePeerWhoAnswersAndTheHangUpEndsBoth) {
    if (qEnvironmentVariableIsSet(kRootVariable))
        GTEST_SKIP() << "the other installation runs the callee case";
    QTemporaryDir root;
    const quint16 port = freeUdpPort();
    prepareInstallation(root.filePath("a"), port, QString());
    RunningShell shell(loopbackHost());
    ASSERT_TRUE(waitUntil([&] { return shell.settled(); }, 60000));
    const QString aId = shell.state.identityProvider().state().ownId();
    writeNote(root.filePath("a.txt"), {aId, QString::number(port)});

    QProcess peer;
    startOtherInstallation(peer, kRootVariable, root.path(), "CallEndToEnd.TheCalleeInstallation");
    ASSERT_TRUE(peer.waitForStarted());
    ASSERT_TRUE(waitUntil(
        [&] { return QFile::exists(root.filePath("b.txt")) || peer.state() == QProcess::NotRunning; },
        90000));
    ASSERT_EQ(peer.state(), QProcess::Running) << "the other installation gave up";
    const QString bId = readNote(root.filePath("b.txt")).value(0);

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

    // A hangs up from the panel; B's call ends too.
    QTest::mouseClick(pane->callPanel()->panel()->endButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return statusOf(shell) == CallStatus::idle; }));
    ASSERT_TRUE(waitUntil([&] { return peer.state() == QProcess::NotRunning; }, 90000));
    EXPECT_EQ(peer.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(peer.exitCode(), 0) << "B's side of the call did not go as expected";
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
    ASSERT_TRUE(waitUntil([&] { return shell.settled(); }, 60000));
    writeNote(root.filePath("b.txt"), {bId});

    IncomingCallOverlay* overlay = shell.app->calls()->overlay();
    ASSERT_TRUE(waitUntil([&] { return overlay->isShowing(); }, 90000));
    EXPECT_EQ(shell.state.callProvider().state().peerId, aId);
    EXPECT_EQ(overlay->kindText(), "Incoming voice call...");
    EXPECT_TRUE(overlay->isVisible());
    QTest::mouseClick(overlay->acceptButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return statusOf(shell) != CallStatus::ringing; }));
    EXPECT_TRUE(waitUntil([&] { return !overlay->isShowing(); }));
    ASSERT_TRUE(waitUntil([&] { return statusOf(shell) == CallStatus::active; }, 60000));
    writeNote(root.filePath("b-active"), {});
    // The conversation with A is not open here, so the running-call bar shows the call.
    EXPECT_TRUE(shell.app->findChild<ActiveCallBar*>("activeCallBar")->isShown());

    EXPECT_TRUE(waitUntil([&] { return statusOf(shell) == CallStatus::idle; }, 60000));
}

}  // namespace
}  // namespace tarvex
