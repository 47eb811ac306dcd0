#pragma once
// The media of one joined voice channel: a peer connection to every member it is meant to reach
// (every member in mesh mode, only the neighbours in gossip mode, never more than 15), their
// offers, answers and candidates as channel signals through the core, the microphone with its
// gate, frame encryption under the channel key, the camera, the members' camera renderers, audio
// forwarding between gossip neighbours and the 200 ms speaking poll. It decides nothing about
// membership: the voice channel holder makes one per join and drives it.
//
// Only the lower peer id dials, and only it renegotiates at will: the higher id asks it for a turn
// ("reneg_request") and offers once given one ("reneg_grant"), while the lower one holds its own
// offers, so the two never offer at once (this engine cannot roll an offer back). Should both
// offers cross all the same, the lower id dials the connection anew. A first offer from a new
// member beyond the cap is not answered, and at most 100 remote candidates wait per member.

#include <qcoro/qcorotask.h>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include "app/media/transport/receipt_watch.h"
#include "app/media/transport/route_repair.h"

#include <coroutine>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "binding/media_stream_native.h"
#include "binding/rtc_peer_connection_native.h"
#include "app/media/voice_channels/voice_channel_session.h"
#include "app/media/transport/connection_seal.h"
#include "app/media/calls/local_speaking_detector.h"
#include "tarvex/log_area.h"

namespace tarvex {

class FrameCryptorService;

class VoiceChannelService : public QObject, public VoiceChannelSession {
    Q_OBJECT
  public:
    static constexpr const LogArea& kLog = logs::vc;
    static constexpr int kSpeakingPollMs = 200;
    // A member's connection that failed or closed under us is dialled again (by the lower id)
    // after 1 s, 2 s, 3 s ...; after this many re-dials without a connection it is left down.
    static constexpr int kMaxPathRepairs = route_repair::kMaxAttempts;
    static constexpr int kPathRepairDelayMs = 1000;
    // A connected member whose connection receives nothing for this long is reported unheard
    // (a live member sends its audio 50 times a second, muted or not), again each further while.
    static constexpr int kUnheardAfterMs = 2500;
    static constexpr int kUnheardAgainMs = 5000;
    // A renegotiation turn asked for and not given, or given and not used, lapses after this long:
    // the higher id asks again, the lower one offers what it held back.
    static constexpr int kTurnLapseMs = 10000;

    VoiceChannelService(QVariantMap iceConfiguration, QString selfPeerId, QObject* parent = nullptr);
    ~VoiceChannelService() override;

    QString selfPeerId() const override { return _selfPeerId; }
    void setIceConfiguration(QVariantMap configuration) override {
        _iceConfiguration = std::move(configuration);
    }
    void setAudioSettings(const VoiceAudioSettings& settings) override { _settings = settings; }

    QCoro::Task<void> startAudio(QString serverId, QString channelId) override;
    QCoro::Task<void> onPeerJoinedMyChannel(QString peerId) override;
    QCoro::Task<void> onPeerLeftMyChannel(QString peerId) override;
    QCoro::Task<void> closePeer(QString peerId) override;
    QCoro::Task<void> handleSignal(QString from, QString type, QString payload, QString serverId,
                                   QString channelId) override;
    PeerSet connectedPeerIds() const override;
    QCoro::Task<QStringList> remoteAudioTrackIds() override;
    void setGossip(bool on, PeerSet neighbours) override;

    QCoro::Task<void> setSframeKey(std::int64_t epoch, QByteArray key) override;
    QCoro::Task<void> rebindReceiversFor(QString peerId) override;
    bool hasFrameKey() const override;

    void setMuted(bool gated) override;
    QCoro::Task<void> setDeafened(bool deafened) override;
    QCoro::Task<void> setRemoteVolume(QString peerId, double volume) override;
    QCoro::Task<void> setAudioInputDevice(std::optional<QString> deviceId) override;
    QCoro::Task<void> setAudioOutputDevice(std::optional<QString> deviceId) override;
    QCoro::Task<void> updateMicGain(double gain) override;
    QCoro::Task<void> updateVoiceEnhance(bool on) override;
    QCoro::Task<void> updateVoiceEnhanceStrength(double makeupDb) override;
    QCoro::Task<void> updateVoiceEnhanceDynamic(bool on) override;
    QCoro::Task<void> updateNoiseSuppressAi(bool on) override;
    QCoro::Task<void> updateNoiseSuppressEngine(int engine) override;
    QCoro::Task<void> reconcileNoiseSuppressAi() override;
    // The engine's standard suppression stands in for the AI one.
    bool noiseSuppressionFallback() const { return _webrtcNsFallback; }

    QCoro::Task<bool> startCamera() override;
    QCoro::Task<void> stopCamera() override;
    QCoro::Task<void> setCameraDevice(std::optional<QString> deviceId) override;
    std::optional<QString> cameraDevice() const override { return _settings.cameraDeviceId; }
    bool isFrontCamera() const override { return true; }
    media::RTCVideoRenderer* localCameraRenderer() const override { return _localRenderer.get(); }

    QCoro::Task<void> closeAll() override;

    // Connects to a member (the dialling side); a failure closes that member's connection.
    QCoro::Task<void> connectToPeer(QString peerId);
    media::RTCPeerConnectionNative* pcFor(const QString& peerId) const;
    FrameCryptorService* frameCryptorService() const { return _cryptor.get(); }
    bool gossipMode() const { return _gossipMode; }
    std::size_t queuedCandidates(const QString& peerId) const;

    // Where channel signals go (server, channel, peer, type, payload); the core by default.
    std::function<void(const QString&, const QString&, const QString&, const QString&, const QString&)>
        sendSignal;
    // Where log lines go; the core's log by default.
    std::function<void(const QString& line)> log;
    // Moves the captured microphone track to another device under the same senders; the engine's
    // own switch by default. A failure makes the switch capture the microphone on new senders.
    std::function<QCoro::Task<void>(media::MediaStreamTrackPtr track, std::optional<QString> deviceId)>
        switchMicInPlace;
    // The device the microphone was captured from (none: the default device).
    const std::optional<QString>& capturedMicrophone() const { return _capturedMic; }
    const media::MediaStreamPtr& localAudioStream() const { return _localStream; }

  private:
    struct Leg {
        std::unique_ptr<media::RTCPeerConnectionNative> pc;
        bool remoteDescriptionSet = false;
        // The ICE username fragments of this connection's own description and of the member's: a
        // candidate the member tagged with another fragment belongs to another connection of theirs.
        QString localUfrag;
        QString remoteUfrag;
        // An offer of ours waits for its answer. Kept here, as the engine reports its signalling
        // state a moment after a description is set.
        bool offerOpen = false;
        // Something changed while a negotiation ran: a new offer follows once it ends.
        bool pendingReneg = false;
        // Renegotiation turns. The higher id: a turn asked for, a turn given (its next offer may
        // go). The lower id: a turn given and its offer not yet come (offers of ours wait), a turn
        // asked for while an offer of ours was open (given once it is answered).
        bool turnAsked = false;
        bool turnGiven = false;
        bool holdingForMember = false;
        bool turnOwed = false;
        unsigned turnRound = 0;  // which ask or grant a lapse timer belongs to
        // The member's own audio (the first audio section), what gossip forwards to the others.
        media::MediaStreamTrackPtr ownAudio;
        // Gossip: the member whose audio each sender of this connection forwards, by member.
        std::map<QString, media::RTCRtpSenderPtr> forwards;
        // Gossip: received tracks the member forwards from others, by track id.
        struct Forwarded {
            QString origin;
            media::RTCRtpReceiverNative receiver;
        };
        std::map<QString, Forwarded> forwardedTracks;
        QString audioReceiverId;  // the receiver whose frames the audio cryptor opens
        std::unique_ptr<media::RTCVideoRenderer> renderer;
        media::MediaStreamPtr videoStream;
        bool ownsVideoStream = false;
        // What the connection receives, watched from its connection on; when it was last reported.
        bool watched = false;
        ReceiptWatch receipts;
        qint64 unheardReportedMs = -1;
        bool routeDropped = false;  // heard nothing for route_repair::kQuietMs; repaired once
    };
    // Notes what the member's connection has received and reports it unheard when nothing came.
    void noteReceipts(const QString& peerId, const QList<media::StatsEntry>& stats);

    void writeLog(const QString& line) const;
    void send(const QString& peerId, const QString& type, const QString& payload,
              const QString& serverId = {}, const QString& channelId = {});
    Leg* legOf(const QString& peerId);
    // Closes the member's connection; its waiting candidates stay when `keepCandidates` (a new
    // connection takes its place and they may be for it).
    QCoro::Task<void> closeLeg(QString peerId, bool keepCandidates);
    QCoro::Task<void> logIceRoute(QString peerId, media::RTCPeerConnectionNative* pc);
    QCoro::Task<media::RTCPeerConnectionNative*> createPeerConnection(QString peerId);
    void addLocalAudioTracks(media::RTCPeerConnectionNative& pc);
    QString adjust(const QString& sdp) const;
    QCoro::Task<void> handleSdpOffer(QString peerId, QString payload, QString serverId, QString channelId);
    QCoro::Task<void> handleSdpAnswer(QString peerId, QString payload);
    QCoro::Task<void> handleIce(QString peerId, QString payload);
    QCoro::Task<void> flushPendingCandidates(QString peerId);
    // Offers the connection's current senders, or marks the offer for when the running
    // negotiation ends. Takes the member's negotiation turn.
    QCoro::Task<void> sendRenegotiationOffer(QString peerId, bool iceRestart = false);
    QCoro::Task<void> renegotiateIfPending(QString peerId);
    QCoro::Task<void> handleTurnRequest(QString peerId, QString payload);
    QCoro::Task<void> handleTurnGrant(QString peerId, QString payload);
    // The lower id gives the member its turn: ours wait until its offer is answered.
    QCoro::Task<void> giveTurn(QString peerId);
    void lapseTurnLater(const QString& peerId, bool given);
    // One negotiation step at a time per member: offers, answers and sender changes of a
    // connection never interleave, so a state read at the start of a step still holds at its end.
    // The turn ends with the returned hold; none when the session closed meanwhile.
    struct NegotiationTurn;
    struct TurnWait;
    QCoro::Task<std::unique_ptr<NegotiationTurn>> takeNegotiationTurn(QString peerId);
    void endNegotiationTurn(const QString& peerId);
    QCoro::Task<void> recaptureMic(std::optional<QString> deviceId);
    QCoro::Task<void> syncNoiseSuppressAi();
    QCoro::Task<void> applyVoiceEnhance(QString updated);
    QCoro::Task<void> handleRenegOffer(QString peerId, QString payload, QString serverId, QString channelId);
    QCoro::Task<void> handleRenegAnswer(QString peerId, QString payload);
    void onLocalIceCandidate(const QString& peerId, const media::RTCIceCandidate& candidate);
    void onPeerConnectionState(const QString& peerId, media::RTCPeerConnectionNative* pc,
                               media::RTCPeerConnectionState state);
    void onPeerTrack(const QString& peerId, media::RTCPeerConnectionNative* pc,
                     const media::RTCTrackEvent& event);
    QCoro::Task<void> handleRemoteVideoTrack(QString peerId, media::RTCTrackEvent event);
    // Gossip: every neighbour's own audio goes to each other neighbour on a sender of its own,
    // added or removed as neighbours, connections and tracks come and go. One pass at a time;
    // a request during a pass runs another after it.
    QCoro::Task<void> syncGossipForwards();
    QCoro::Task<void> syncForwardsTo(QString peerId);
    std::map<QString, media::MediaStreamTrackPtr> wantedForwardsTo(const QString& target) const;
    QCoro::Task<void> applyForwardsTo(QString peerId);
    // What this side sends anew, the camera and the forwarded audio: added in its own offer step.
    QCoro::Task<void> addOwnSections(QString peerId);
    QCoro::Task<void> bindForwardCryptors(QString peerId);
    QCoro::Task<void> repairPath(QString peerId);
    // A connection is made, offered or answered only once the channel's key is held: until then
    // the member's dial or offer waits, making nothing. False when the session closed, or the
    // member's connection was closed or a newer dial or offer of the member took its place.
    QCoro::Task<bool> untilKeyed(QString peerId);

    // frame encryption
    // The member's microphone or camera sender sealed; true too when there is none to seal.
    QCoro::Task<bool> enableSframeSender(QString peerId, QString kind);
    QCoro::Task<void> enableSframeReceiver(QString peerId, QString kind);
    QCoro::Task<void> rebindSframeReceiver(QString peerId,
                                           std::optional<media::RTCRtpReceiverNative> receiver);

    // Plays a member's audio at what the user chose: the member's own track (the first audio
    // receiver) at the chosen volume, tracks forwarded through it at unity, all silent while
    // deafened. Tracks that arrive later start there too. A failure's text.
    QCoro::Task<QString> applyPeerVolumes(QString peerId);
    QCoro::Task<void> applyAllPeerVolumes();
    // Gossip: whether this forwarded copy of a member's audio is the one played. A member heard
    // directly, or through a connection earlier in the list, is not played twice; nothing
    // forwarded plays in mesh mode or when it claims to be this user's own voice.
    bool playsForwardedCopy(const QString& peerId, const QString& trackId) const;

    // camera (voice_channel_service_camera.cpp)
    // The camera lock: camera operations run one after another, in the order they were called.
    // The turn ends with the returned hold; none when the service went away meanwhile.
    struct CameraTurn;
    struct CameraWait;
    QCoro::Task<std::unique_ptr<CameraTurn>> takeCameraTurn();
    void endCameraTurn();
    QStringList legPeers() const;
    // Marks the member's connection for an offer that carries the camera as it is now.
    QCoro::Task<void> offerCameraChange(QString peerId);
    // The camera's first video track on the member's connection, its codecs held to VP8.
    QCoro::Task<void> addCameraSender(QString peerId);
    QCoro::Task<void> preferVp8(QString peerId, QString trackId);
    // Takes the camera's senders off the member's connection and stops sealing video for them.
    QCoro::Task<void> removeVideoSenders(QString peerId);

    // speaking
    struct StatsCheck {
        bool local = false;
        bool localReported = false;
        bool remote = false;
        QStringList forwardedSpeakers;  // members heard through this connection's forwarded tracks
    };
    QCoro::Task<StatsCheck> checkStats(QString peerId, bool judgeLocal);
    QCoro::Task<void> pollSpeaking();

    QString _selfPeerId;
    QVariantMap _iceConfiguration;
    VoiceAudioSettings _settings;
    std::optional<QString> _serverId;
    std::optional<QString> _channelId;
    std::vector<std::pair<QString, std::unique_ptr<Leg>>> _legs;  // in insertion order
    // A member's candidates that wait for the remote description they belong to (an untagged one
    // belongs to the next one set).
    struct QueuedCandidate {
        media::RTCIceCandidate candidate;
        QString ufrag;
    };
    std::map<QString, std::vector<QueuedCandidate>> _candidateQueues;
    std::set<QString> _dialling;
    media::MediaStreamPtr _localStream;
    std::optional<QString> _capturedMic;
    bool _muted = false;
    bool _webrtcNsFallback = false;
    bool _deafened = false;
    std::map<QString, double> _peerVolumes;
    std::map<QString, int> _pathRepairs;  // re-dials since the member's path dropped
    bool _gossipMode = false;
    PeerSet _gossipNeighbors;
    bool _syncingForwards = false;
    bool _forwardsDirty = false;
    std::set<QString> _negotiating;  // members whose connection runs a negotiation step
    std::map<QString, std::vector<std::coroutine_handle<>>> _turnWaiters;  // by member
    std::unique_ptr<FrameCryptorService> _cryptor;
    SealWaiters _keyWaiters;
    std::map<QString, unsigned> _keyWaits;  // by member: the dial or offer that waits for the key
    unsigned _keyWaitSerial = 0;
    int _keyIndex = 0;
    media::MediaStreamPtr _cameraStream;
    bool _cameraOn = false;
    std::optional<QString> _currentCameraDevice;  // the device the running camera films with
    quint64 _cameraTickets = 0;                   // camera operations called so far
    quint64 _cameraServing = 0;                   // the one whose turn it is
    std::vector<std::coroutine_handle<>> _cameraWaiters;
    std::unique_ptr<media::RTCVideoRenderer> _localRenderer;
    std::unique_ptr<QTimer> _pollTimer;
    std::map<QString, double> _energyMemory;
    PeerSet _speaking;
    bool _localSpeaking = false;
    LocalSpeakingDetector _detector;
    bool _closed = false;
    // Set while startAudio captures the microphone: an offer that arrives meanwhile waits for it,
    // or its answer would carry no audio of ours.
    bool _capturingMicrophone = false;
    void settleMicrophone();

  signals:
    // The microphone capture of startAudio ended, with a stream or without.
    void microphoneSettled();
};

}  // namespace tarvex
