/*
 * Derives new voice channel records from existing ones and answers questions about a single
 * record. copyWith leaves its own record untouched and returns a changed copy, which the holder
 * publishes through setState. Membership is kept by server and then by channel, apart from the
 * joined channel, so it survives when the current channel is cleared. The queries treat a missing
 * server, channel or peer as empty or default, not as an error.
 */
#include "voice_channel_state.h"

namespace tarvex {

VoiceChannelState VoiceChannelState::copyWith(const Changes& c) const {
    // Clearing starts from a default record and wins over every other change except participants:
    // a change with both clearCurrent and isMuted set still yields the default mute state.
    if (c.clearCurrent) {
        VoiceChannelState next;
        next.participants = c.participants.value_or(participants);
        return next;
    }
    VoiceChannelState next = *this;
    if (c.participants) next.participants = *c.participants;
    // An unset field means no change, so these optionals can be replaced here but not emptied;
    // that takes clearCurrent.
    if (c.currentServerId) next.currentServerId = c.currentServerId;
    if (c.currentChannelId) next.currentChannelId = c.currentChannelId;
    if (c.currentChannelName) next.currentChannelName = c.currentChannelName;
    if (c.isMuted) next.isMuted = *c.isMuted;
    if (c.isDeafened) next.isDeafened = *c.isDeafened;
    if (c.peerAudioStates) next.peerAudioStates = *c.peerAudioStates;
    if (c.peerVolumes) next.peerVolumes = *c.peerVolumes;
    if (c.voiceMode) next.voiceMode = *c.voiceMode;
    if (c.gossipNeighbors) next.gossipNeighbors = *c.gossipNeighbors;
    if (c.joinedAt) next.joinedAt = c.joinedAt;
    if (c.isScreenSharing) next.isScreenSharing = *c.isScreenSharing;
    if (c.screenShareLabel) next.screenShareLabel = c.screenShareLabel;
    // Clearing comes after setting, so it wins when a change carries both. The focused sharer
    // below follows the same order.
    if (c.clearScreenShareLabel) next.screenShareLabel.reset();
    if (c.peerScreenSharing) next.peerScreenSharing = *c.peerScreenSharing;
    if (c.peerScreenShareLabels) next.peerScreenShareLabels = *c.peerScreenShareLabels;
    if (c.focusedScreenSharePeerId) next.focusedScreenSharePeerId = c.focusedScreenSharePeerId;
    if (c.clearFocusedSharer) next.focusedScreenSharePeerId.reset();
    if (c.focusedSourceType) next.focusedSourceType = *c.focusedSourceType;
    if (c.watchingScreenShares) next.watchingScreenShares = *c.watchingScreenShares;
    if (c.isGridView) next.isGridView = *c.isGridView;
    if (c.isCameraOn) next.isCameraOn = *c.isCameraOn;
    if (c.isFrontCamera) next.isFrontCamera = *c.isFrontCamera;
    if (c.peerCameraOn) next.peerCameraOn = *c.peerCameraOn;
    return next;
}

PeerSet VoiceChannelState::getParticipants(const QString& serverId, const QString& channelId) const {
    const OrderedMap<PeerSet>* channels = participants.find(serverId);
    if (!channels) return {};
    return channels->value(channelId);
}

// The reference points into this record or to the shared default, so it must not be kept beyond
// the life of the record.
const PeerAudioState& VoiceChannelState::getPeerAudioState(const QString& peerId) const {
    const PeerAudioState* found = peerAudioStates.find(peerId);
    return found ? *found : kDefaultPeerAudioState;
}

std::optional<QString> VoiceChannelState::selfParticipantId(const QString& serverId, const QString& channelId,
                                                            const std::optional<QString>& devicePeerId,
                                                            const QString& ownPeerId) const {
    // The order of the participants decides, not a preference between the two ids: if the device
    // id is listed before the own id, the device id is returned.
    for (const QString& id : getParticipants(serverId, channelId)) {
        if (id == ownPeerId) return id;
        if (devicePeerId && !devicePeerId->isEmpty() && id == *devicePeerId) return id;
    }
    return std::nullopt;
}

bool VoiceChannelState::isCameraActive() const {
    if (isCameraOn) return true;
    for (const auto& [peer, on] : peerCameraOn)
        if (on) return true;
    return false;
}

QStringList VoiceChannelState::unwatchedRemoteShares() const {
    QStringList out;
    // If A and C share, B has stopped and only A is watched, the result is C alone.
    for (const auto& [peer, sharing] : peerScreenSharing)
        if (sharing && !watchingScreenShares.contains(peer)) out << peer;
    return out;
}

}  // namespace tarvex
