#pragma once
// The application's handle on one engine peer connection: the W3C operations forwarded to the
// engine, and the connection's events turned into cached states, callbacks and remote streams.

#include "binding/media_stream_native.h"
#include "binding/rtc_data_channel_native.h"
#include "binding/rtc_rtp_receiver_native.h"
#include "binding/rtc_rtp_sender_native.h"
#include "binding/rtc_rtp_transceiver_native.h"
#include "binding/rtc_states.h"
#include "tarvex/media/engine_channels.h"

#include <qcoro/qcorotask.h>
#include <QList>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

namespace tarvex::media {

struct RTCSessionDescription {
    QString sdp;
    QString type;  // "offer" or "answer"
    QVariantMap toMap() const;
    bool operator==(const RTCSessionDescription&) const = default;
};

struct RTCIceCandidate {
    QString candidate;
    std::optional<QString> sdpMid;
    std::optional<qint64> sdpMLineIndex;
    QVariantMap toMap() const;
    static RTCIceCandidate fromMap(const QVariantMap& map);
    bool operator==(const RTCIceCandidate&) const = default;
};

struct RTCTrackEvent {
    RTCRtpReceiverNative receiver;
    QList<MediaStreamPtr> streams;
    MediaStreamTrackPtr track;
};

struct StatsEntry {
    QString id;
    QString type;
    double timestamp = 0;
    QVariantMap values;
};

struct RTCRtpTransceiverInit {
    QList<MediaStreamPtr> streams;
    QList<RTCRtpEncoding> sendEncodings;
};

struct RTCDataChannelInit {
    bool ordered = true;
    qint64 maxPacketLifeTime = 0;  // sent only when greater than 0
    qint64 maxRetransmits = 0;     // sent only when greater than 0
    QString protocol = QStringLiteral("sctp");
    bool negotiated = false;
    qint64 id = 0;
    QVariantMap toMap() const;
};

class RTCPeerConnectionNative : public QObject {
  public:
    // Subscribes at once to the connection's events; events before a callback is set only update
    // the cached states.
    explicit RTCPeerConnectionNative(QString peerConnectionId);

    static QString eventChannelName(const QString& peerConnectionId);
    static QVariantMap defaultSdpConstraints();

    const QString& peerConnectionId() const { return _peerConnectionId; }
    std::optional<RTCSignalingState> signalingState() const { return _signalingState; }
    std::optional<RTCIceGatheringState> iceGatheringState() const { return _iceGatheringState; }
    std::optional<RTCIceConnectionState> iceConnectionState() const { return _iceConnectionState; }
    std::optional<RTCPeerConnectionState> connectionState() const { return _connectionState; }
    // Local media is attached with addTrack and addTransceiver, so this list stays empty.
    const QList<MediaStreamPtr>& localStreams() const { return _localStreams; }
    const QList<MediaStreamPtr>& remoteStreams() const { return _remoteStreams; }

    QCoro::Task<RTCSessionDescription> createOffer();
    QCoro::Task<RTCSessionDescription> createAnswer();
    QCoro::Task<void> setLocalDescription(RTCSessionDescription description);
    QCoro::Task<void> setRemoteDescription(RTCSessionDescription description);
    QCoro::Task<std::optional<RTCSessionDescription>> getLocalDescription();
    QCoro::Task<void> addCandidate(RTCIceCandidate candidate);
    QCoro::Task<void> restartIce();
    // A remote track of another connection is sent on: video as it came; audio decoded and encoded
    // anew unless `forwardEncoded`.
    QCoro::Task<RTCRtpSenderPtr> addTrack(MediaStreamTrackPtr track, MediaStreamPtr stream,
                                          bool forwardEncoded = false);
    // When the engine answers true the sender's track is cleared.
    QCoro::Task<bool> removeTrack(RTCRtpSenderPtr sender);
    QCoro::Task<RTCRtpTransceiverNative> addTransceiver(MediaStreamTrackPtr track,
                                                        RTCRtpTransceiverInit init);
    QCoro::Task<QList<RTCRtpSenderPtr>> getSenders();
    QCoro::Task<QList<RTCRtpReceiverNative>> getReceivers();
    QCoro::Task<QList<RTCRtpTransceiverNative>> getTransceivers();
    // The whole connection's statistics; an answer of null is an empty list.
    QCoro::Task<QList<StatsEntry>> getStats();
    QCoro::Task<std::unique_ptr<RTCDataChannelNative>> createDataChannel(QString label,
                                                                         RTCDataChannelInit init);
    // The events keep coming after close, so the final states still arrive.
    QCoro::Task<void> close();
    // Stops the events first; no callback fires afterwards.
    QCoro::Task<void> dispose();

    std::function<void(RTCPeerConnectionState)> onConnectionState;
    std::function<void(RTCIceGatheringState)> onIceGatheringState;
    std::function<void(RTCIceConnectionState)> onIceConnectionState;
    std::function<void(const RTCIceCandidate&)> onCandidate;
    // The handler takes the channel over; without a handler the channel is dropped.
    std::function<void(std::unique_ptr<RTCDataChannelNative>)> onDataChannel;
    std::function<void(const RTCTrackEvent&)> onTrack;

  private:
    QCoro::Task<QVariant> call(QString label, QString method, QVariantMap arguments = {});
    void handleEvent(const QVariantMap& event);
    MediaStreamPtr remoteStream(const QString& streamId) const;

    QString _peerConnectionId;
    std::optional<RTCSignalingState> _signalingState;
    std::optional<RTCIceGatheringState> _iceGatheringState;
    std::optional<RTCIceConnectionState> _iceConnectionState;
    std::optional<RTCPeerConnectionState> _connectionState;
    QList<MediaStreamPtr> _localStreams;
    QList<MediaStreamPtr> _remoteStreams;
    EventSubscription _events;
};

}  // namespace tarvex::media
