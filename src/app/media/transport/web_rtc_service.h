#pragma once
// The peer data-channel transport: up to two connections per peer through the media engine (the
// general lane "tarvex-data" and the relay-free share lane "tarvex-share"), their signalling
// relayed by the core, their keep-alive and idle timers, and the payloads they carry: files,
// shards and share chunks streamed from disk in frames of at most 65536 bytes, screen-audio
// packets and gossip operations. Every change is reported to the core.
//
// Each frame is read once by the strict frame reader and handled only when it arrived on the
// connection that is current for its peer and lane; a transfer belongs to the peer that started
// it.

#include <qcoro/qcorotask.h>
#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "app/media/transport/data_channel_frame.h"
#include "app/media/transport/incoming_transfers.h"
#include "tarvex/log_area.h"

namespace tarvex::media {
class RTCPeerConnectionNative;
class RTCDataChannelNative;
}  // namespace tarvex::media

namespace tarvex {

struct WebRtcTimings {
    int connectTimeoutMs = 10000;
    int idleTimeoutMs = 90000;
    int pingIntervalMs = 30000;
    int bufferPollMs = 5;
};

class WebRtcService : public QObject {
    Q_OBJECT
  public:
    static constexpr std::int64_t kBufferHighWater = 262144;
    static constexpr std::size_t kMaxPendingCandidates = 64;   // per connection id
    static constexpr std::size_t kMaxPendingConnections = 32;  // connection ids with queued candidates
    static constexpr int kScreenAudioRefreshEvery = 12;
    static constexpr const LogArea& kLog = logs::dc;
    static inline const QString kGeneralLabel = QStringLiteral("tarvex-data");
    static inline const QString kShareLabel = QStringLiteral("tarvex-share");

    using IdentityResolver = std::function<QString(const QString& peerId)>;

    WebRtcService(QVariantMap iceConfiguration, QString selfPeerId, QString relayDomain,
                  IdentityResolver resolveIdentity, std::function<QString()> filesFolder,
                  WebRtcTimings timings = {}, IncomingTransferLimits limits = {}, QObject* parent = nullptr);
    ~WebRtcService() override;

    // The general lane's configuration for the next dial (the owner refreshes it on every read).
    void setIceConfiguration(QVariantMap configuration) { _iceConfiguration = std::move(configuration); }
    const QVariantMap& iceConfiguration() const { return _iceConfiguration; }
    const QString& selfPeerId() const { return _selfPeerId; }

    QCoro::Task<void> connectToPeer(QString peerId);
    QCoro::Task<void> connectShareToPeer(QString peerId, QVariantMap iceConfiguration);
    void noteShareIceConfig(const QString& peerId, QVariantMap iceConfiguration);
    bool hasPeerChannel(const QString& peerId) const;
    bool hasShareChannel(const QString& peerId) const;
    QCoro::Task<void> disconnectPeer(QString peerId);
    QCoro::Task<void> disconnectSharePeer(QString peerId);
    QCoro::Task<void> handleSignal(QString peerId, QString signalType, QString payload, QString connectionId);

    // Streams the file in frames; reports completion or failure to the core. Only a failed
    // failure report reaches the caller.
    QCoro::Task<void> sendFile(QString peerId, QString transferId, QString filePath, std::uint64_t totalSize,
                               QString kind, std::uint16_t shardIndex, std::uint32_t chunkIndex = 0);
    QCoro::Task<void> sendBroadcast(QString peerId, QString broadcastId, QString filePath,
                                    std::uint64_t totalSize, QString kind, std::uint16_t shardIndex);
    // True when the frame was handed to the general channel stored under exactly this peer id.
    bool sendGossipOp(const QString& peerId, const QByteArray& operation);
    // Sends or drops one packet on the general channel of the peer's identity; never waits.
    void sendScreenAudio(const QString& peerId, const QByteArray& packet);

    // Closes every connection and deletes unfinished incoming files; the service stays usable.
    QCoro::Task<void> dispose();

    std::function<void(const QString& transferId, std::uint64_t received, std::uint64_t total)>
        onTransferProgress;
    std::function<void(const QString& transferId)> onSendComplete;
    std::function<void(const QString& transferId, const QString& path, const QString& peerId,
                       const QString& kind, std::uint16_t shardIndex)>
        onReceiveComplete;
    std::function<void(const QString& peerId, const QByteArray& packet)> onScreenAudioPacket;
    std::function<void(const QString& peerId)> onShareConnectFailed;
    // A lane's channel opened, or its connection ended (closed here or there, failed, timed out).
    std::function<void(const QString& peerId, DataLane lane)> onLaneOpened;
    std::function<void(const QString& peerId, DataLane lane)> onLaneClosed;
    // Where log lines go; the core's log by default.
    std::function<void(const QString& line)> log;

    // Read-outs for the owner's status and for tests.
    std::optional<QString> connectionIdOf(const QString& peerId, DataLane lane) const;
    bool isDialling(const QString& peerId, DataLane lane) const;
    // The lane's connections dialled or answered whose channel is not open yet.
    std::size_t lanesOpening(DataLane lane) const;
    std::size_t pendingCandidateCount(const QString& connectionId) const;
    std::size_t pendingConnectionCount() const { return _pendingIce.size(); }
    std::size_t incomingTransferCount() const { return _incoming.size(); }
    std::uint64_t screenAudioSent() const { return _screenAudioSent; }
    std::uint64_t screenAudioDropped() const { return _screenAudioDropped; }
    std::optional<std::int64_t> cachedBufferLevel(const QString& peerId) const;

  private:
    struct PeerConn;
    struct Lane {
        std::vector<std::shared_ptr<PeerConn>> conns;  // in insertion order, one per peer id
        std::set<QString> dialling;
        std::set<QString> locallyClosed;
    };
    struct Candidate {
        QString candidate;
        std::optional<QString> sdpMid;
        std::optional<qint64> sdpMLineIndex;
    };
    struct PendingIce {
        QString connectionId;
        QString peerId;
        std::vector<Candidate> candidates;
    };

    Lane& lane(DataLane which) { return _lanes[which == DataLane::share ? 1 : 0]; }
    const Lane& lane(DataLane which) const { return _lanes[which == DataLane::share ? 1 : 0]; }
    std::shared_ptr<PeerConn> connOf(DataLane which, const QString& peerId) const;
    std::shared_ptr<PeerConn> connByConnId(DataLane which, const QString& connectionId,
                                           const QString& signallingPeer) const;
    std::shared_ptr<PeerConn> openConnForIdentity(const QString& peerId, DataLane which) const;
    void storeConn(DataLane which, std::shared_ptr<PeerConn> conn);
    std::shared_ptr<PeerConn> takeConn(DataLane which, const QString& peerId);
    bool isCurrent(DataLane which, const std::shared_ptr<PeerConn>& conn) const;
    static bool channelOpen(const PeerConn& conn);

    QCoro::Task<void> dial(QString peerId, DataLane which, QVariantMap iceConfiguration);
    QCoro::Task<void> handleOffer(QString peerId, QString sdp, QString connectionId, DataLane which);
    QCoro::Task<bool> answerOffer(std::shared_ptr<PeerConn> conn, QString offerSdp, DataLane which);
    static QCoro::Task<void> ignoreSignal();
    QCoro::Task<void> handleAnswer(QString peerId, QString sdp, QString connectionId, DataLane which);
    QCoro::Task<void> handleIce(QString peerId, QString payload, QString connectionId, DataLane which);
    QCoro::Task<void> flushPendingIce(QString connectionId, QString peerId, DataLane which);
    void queueCandidate(const QString& connectionId, const QString& peerId, Candidate candidate);
    void wireConnection(const std::shared_ptr<PeerConn>& conn, DataLane which);
    void setupDataChannel(const std::shared_ptr<PeerConn>& conn, DataLane which);
    void onLocalCandidate(const std::shared_ptr<PeerConn>& conn, DataLane which, const Candidate& candidate);
    void onConnectionState(const std::shared_ptr<PeerConn>& conn, DataLane which, const QString& state,
                           bool failed);
    void onChannelOpen(const std::shared_ptr<PeerConn>& conn, DataLane which);
    QCoro::Task<void> onChannelClosed(std::shared_ptr<PeerConn> conn, DataLane which);
    void onMessage(const std::shared_ptr<PeerConn>& conn, DataLane which, const QByteArray& message);
    void onStartFrame(const QString& peerId, DataLane which, const StartFrame& frame);
    void onContinuation(const QString& peerId, DataLane which, const ContinuationFrame& frame);
    void applyStep(const TransferStep& step);
    void armIdleTimer(const std::shared_ptr<PeerConn>& conn, DataLane which);
    void startConnectTimeout(const std::shared_ptr<PeerConn>& conn, DataLane which);
    QCoro::Task<void> cleanupConnection(QString peerId, DataLane which);
    void failLaneTransfers(const QString& peerId, DataLane which);
    static QCoro::Task<void> closeConn(std::shared_ptr<PeerConn> conn);
    void notifyDisconnected(const QString& peerId, DataLane which);
    QCoro::Task<void> reportTransferFailed(QString transferId, QString peerId, DataLane which,
                                           QString reason);
    void sendFrame(const std::shared_ptr<PeerConn>& conn, QByteArray frame, QString what);
    QVariantMap shareConfigFor(const QString& peerId) const;
    QString stripRelayCandidates(const QString& sdp, DataLane which);
    bool isPolite(const QString& peerId) const;
    void refreshScreenAudioBuffer(const std::shared_ptr<PeerConn>& conn);
    void writeLog(const QString& line) const;

    QVariantMap _iceConfiguration;
    QString _selfPeerId;
    QString _relayDomain;
    IdentityResolver _resolveIdentity;
    WebRtcTimings _timings;
    Lane _lanes[2];
    // Remote candidates that came before their connection, by connection id, oldest id first.
    std::vector<PendingIce> _pendingIce;
    std::map<QString, QVariantMap> _shareIceConfigs;
    std::map<QString, std::int64_t> _pingSentUs;
    IncomingTransfers _incoming;
    QElapsedTimer _clock;

    std::uint64_t _screenAudioSent = 0;
    std::uint64_t _screenAudioDropped = 0;
    std::uint64_t _screenAudioNoReceiver = 0;
    std::uint64_t _screenAudioCalls = 0;
    std::map<QString, std::int64_t> _screenAudioBuffered;
    std::set<QString> _screenAudioQueries;
};

}  // namespace tarvex
