// Screen sharing through the application's own screens, with two installations on loopback: this
// process runs A and starts B as a child (the bridge is one per process), both on a private X
// server. In a one-to-one call A presses the share button of the call panel in B's conversation,
// picks the screen in the source picker and presses "Share"; A's call panel and conversation stay
// beside the share and A writes to B. B, on a server of its own and then at home, is offered the
// share below its running-call bar, presses "Watch" there and the conversation with A opens on
// A's screen, with the call panel and the conversation (A's message in it) beside it. In a voice channel A
// shares a window of its own from the voice panel; B presses "Watch" on the stage's banner and sees the
// window, its share volume in the stage's pill, the share's gain following B's own ducking and deafen and the
// source switcher fading with the stage's overlays, and the share ends everywhere with no helper left
// running; and the same with the window's sound (a tone, into a private sound server), which B
// plays from one helper.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include "binding/video/rtc_video_renderer.h"
#include "binding/video/rtc_video_view.h"
#include "binding/web_rtc.h"
#include "bridge/api/crdt.h"
#include "bridge/api/identity.h"
#include "bridge/api/network.h"
#include "free_udp_port.h"
#include "on_screen.h"
#include "note_file.h"
#include "qstring_printer.h"
#include "running_shell.h"
#include "test_engine.h"
#include "share_test_env.h"
#include "shell/frame/main_pane.h"
#include "shell/shell_binding.h"
#include "ui/common/startup/shell_bootstrap.h"
#include "ui/chat/panes/chat_pane.h"
#include "ui/chat/panes/dm_share_layout.h"
#include "ui/chat/panes/inline_call_panel.h"
#include "ui/chat/panes/pane_headers.h"
#include "ui/chat/composer/chat_composer.h"
#include "ui/components/active_call_bar.h"
#include "ui/screen_share/call_share_banner.h"
#include "shell/calls/call_binding.h"
#include "root/tarvex_app.h"
#include "ui/components/tarvex_button.h"
#include "ui/components/tarvex_pressable.h"
#include "ui/screen_share/dm_screen_share_view.h"
#include "ui/components/tarvex_toggle.h"
#include "ui/screen_share/screen_share_picker.h"
#include "ui/screen_share/vc_screen_share_view.h"
#include "app/providers/voice/vc_screen_share.h"
#include "app/media/screen_share/share_audio_level.h"
#include "shell/sidebar/user_bar.h"
#include "ui/common/frame/shell_glyph.h"
#include "ui/voice/voice_channel_pane.h"
#include "ui/voice/voice_controls_pill.h"
#include "ui/voice/voice_icon_button.h"
#include "share_steps.h"
#include "voice_steps.h"

namespace tarvex {
namespace share_end_to_end_test {

using testing::acceptRequestFrom;
using testing::awaitTask;
using testing::befriend;
using testing::freeUdpPort;
using testing::joinFromTheSidebar;
using testing::LinksClosedAtEnd;
using testing::loopbackHost;
using testing::readNote;
using testing::RunningShell;
using testing::stageOf;
using testing::startOtherInstallation;
using testing::visibleButton;
using testing::waitUntil;
using testing::writeNote;
using testing_support::shownOnScreen;

constexpr char kRootVariable[] = "TARVEX_SHARE_E2E_ROOT";
constexpr char kChannelRootVariable[] = "TARVEX_SHARE_E2E_CHANNEL_ROOT";

QString prepareInstallation(const QString& folder, quint16 port, const QString& bootstrap) {
    testing::processEngine();
    testing::useDataDir(folder);
    const auto identity = awaitTask(api::loadOrCreateIdentity());
    awaitTask(api::saveSetting("node_port", std::to_string(port)));
    awaitTask(api::saveSetting("node_bind_address", "127.0.0.1"));
    awaitTask(api::saveSetting("node_lan_discovery", "false"));
    awaitTask(api::saveSetting("node_bootstrap", bootstrap.toStdString()));
    awaitTask(media::WebRTC::initialize({{QStringLiteral("iceLoopbackOnly"), true},
                                         {QStringLiteral("audioSource"), QStringLiteral("test")},
                                         {QStringLiteral("videoSource"), QStringLiteral("test")},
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

// The conversation `pane` shows holds a message of that text.
bool holds(ChatPane* pane, const QString& text) {
    const HistoryListModel& model = pane->model();
    for (int row = 0; row < model.rowCount(); ++row)
        if (model.messageAt(row).text == text) return true;
    return false;
}

// While the call in `pane` carries a share, the call panel keeps the call's time and controls
// above it and the conversation with its composer stands beside it: each on screen, none over
// another. Answers what is wrong, empty when nothing is.
QString callAndConversationBesideTheShare(ChatPane* pane) {
    DmShareLayout* layout = pane->shareLayout();
    InlineCallPanel* panel = pane->callPanel()->panel();
    if (!layout || !panel) return QStringLiteral("no share layout or no call panel");
    const auto shown = [](QWidget* w) { return bool(shownOnScreen(w)); };
    if (!panel->statusText().contains(':')) return QStringLiteral("the call panel shows no running time");
    for (TarvexPressable* control : {panel->muteButton(), panel->deafenButton(), panel->endButton()}) {
        if (!control) return QStringLiteral("a call control is missing");
        if (const auto on = shownOnScreen(control); !on)
            return control->accessibleName() + QStringLiteral(" is not on screen: ") +
                   QString::fromUtf8(on.message());
    }
    if (!shown(layout->fullView())) return QStringLiteral("the share view is not on screen");
    auto* composer = pane->findChild<ChatComposer*>();
    if (!composer || !shown(composer)) return QStringLiteral("the composer is not on screen");
    if (!shown(pane->body())) return QStringLiteral("the conversation is not on screen");
    const auto at = [pane](QWidget* w) { return QRect(w->mapTo(pane, QPoint(0, 0)), w->size()); };
    const QRect call = at(pane->callPanel()), share = at(layout->fullView()), chat = at(pane->body());
    if (call.intersects(share) || call.intersects(chat) || share.intersects(chat))
        return QStringLiteral("the call panel, the share and the conversation overlap");
    return {};
}

TEST(ShareEndToEnd, SharingFromTheCallPanelShowsTheScreenOnTheOtherSide) {
    if (qEnvironmentVariableIsSet(kRootVariable))
        GTEST_SKIP() << "the other installation runs the viewer case";
    testing::ShareDisplay x(640, 480);
    ASSERT_TRUE(x.ready()) << "no private X server";
    testing::EngineEndsFirst engineEnd;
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
    const LinksClosedAtEnd links{shell};
    ASSERT_TRUE(befriend(shell, bId));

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
    // The panel makes its controls anew at each change of the call (the peer's first states
    // arrive now): a press that met a share button on its way out is made on the new one.
    ScreenSharePicker* picker = nullptr;
    QPointer<TarvexPressable> pressed;
    ASSERT_TRUE(waitUntil([&] {
        picker = shell.app->window()->findChild<ScreenSharePicker*>(QStringLiteral("screenSharePicker"));
        if (!picker && (!pressed || !pressed->isVisible()) && panel->shareButton() &&
            panel->shareButton()->isVisible()) {
            pressed = panel->shareButton();
            QTest::mouseClick(pressed, Qt::LeftButton);
        }
        return picker && !picker->loading() && !picker->visibleSourceIds().isEmpty();
    }));
    const QString screen = picker->visibleSourceIds().first();
    QWidget* tile = picker->findChild<QWidget*>(screen);
    ASSERT_TRUE(tile);
    QTest::mouseClick(tile, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return picker->canShare() && picker->shareButton()->isInteractive(); }));
    QTest::mouseClick(picker->shareButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return shell.state.callProvider().state().isScreenSharing; }, 30000));

    // The share takes neither the call nor the conversation: both stay beside it, and A writes
    // to B while sharing.
    ChatPane* pane = main->content() ? main->content()->findChild<ChatPane*>() : nullptr;
    ASSERT_TRUE(pane);
    QString wrong;
    EXPECT_TRUE(waitUntil([&] { return (wrong = callAndConversationBesideTheShare(pane)).isEmpty(); }))
        << wrong.toStdString();
    auto* composer = pane->findChild<ChatComposer*>();
    ASSERT_TRUE(composer);
    QTest::keyClicks(composer->editor(), QStringLiteral("Look at the left corner"));
    QTest::keyClick(composer->editor(), Qt::Key_Return);
    EXPECT_TRUE(waitUntil([&] { return holds(pane, "Look at the left corner"); }));

    // B is told of the share away from the conversation, watches and sees the screen; then A
    // ends the call.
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
    const LinksClosedAtEnd links{shell};
    ASSERT_TRUE(acceptRequestFrom(shell, aId));

    ASSERT_TRUE(waitUntil([&] { return shell.state.callProvider().state().isIncomingRing(); }, 90000));
    awaitTask(shell.state.callProvider().acceptCall());
    ASSERT_TRUE(waitUntil([&] { return statusOf(shell) == CallStatus::active; }, 60000));
    // B is on a server of its own, the conversation with A not open, when A shares.
    const QString elsewhere = testing::createListedServer(shell, QStringLiteral("Elsewhere"));
    awaitTask(shell.app->binding()->selectServer(elsewhere));
    // The conversation's profile panel gives way to the share (open now, closed once it shows).
    dmProfilePanelProvider().set(true);

    // The share is offered below the running-call bar there, and still at home.
    CallShareBanner* banner = shell.app->calls()->shareBanner();
    ASSERT_TRUE(banner);
    ASSERT_TRUE(waitUntil([&] { return bool(shownOnScreen(banner)); }, 60000)) << shownOnScreen(banner);
    const QString aName = shell.state.peerDirectory().displayNameFor(aId);
    EXPECT_EQ(banner->text(), aName + " is sharing their screen");
    auto* bar = shell.app->findChild<ActiveCallBar*>("activeCallBar");
    ASSERT_TRUE(bar);
    EXPECT_TRUE(shownOnScreen(bar));
    EXPECT_FALSE(banner->geometry().intersects(bar->geometry())) << "the banner covers the call bar";
    shell.app->binding()->selectHome();
    EXPECT_TRUE(waitUntil([&] {
        return shell.state.selectedServerProvider().state() == std::nullopt && shownOnScreen(banner) &&
               shownOnScreen(banner->watchButton());
    })) << shownOnScreen(banner->watchButton());

    // "Watch" opens the conversation with A and brings A's screen, beside the call and the
    // conversation.
    QTest::mouseClick(banner->watchButton(), Qt::LeftButton);
    MainPane* main = shell.app->shell()->mainPane();
    ChatPane* pane = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        pane = main->content() ? main->content()->findChild<ChatPane*>() : nullptr;
        return pane && pane->peerId() == aId && pane->shareLayout();
    }));
    EXPECT_TRUE(waitUntil([&] { return !banner->isVisible(); }));
    // The view's content is rebuilt on every change; the one on screen shows the share.
    const auto shownView = [&]() -> media::RTCVideoView* {
        for (auto* view : pane->findChildren<media::RTCVideoView*>(QStringLiteral("peerShareVideo")))
            if (view->isVisible()) return view;
        return nullptr;
    };
    ASSERT_TRUE(waitUntil(
        [&] {
            auto* renderer = shell.state.callProvider().screenShareRenderer();
            return shownView() && renderer && renderer->value()->width > 0;
        },
        60000));
    EXPECT_FALSE(dmProfilePanelProvider().state());  // closed while the share runs
    QString wrong;
    EXPECT_TRUE(waitUntil([&] { return (wrong = callAndConversationBesideTheShare(pane)).isEmpty(); }))
        << wrong.toStdString();
    // What A wrote while sharing is in the conversation beside the share.
    EXPECT_TRUE(waitUntil([&] { return holds(pane, "Look at the left corner"); }, 30000));
    writeNote(root.filePath("b-watched"), {});
    EXPECT_TRUE(waitUntil([&] { return statusOf(shell) == CallStatus::idle; }, 60000));
}

// A shares a window of its own in the voice channel, its sound too when `withSound`; B (the case
// below, in a child process) watches it.
void shareInAVoiceChannel(bool withSound) {
    testing::ShareDisplay x(640, 480);
    ASSERT_TRUE(x.ready()) << "no private X server";
    testing::ShareSoundServer sound;
    ASSERT_TRUE(sound.ready()) << "no private sound server";
    testing::EngineEndsFirst engineEnd;
    QTemporaryDir root;
    const quint16 port = freeUdpPort();
    const QString aId = prepareInstallation(root.filePath("a"), port, QString());
    RunningShell shell(loopbackHost());
    ASSERT_TRUE(waitUntil([&] { return shell.settled(); }, 60000));
    const auto [serverId, channelId] = testing::createVoiceChannel();
    // A window of this process that plays a tone.
    const unsigned long xid =
        x.window(static_cast<unsigned long>(QCoreApplication::applicationPid()), 320, 240);
    testing::Tone tone;
    writeNote(root.filePath("a.txt"),
              {serverId, channelId, QString::number(port), aId, withSound ? "sound" : "picture"});

    QProcess peer;
    startOtherInstallation(peer, kChannelRootVariable, root.path(), "ShareEndToEnd.TheChannelViewer");
    ASSERT_TRUE(peer.waitForStarted());
    ASSERT_TRUE(joinFromTheSidebar(shell, serverId, channelId));
    ASSERT_TRUE(waitUntil(
        [&] {
            return shell.sidebar().participants.value(channelId).size() == 2 ||
                   peer.state() != QProcess::Running;
        },
        120000));
    ASSERT_EQ(peer.state(), QProcess::Running) << "the other installation gave up";

    // Once the channel's key is here (a share's legs are sealed with it), the voice panel's share
    // button opens the picker and the window is shared.
    ASSERT_TRUE(testing::holdsChannelKey(shell)) << "A never got the channel key";
    VoiceChannelNotifier& vc = shell.state.voiceChannelProvider();
    GlyphButton* share = shell.app->shell()->channelSidebar()->voicePanel()->shareButton();
    ASSERT_TRUE(waitUntil([&] { return share->isVisible(); }));
    QTest::mouseClick(share, Qt::LeftButton);
    QString why;
    ASSERT_TRUE(testing::shareFromThePicker(shell, QStringLiteral("window:%1").arg(xid), withSound, &why))
        << why.toStdString();
    ASSERT_TRUE(waitUntil([&] { return vc.state().isScreenSharing; }, 30000));

    // B watches and sees the window (and plays its sound); the sound's capture runs here meanwhile.
    ASSERT_TRUE(waitUntil(
        [&] { return QFile::exists(root.filePath("b-watched")) || peer.state() != QProcess::Running; },
        120000));
    ASSERT_EQ(peer.state(), QProcess::Running) << "B's side of the share did not go as expected";
    EXPECT_EQ(testing::runningHelpers().size(), withSound ? 1 : 0);

    // "Stop sharing" on the stage ends the share; B sees it end.
    TarvexButton* stop = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (stop = visibleButton(stageOf(shell), "Stop sharing")) != nullptr; }));
    QTest::mouseClick(stop, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !vc.state().isScreenSharing; }, 30000));
    EXPECT_TRUE(waitUntil([] { return testing::runningHelpers().isEmpty(); }, 10000));
    writeNote(root.filePath("a-stopped"), {});
    ASSERT_TRUE(waitUntil([&] { return peer.state() == QProcess::NotRunning; }, 90000));
    EXPECT_EQ(peer.exitCode(), 0) << "B's side of the share did not go as expected";
    awaitTask(vc.leaveChannel());
}

TEST(ShareEndToEnd, AMemberSharesAWindowInAVoiceChannelAndAnotherWatchesIt) {
    if (qEnvironmentVariableIsSet(kChannelRootVariable) || qEnvironmentVariableIsSet(kRootVariable))
        GTEST_SKIP() << "the other installation runs the viewer case";
    shareInAVoiceChannel(false);
}

TEST(ShareEndToEnd, AMemberSharesAWindowWithItsSoundInAVoiceChannelAndAnotherWatchesIt) {
    if (qEnvironmentVariableIsSet(kChannelRootVariable) || qEnvironmentVariableIsSet(kRootVariable))
        GTEST_SKIP() << "the other installation runs the viewer case";
    shareInAVoiceChannel(true);
}

// Installation B of the cases above, run in a child process.
TEST(ShareEndToEnd, TheChannelViewer) {
    const QString rootPath = qEnvironmentVariable(kChannelRootVariable);
    if (rootPath.isEmpty()) GTEST_SKIP() << "run by the voice-channel share cases";
    const QDir root(rootPath);
    const QStringList a = readNote(root.filePath("a.txt"));
    ASSERT_EQ(a.size(), 5);
    const QString serverId = a[0], channelId = a[1];
    const bool withSound = a[4] == QLatin1String("sound");
    prepareInstallation(root.filePath("b"), freeUdpPort(), "127.0.0.1:" + a[2]);
    RunningShell shell(loopbackHost());
    ASSERT_TRUE(waitUntil([&] { return shell.settled(); }, 60000));
    ASSERT_TRUE(testing::joinServerAndVoiceChannel(shell, serverId, channelId));
    VoiceChannelNotifier& vc = shell.state.voiceChannelProvider();

    // The banner over the stage offers the share; "Watch" brings the share view with A's window.
    VoiceChannelPane* stage = nullptr;
    TarvexButton* watch = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            stage = stageOf(shell);
            watch = stage && stage->shareBanner() ? visibleButton(stage->shareBanner(), "Watch") : nullptr;
            return watch != nullptr;
        },
        120000))
        << "sharing members: " << vc.state().unwatchedRemoteShares().join(' ').toStdString()
        << ", stage: " << (stage ? "yes" : "no") << ", banner shown: "
        << (stage && stage->shareBanner() && stage->shareBanner()->isVisible() ? "yes" : "no");
    const QString sharer = vc.state().unwatchedRemoteShares().value(0);
    ASSERT_FALSE(sharer.isEmpty());
    // The banner hangs below the channel's header, over none of its name and badges.
    const auto inWindow = [&](QWidget* w) { return QRect(w->mapTo(&shell.window, QPoint(0, 0)), w->size()); };
    auto* header = stage->chat()->findChild<ChannelPaneHeader*>();
    ASSERT_NE(header, nullptr);
    EXPECT_TRUE(shownOnScreen(header));
    EXPECT_TRUE(shownOnScreen(stage->shareBanner()));
    EXPECT_FALSE(inWindow(stage->shareBanner()).intersects(inWindow(header)))
        << "banner top " << inWindow(stage->shareBanner()).top() << ", header bottom "
        << inWindow(header).bottom();
    ASSERT_TRUE(testing::holdsChannelKey(shell)) << "B never got the channel key";
    QTest::mouseClick(watch, Qt::LeftButton);
    ASSERT_TRUE(waitUntil(
        [&] {
            auto* renderer = vc.screenShare().getScreenShareRenderer(sharer);
            return testing::shownShareVideo(stage) && renderer && renderer->value()->width > 0;
        },
        60000));

    // Its sound plays here from one helper; the share's gain is this side's own: lowered while A's
    // voice (a test tone) speaks, full once the switch is off, nothing while deafened by the pill.
    if (withSound) {
        ASSERT_TRUE(waitUntil([] { return ShareAudioLevel::receivers().size() == 1; }, 30000));
        EXPECT_EQ(testing::runningHelpers().size(), 1);
    }
    EXPECT_TRUE(
        waitUntil([] { return ShareAudioLevel::currentGain() == 0.5 * ShareAudioLevel::kDuckFactor; }));
    awaitTask(shell.state.shareAudioDuckProvider().setEnabled(false));
    EXPECT_DOUBLE_EQ(ShareAudioLevel::currentGain(), 0.5);
    ASSERT_TRUE(stage->pill());
    ASSERT_TRUE(stage->pill()->shareVolumeButton());
    EXPECT_TRUE(waitUntil([&] { return stage->pill()->shareVolumeButton()->isVisible(); }));
    QTest::mouseClick(stage->pill()->deafenButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return vc.state().isDeafened; }));
    EXPECT_DOUBLE_EQ(ShareAudioLevel::currentGain(), 0.0);
    QTest::mouseClick(stage->pill()->deafenButton(), Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !vc.state().isDeafened; }));
    EXPECT_DOUBLE_EQ(ShareAudioLevel::currentGain(), 0.5);

    // With the own camera a second source: the switcher shows and fades with the stage's overlays.
    awaitTask(vc.toggleCamera());
    VcScreenShareView* view = nullptr;
    ASSERT_TRUE(waitUntil(
        [&] {
            view = qobject_cast<VcScreenShareView*>(stage->shareView());
            return view && view->sourceSwitcher();
        },
        30000));
    QTest::mouseMove(view, QPoint(view->width() / 2, view->height() / 2));
    ASSERT_TRUE(waitUntil([&] { return !stage->overlaysVisible() && !view->overlaysVisible(); }, 5000));
    EXPECT_TRUE(view->sourceSwitcher()->testAttribute(Qt::WA_TransparentForMouseEvents));
    QTest::mouseMove(view, QPoint(view->width() / 2 + 30, view->height() / 2));
    EXPECT_TRUE(waitUntil([&] { return stage->overlaysVisible() && view->overlaysVisible(); }, 2000));
    writeNote(root.filePath("b-watched"), {});

    // A stops: the share view goes and its sound's helper with it.
    ASSERT_TRUE(waitUntil([&] { return QFile::exists(root.filePath("a-stopped")); }, 120000));
    EXPECT_TRUE(waitUntil([&] { return !vc.state().peerScreenSharing.value(sharer, false); }, 30000));
    EXPECT_TRUE(waitUntil([] { return ShareAudioLevel::receivers().empty(); }, 30000));
    EXPECT_TRUE(waitUntil([] { return testing::runningHelpers().isEmpty(); }, 10000));
    awaitTask(vc.leaveChannel());
}

}  // namespace share_end_to_end_test
}  // namespace tarvex
