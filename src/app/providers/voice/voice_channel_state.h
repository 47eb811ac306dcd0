#pragma once
// The record of server voice channels: who sits in which voice channel of every known server, the
// channel this user joined (if any) with its switches, the announced states of the members, the
// stage layout and the screen-share marks. Conference audio is the channel "main" of the server
// "conf:" + conference id. Replaced as a whole on every change; `copyWith` with `clearCurrent`
// returns to the not-joined record while keeping the membership of all channels.

#include <QDateTime>
#include <QString>

#include <optional>

#include "app/models/ordered_map.h"

namespace tarvex {

struct PeerAudioState {
    bool muted = false;
    bool deafened = false;
    bool operator==(const PeerAudioState&) const = default;
};

inline const PeerAudioState kDefaultPeerAudioState{};

// server id -> channel id -> members.
using VoiceParticipants = OrderedMap<OrderedMap<PeerSet>>;

struct VoiceChannelState {
    VoiceParticipants participants;
    std::optional<QString> currentServerId;
    std::optional<QString> currentChannelId;
    std::optional<QString> currentChannelName;
    bool isMuted = false;
    bool isDeafened = false;
    OrderedMap<PeerAudioState> peerAudioStates;
    OrderedMap<double> peerVolumes;
    QString voiceMode = QStringLiteral("mesh");
    PeerSet gossipNeighbors;
    std::optional<QDateTime> joinedAt;
    bool isScreenSharing = false;
    std::optional<QString> screenShareLabel;
    OrderedMap<bool> peerScreenSharing;
    OrderedMap<QString> peerScreenShareLabels;
    std::optional<QString> focusedScreenSharePeerId;
    QString focusedSourceType = QStringLiteral("screen");
    PeerSet watchingScreenShares;
    bool isGridView = false;
    bool isCameraOn = false;
    bool isFrontCamera = true;
    OrderedMap<bool> peerCameraOn;

    struct Changes {
        std::optional<VoiceParticipants> participants;
        std::optional<QString> currentServerId;
        std::optional<QString> currentChannelId;
        std::optional<QString> currentChannelName;
        std::optional<bool> isMuted;
        std::optional<bool> isDeafened;
        std::optional<OrderedMap<PeerAudioState>> peerAudioStates;
        std::optional<OrderedMap<double>> peerVolumes;
        std::optional<QString> voiceMode;
        std::optional<PeerSet> gossipNeighbors;
        std::optional<QDateTime> joinedAt;
        std::optional<bool> isScreenSharing;
        std::optional<QString> screenShareLabel;
        std::optional<OrderedMap<bool>> peerScreenSharing;
        std::optional<OrderedMap<QString>> peerScreenShareLabels;
        std::optional<QString> focusedScreenSharePeerId;
        std::optional<QString> focusedSourceType;
        std::optional<PeerSet> watchingScreenShares;
        std::optional<bool> isGridView;
        std::optional<bool> isCameraOn;
        std::optional<bool> isFrontCamera;
        std::optional<OrderedMap<bool>> peerCameraOn;
        bool clearCurrent = false;
        bool clearScreenShareLabel = false;
        bool clearFocusedSharer = false;
    };
    VoiceChannelState copyWith(const Changes& c) const;

    bool isJoined() const { return currentChannelId.has_value(); }
    // A new empty set for an unknown server or channel.
    PeerSet getParticipants(const QString& serverId, const QString& channelId) const;
    const PeerAudioState& getPeerAudioState(const QString& peerId) const;
    double getPeerVolume(const QString& peerId) const { return peerVolumes.value(peerId, 1.0); }
    // The own row of a channel, whichever of the identity's or this device's id the core listed.
    std::optional<QString> selfParticipantId(const QString& serverId, const QString& channelId,
                                             const std::optional<QString>& devicePeerId,
                                             const QString& ownPeerId) const;
    bool isCameraActive() const;
    bool isWatchingAnyShare() const { return !watchingScreenShares.isEmpty(); }
    bool showsShareSurface() const { return isScreenSharing || isWatchingAnyShare(); }
    QStringList unwatchedRemoteShares() const;

    bool operator==(const VoiceChannelState&) const = default;
};

}  // namespace tarvex
