#pragma once
// The state vocabularies the engine reports for connections and data channels, read from its texts.

#include <QString>

namespace tarvex::media {

enum class RTCSignalingState {
    Stable,
    HaveLocalOffer,
    HaveLocalPrAnswer,
    HaveRemoteOffer,
    HaveRemotePrAnswer,
    Closed
};
enum class RTCPeerConnectionState { New, Connecting, Connected, Closed, Disconnected, Failed };
enum class RTCIceGatheringState { New, Gathering, Complete };
enum class RTCIceConnectionState { New, Checking, Connected, Completed, Failed, Disconnected, Closed, Count };
enum class RTCDataChannelState { Connecting, Open, Closing, Closed };

// Each reader maps an unknown text (or a missing one, given as a null QString) to the fallback of
// its vocabulary: closed, except the gathering state, which falls back to new.
RTCSignalingState signalingStateFromText(const QString& text);
RTCPeerConnectionState peerConnectionStateFromText(const QString& text);
RTCIceGatheringState iceGatheringStateFromText(const QString& text);
RTCIceConnectionState iceConnectionStateFromText(const QString& text);
RTCDataChannelState dataChannelStateFromText(const QString& text);

// The engine's texts, for log lines.
QString toText(RTCSignalingState state);
QString toText(RTCPeerConnectionState state);
QString toText(RTCIceGatheringState state);
QString toText(RTCIceConnectionState state);
QString toText(RTCDataChannelState state);

}  // namespace tarvex::media
