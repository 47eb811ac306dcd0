// A voice channel through the application's own screens, against the real core and the media
// engine of this process (ICE on loopback, a test tone for the microphone, a test pattern for the
// camera): a click on the channel in the sidebar joins it and shows the voice panel, the panel's
// camera button puts the camera on the stage with its controls pill, and the pill's disconnect
// button leaves the channel.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTest>

#include "binding/web_rtc.h"
#include "bridge/api/crdt.h"
#include "bridge/api/identity.h"
#include "bridge/api/network.h"
#include "free_udp_port.h"
#include "media/media_extension.h"
#include "qstring_printer.h"
#include "running_shell.h"
#include "shell/channel_sidebar.h"
#include "shell/channel_tile.h"
#include "shell/main_pane.h"
#include "shell/shell_binding.h"
#include "shell/shell_glyph.h"
#include "shell/user_bar.h"
#include "tarvex/media/engine/media_engine_host.h"
#include "ui/voice/voice_channel_pane.h"
#include "ui/voice/voice_controls_pill.h"
#include "ui/voice/voice_icon_button.h"

namespace tarvex {
namespace {

using testing::awaitTask;
using testing::loopbackHost;
using testing::RunningShell;
using testing::waitUntil;

media::MediaEngineHost& engine() {
    static const bool installed = (media::installMediaExtension(), true);
    Q_UNUSED(installed);
    static media::MediaEngineHost host(media::EngineChannels::instance());
    return host;
}

TEST(VoiceEndToEnd, AClickOnAVoiceChannelJoinsItAndThePillsDisconnectLeavesIt) {
    QTemporaryDir root;
    engine();
    testing::useDataDir(root.filePath("a"));
    awaitTask(api::loadOrCreateIdentity());
    awaitTask(api::saveSetting("node_port", std::to_string(testing::freeUdpPort())));
    awaitTask(api::saveSetting("node_bind_address", "127.0.0.1"));
    awaitTask(api::saveSetting("node_lan_discovery", "false"));
    awaitTask(api::saveSetting("node_bootstrap", ""));
    awaitTask(media::WebRTC::initialize({{QStringLiteral("iceLoopbackOnly"), true},
                                         {QStringLiteral("audioSource"), QStringLiteral("test")},
                                         {QStringLiteral("videoSource"), QStringLiteral("test")},
                                         {QStringLiteral("audioSink"), QStringLiteral("fake")}}));
    RunningShell shell(loopbackHost());
    ASSERT_TRUE(waitUntil([&] { return shell.settled(); }, 60000));

    const QString serverId = QString::fromStdString(awaitTask(api::createServer("Hangout")));
    const QString channelId = QString::fromStdString(
        awaitTask(api::createChannel(serverId.toStdString(), "Lounge", std::nullopt, "voice")));
    awaitTask(shell.app->binding()->selectServer(serverId));
    ChannelSidebar* sidebar = shell.app->shell()->channelSidebar();
    VoiceChannelTile* tile = nullptr;
    ASSERT_TRUE(waitUntil([&] { return (tile = sidebar->voiceTileFor(channelId)) != nullptr; }, 30000));

    // A click on the channel's row joins it: the core confirms, the session starts, the sidebar
    // lists the user inside and the panel shows the channel's name.
    QTest::mouseClick(tile, Qt::LeftButton, {}, QPoint(40, 16));
    VoiceChannelNotifier& vc = shell.state.voiceChannelProvider();
    ASSERT_TRUE(waitUntil([&] { return vc.state().currentChannelId == channelId && vc.session(); }, 30000));
    ASSERT_TRUE(waitUntil([&] { return shell.sidebar().participants.value(channelId).size() == 1; }));
    EXPECT_TRUE(shell.sidebar().participants.value(channelId).first().own);
    EXPECT_EQ(shell.sidebar().joinedVoiceChannelId, channelId);
    VoiceChannelPanel* panel = sidebar->voicePanel();
    ASSERT_TRUE(waitUntil([&] { return panel->isVisible() && panel->channelText() == "Lounge"; }));

    // The joined channel is the selected one, and its stage fills the main pane.
    EXPECT_EQ(shell.state.selectedChannelProvider().state(), channelId);
    VoiceChannelPane* stage = nullptr;
    MainPane* main = shell.app->shell()->mainPane();
    ASSERT_TRUE(waitUntil([&] {
        stage = main->content() ? main->content()->findChild<VoiceChannelPane*>() : nullptr;
        if (!stage && main->content()) stage = qobject_cast<VoiceChannelPane*>(main->content());
        return stage != nullptr;
    }));

    // Mute from the panel reaches the holder.
    emit panel->micButton()->clicked();
    EXPECT_TRUE(vc.state().isMuted);

    // The camera puts the camera grid and the pill on the stage.
    emit panel->cameraButton()->clicked();
    ASSERT_TRUE(waitUntil([&] { return vc.state().isCameraOn && stage->pill(); }, 30000));
    VoiceIconButton* leave = stage->pill()->disconnectButton();
    QTest::mouseClick(leave, Qt::LeftButton);
    ASSERT_TRUE(waitUntil([&] { return !vc.state().isJoined() && !vc.session(); }, 30000));
    ASSERT_TRUE(waitUntil([&] { return !panel->isVisible(); }));
    EXPECT_TRUE(shell.sidebar().participants.value(channelId).isEmpty());
}

}  // namespace
}  // namespace tarvex
