#pragma once
// Steps the shell's end-to-end suites take in a server's voice channel.

#include <QTest>

#include "await_task.h"
#include "on_screen.h"
#include "binding/web_rtc.h"
#include "bridge/api/crdt.h"
#include "app/media/voice_channels/voice_channel_service.h"
#include "running_shell.h"
#include "test_engine.h"
#include "shell/sidebar/channel_sidebar.h"
#include "shell/sidebar/channel_tile.h"
#include "shell/shell_binding.h"
#include "wait_for.h"

namespace tarvex::testing {

// A data folder on loopback, with the engine's connections on loopback only, a test tone for the
// microphone, a test pattern for the camera and received audio measured rather than played;
// `engineOptions` adds to or overrides those options (e.g. "testCameras").
inline QString prepareVoiceInstallation(const QString& folder, quint16 port, const QString& bootstrap,
                                        const QVariantMap& engineOptions = {}) {
    processEngine();
    const QString id = prepareLoopbackInstallation(folder, port, bootstrap);
    QVariantMap options{{QStringLiteral("iceLoopbackOnly"), true},
                        {QStringLiteral("audioSource"), QStringLiteral("test")},
                        {QStringLiteral("videoSource"), QStringLiteral("test")},
                        {QStringLiteral("audioSink"), QStringLiteral("fake")}};
    options.insert(engineOptions);
    awaitTask(media::WebRTC::initialize(options));
    return id;
}

// Clicks the voice channel's row in the sidebar once it shows, and waits until the session runs.
inline bool joinFromTheSidebar(RunningShell& shell, const QString& serverId, const QString& channelId) {
    awaitTask(shell.app->binding()->selectServer(serverId));
    ChannelSidebar* sidebar = shell.app->shell()->channelSidebar();
    VoiceChannelTile* tile = nullptr;
    if (!waitUntil([&] { return (tile = sidebar->voiceTileFor(channelId)) != nullptr; }, 90000)) return false;
    QTest::mouseClick(tile, Qt::LeftButton, {}, QPoint(40, 16));
    VoiceChannelNotifier& vc = shell.state.voiceChannelProvider();
    return waitUntil([&] { return vc.state().currentChannelId == channelId && vc.session(); }, 30000);
}

// The row of `peerId` under the voice channel's tile in the sidebar, when it is on screen. A row
// fading out already shows the leave: it does not count.
inline VoiceParticipantRow* voiceRowOf(RunningShell& shell, const QString& channelId, const QString& peerId) {
    VoiceChannelTile* tile = shell.app->shell()->channelSidebar()->voiceTileFor(channelId);
    if (!tile) return nullptr;
    for (VoiceParticipantRow* row : tile->participantRows())
        if (row->participant().peerId == peerId && !row->isLeaving() && testing_support::shownOnScreen(row))
            return row;
    return nullptr;
}

// The joined channel's session holds the channel's frame key (its media is sealed from then on).
inline bool holdsChannelKey(RunningShell& shell, int ms = 90000) {
    return waitUntil(
        [&] {
            auto* service = dynamic_cast<VoiceChannelService*>(shell.state.voiceChannelProvider().session());
            return service && service->hasFrameKey();
        },
        ms);
}

// A server "Hangout" with the voice channel "Lounge", made by this installation: (server, channel).
inline std::pair<QString, QString> createVoiceChannel() {
    const QString serverId = QString::fromStdString(awaitTask(api::createServer("Hangout")));
    const QString channelId = QString::fromStdString(
        awaitTask(api::createChannel(serverId.toStdString(), "Lounge", std::nullopt, "voice")));
    return {serverId, channelId};
}

// Joins another installation's server and then its voice channel through the sidebar.
inline bool joinServerAndVoiceChannel(RunningShell& shell, const QString& serverId,
                                      const QString& channelId) {
    awaitTask(api::joinServer(serverId.toStdString(), std::nullopt, false));
    if (!waitUntil([&] { return shell.state.serverListProvider().state().find(serverId) != nullptr; }, 90000))
        return false;
    return joinFromTheSidebar(shell, serverId, channelId);
}

}  // namespace tarvex::testing
