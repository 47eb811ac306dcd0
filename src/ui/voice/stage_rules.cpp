/*
 * Works out, from the voice state alone, what a channel's stage shows and whose cameras it lists.
 */
#include "stage_rules.h"

#include "app/providers/voice/voice_channel_state.h"

namespace tarvex {

StageContent stageContent(const VoiceChannelState& state, const QString& serverId, const QString& channelId) {
    if (state.currentServerId != serverId || state.currentChannelId != channelId) return StageContent::chat;
    if (state.showsShareSurface()) return StageContent::shareView;
    if (state.isCameraActive()) return StageContent::cameras;
    return StageContent::chat;
}

QStringList cameraList(const VoiceChannelState& state, const QString& ownPeerId) {
    QStringList list;
    if (state.isCameraOn) list << ownPeerId;
    // An own id that also appears among the peers is not listed twice; switched-off cameras are
    // skipped.
    for (const auto& [peer, on] : state.peerCameraOn)
        if (on && !list.contains(peer)) list << peer;
    return list;
}

}  // namespace tarvex
