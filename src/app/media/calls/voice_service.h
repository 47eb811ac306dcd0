#pragma once
// The media of one one-to-one call: one peer connection to the other party, the microphone and
// (when video is on) the camera, the renderers, the Opus settings written into the first offer
// and answer, the queue of remote ICE candidates, frame encryption of the call audio, the speaking
// poll and the fixed tear-down order. It decides nothing about the call: the call state holder
// owns one for the life of the process and drives it from the call's signalling. Only the local
// ICE candidates are sent from here, through the core's call signalling.

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "binding/frame_cryptor_impl.h"
#include "binding/media_stream_native.h"
#include "binding/rtc_peer_connection_native.h"
#include "binding/rtp_parameters.h"
#include "app/media/calls/local_speaking_detector.h"
#include "app/media/transport/receipt_watch.h"
#include "app/media/transport/route_repair.h"
#include "tarvex/log_area.h"

class QTimer;

namespace tarvex::media {
class RTCVideoRenderer;
}

namespace tarvex {

class FrameCryptorService;

class VoiceService : public QObject {
    Q_OBJECT
  public:
    static constexpr const LogArea& kLog = logs::voice;
    static constexpr int kSpeakingPollMs = 200;
    static constexpr int kDefaultBitrate = 96000;

    explicit VoiceService(QVariantMap iceConfiguration, QObject* parent = nullptr);
    ~VoiceService() override;

    // Given unchanged to every new connection; the owner replaces it before each use.
    QVariantMap iceConfiguration;
    // Set for a call keyed for frame encryption: its connection then sends and plays no media frame
    // that did not pass an enabled cryptor, also in the moments before the key is bound.
    bool frameEncryptionRequired = false;

    // ---- call set-up and signalling ----
    // Calling side: fresh media, microphone, connection; answers the Opus-adjusted offer.
    QCoro::Task<QString> createOffer(QString peerId, QString callId);
    // Called side: answers the Opus-adjusted answer to the peer's offer.
    QCoro::Task<QString> handleOffer(QString peerId, QString callId, QString sdp);
    // Applies the peer's answer (also a renegotiation answer).
    QCoro::Task<void> handleAnswer(QString sdp);
    // A candidate of the call `callId`. One that comes before the connection or its remote
    // description waits (at most kMaxPendingCandidates) and is added once the description is set,
    // also when it came before this side's offer or answer was made: the other side trickles its
    // candidates while this side still captures the microphone, and a relay-only side offers
    // nothing else, so a candidate dropped then leaves no path.
    // A candidate tagged with the ICE username fragment of another description than the
    // connection's remote one waits for that description.
    QCoro::Task<void> handleIceCandidate(QString callId, QString candidate, std::optional<QString> sdpMid,
                                         std::optional<qint64> sdpMLineIndex, QString ufrag = {});
    static constexpr std::size_t kMaxPendingCandidates = 100;
    // None without a connection. Not Opus-adjusted.
    QCoro::Task<std::optional<QString>> createRenegotiationOffer();
    // None without a connection; fails when no answer can be made (the connection keeps the offer:
    // webrtcbin cannot roll a description back).
    QCoro::Task<std::optional<QString>> handleRenegotiationOffer(QString sdp);
    // Whether an offer of this side waits for its answer: an offer of the peer's now has crossed it.
    bool localOfferOpen() const;
    // Crossed offers: webrtcbin cannot roll a description back, so the yielding side replaces
    // its connection and offers anew with what it sends (microphone, camera), and the other side
    // answers that offer on a new connection of its own. The key is applied again afterwards.
    // The same pair of steps moves the call to another route (webrtcbin cannot restart ICE on a
    // connection): the replaced connection keeps carrying the call's sound both ways, with its
    // cryptors, until its successor connects, and is closed then (or at the call's end).
    QCoro::Task<QString> offerOnFreshConnection(QString callId);
    QCoro::Task<QString> answerOnFreshConnection(QString callId, QString sdp);
    // Encrypts the call audio with the given shared key (always key index 0).
    QCoro::Task<void> setSframeKey(QString peerId, QByteArray key);
    QCoro::Task<void> rebindSframeReceivers();
    // Stops the speaking poll, tears all media down, forgets the peer, unmutes the engine capture.
    QCoro::Task<void> endCall();

    // ---- audio controls (true: a sender changed, the owner renegotiates) ----
    QCoro::Task<bool> setAudioInputDevice(std::optional<QString> deviceId);
    QCoro::Task<void> setAudioOutputDevice(std::optional<QString> deviceId);
    QCoro::Task<bool> updateNoiseSuppressAi(bool on);
    QCoro::Task<void> updateNoiseSuppressEngine(int engine);
    QCoro::Task<bool> reconcileNoiseSuppressAi();
    QCoro::Task<void> updateVoiceEnhance(bool on);
    QCoro::Task<void> updateVoiceEnhanceStrength(double makeupDb);
    QCoro::Task<void> updateVoiceEnhanceDynamic(bool on);
    QCoro::Task<void> updateMicGain(double gain);
    void setMuted(bool muted);
    void startVad();
    void stopVad();
    QCoro::Task<void> setRemoteAudioVolume(double volume);
    QCoro::Task<QStringList> getRemoteAudioTrackIds();

    // ---- video (true: a sender changed, the owner renegotiates) ----
    QCoro::Task<bool> toggleVideo();
    QCoro::Task<bool> setCameraDevice(std::optional<QString> deviceId);
    QCoro::Task<bool> switchCamera();
    media::RTCVideoRenderer* localRenderer() const { return _localRenderer.get(); }
    media::RTCVideoRenderer* remoteRenderer() const { return _remoteRenderer.get(); }

    // ---- preferences and audio settings, kept across calls ----
    std::optional<QString> audioInputDeviceId;
    std::optional<QString> audioOutputDeviceId;
    std::optional<QString> cameraDeviceId;
    double micGain = 1.0;
    bool voiceEnhance = true;
    double voiceEnhanceMakeupDb = 3.6;
    bool voiceEnhanceDynamic = true;
    bool noiseSuppressAi = false;
    int noiseSuppressEngine = 0;  // 0 rnnoise, 1 dfn3
    bool webrtcNsFallback = false;
    int bitrate = kDefaultBitrate;
    bool stereo = false;

    // ---- callbacks installed by the owner ----
    std::function<void(const QString& peerId)> onConnected;
    std::function<void(const QString& peerId)> onDisconnected;
    std::function<void(const QString& peerId)> onRemoteVideoReady;
    std::function<void(bool localSpeaking, bool remoteSpeaking)> onSpeakingChanged;
    std::function<void()> onSframeHealNeeded;
    // The connection heard nothing from the other side for kPathQuietMs: its route is gone.
    // Once per connection.
    std::function<void(const QString& peerId)> onPathDropped;
    static constexpr int kPathQuietMs = route_repair::kQuietMs;
    static constexpr int kPathPollMs = 250;
    static constexpr int kHandOverPollMs = 50;
    // How long a new connection's sound arrives before the connection it replaces is closed.
    static constexpr int kHandOverMs = 250;

    // ---- injection points: the core by default ----
    // Where log lines go (the core's debug log by default).
    std::function<void(const QString& line)> log;
    // Sends one call signal (peer id, signal type, payload); the core's call signalling by default.
    std::function<void(const QString& peerId, const QString& type, const QString& payload)> sendSignal;
    // Monotonic microseconds, for the cryptor-heal spacing.
    std::function<std::int64_t()> clockUs;
    // Moves the captured microphone track to another device under the same sender; the engine's
    // own switch by default. A failure makes the switch fall back to a new sender.
    std::function<QCoro::Task<void>(media::MediaStreamTrackPtr track, std::optional<QString> deviceId)>
        switchMicInPlace;

    // ---- read-outs ----
    media::RTCPeerConnectionNative* peerConnection() const { return _pc.get(); }
    // The replaced connection that still carries the sound while the current one connects.
    media::RTCPeerConnectionNative* retiringConnection() const { return _retiring.pc.get(); }
    const std::optional<QString>& peerId() const { return _peerId; }
    bool muted() const { return _muted; }
    bool videoOn() const { return _videoOn; }
    bool frontCamera() const { return _frontCamera; }
    const media::MediaStreamPtr& localAudioStream() const { return _localStream; }
    const media::MediaStreamPtr& cameraStream() const { return _cameraStream; }
    const std::optional<QString>& capturedMicrophone() const { return _capturedMic; }
    FrameCryptorService* frameCryptor() const { return _cryptor.get(); }
    std::size_t pendingCandidateCount() const { return _pendingCandidates.size(); }
    bool remoteDescriptionSet() const { return _remoteDescriptionSet; }
    bool speakingPollRunning() const { return _vadTimer != nullptr; }

    // ---- pure helpers ----
    // The first offer's and answer's Opus format line: minptime, in-band FEC, bitrate, stereo.
    static QString mungeOpusParams(const QString& sdp, int bitrate, bool stereo,
                                   const std::function<void(const QString&)>& log = {});
    static std::optional<QString> findOpusPayloadType(const QString& sdp);
    static QStringList sdpDumpLines(const QString& label, const QString& sdp);
    static QVariantMap microphoneConstraints(const std::optional<QString>& deviceId, bool noiseSuppressAi,
                                             bool webrtcNsFallback);
    static QVariantMap cameraConstraints(const std::optional<QString>& deviceId, bool frontCamera);
    // Hands the engine the AI noise suppression switch and engine, then reads whether the
    // engine's standard suppression must stand in (false when the switch is off). Writes its
    // status and failure lines through `log` (without a tag); none when the engine failed.
    static QCoro::Task<std::optional<bool>> syncNoiseSuppressAi(bool on, int engine,
                                                                std::function<void(const QString&)> log);
    // True when a status of the AI noise suppression says it cannot run (false for none).
    static bool fallbackFor(const QVariantMap& noiseSuppressStatus);
    static QString mapText(const QVariantMap& map);
    // VP8, then its retransmission and redundancy companions, in the engine's order.
    static QList<media::RTCRtpCodecCapability> cameraCodecPreference(
        const QList<media::RTCRtpCodecCapability>& capabilities);
    // Speech in one statistics entry: its audio level, else a rise of its total energy.
    // "host", "srflx", "relay" or "unknown".
    static QString candidateClass(const QString& candidate);
    static bool detectSpeech(const QVariantMap& values, const QString& memoryKey,
                             std::map<QString, double>& energyMemory);

  private:
    QCoro::Task<void> initPeerConnection(QString peerId, QString callId);
    void logIceServerConfig();
    void addLocalAudioTracks();
    QCoro::Task<void> captureLocalAudio();
    QCoro::Task<void> syncNoiseSuppressAiEngine();
    QCoro::Task<void> flushPendingCandidates();
    // A new connection in place of the current one, with this side's tracks and without cryptors.
    QCoro::Task<void> replaceConnection(QString callId);
    // Closes the replaced connection and its cryptors, if any.
    QCoro::Task<void> closeRetiringLeg();
    void startPathWatch();
    void handOverOnceHeard(const QList<media::StatsEntry>& stats);
    void stopPathWatch();
    QCoro::Task<void> checkPath();
    // Forgets the waiting candidates unless they belong to `callId`.
    void keepPendingCandidatesOf(const QString& callId);
    void sendLocalIceCandidate(const QString& peerId, const QString& callId,
                               const media::RTCIceCandidate& candidate);
    void onConnectionStateChanged(media::RTCPeerConnectionNative* pc, const QString& peerId,
                                  media::RTCPeerConnectionState state);
    QCoro::Task<void> logIceRoute(QString peerId);
    void onRemoteTrack(const QString& peerId, const media::RTCTrackEvent& event);
    QCoro::Task<void> rebindSframeAudioReceiver(std::optional<media::RTCRtpReceiverNative> receiver);
    // The camera's frames are sealed with the call key as its audio is; nothing without a key.
    QCoro::Task<void> enableSframeVideoSender();
    QCoro::Task<void> rebindSframeVideoReceiver(std::optional<media::RTCRtpReceiverNative> receiver);
    void onCryptorState(const QString& kind, bool isReceiver, media::CryptorState state);
    QCoro::Task<void> teardownMedia();
    static QCoro::Task<void> stopTracksAndDispose(media::MediaStreamPtr stream);
    QCoro::Task<void> disposeRenderer(std::unique_ptr<media::RTCVideoRenderer> renderer);

    // audio controls
    QCoro::Task<bool> recaptureMic(std::optional<QString> deviceId);
    QCoro::Task<media::MediaStreamPtr> captureSwitchMicStream(std::optional<QString> deviceId);
    QCoro::Task<void> rebindSframeSenderTo(media::MediaStreamTrackPtr track);
    QCoro::Task<void> applyProcessingSettings();
    QCoro::Task<void> pollSpeaking();
    void logVadStatsOnce(const QList<media::StatsEntry>& stats);

    // video
    QCoro::Task<bool> enableVideoDesktop();
    QCoro::Task<void> disableVideoDesktop();
    QCoro::Task<void> constrainCameraCodecs(QString trackId);
    QCoro::Task<void> initLocalRenderer();
    QCoro::Task<bool> switchCameraDeviceLocked(std::optional<QString> deviceId);
    QCoro::Task<void> handleRemoteVideoTrack(QString peerId, media::RTCTrackEvent event);
    void scheduleRemoteVideoCheck();
    QCoro::Task<void> checkRemoteVideoTrack();
    QCoro::Task<bool> adoptOrphanRemoteVideoReceiver(media::RTCRtpReceiverNative receiver);
    void scheduleVideoStatsProbes(const QString& label);
    QCoro::Task<void> probeVideoStats(QString label);
    QCoro::Task<std::unique_ptr<media::RTCVideoRenderer>> boundRenderer(media::MediaStreamPtr stream);

    void writeLog(const QString& line) const;
    void voice(const QString& line) const;  // one line under the call media's tag
    void dumpSdp(const QString& label, const QString& sdp) const;
    std::int64_t nowUs() const;

    struct CameraLock;

    std::unique_ptr<media::RTCPeerConnectionNative> _pc;
    struct RetiringLeg {
        std::unique_ptr<media::RTCPeerConnectionNative> pc;
        std::unique_ptr<FrameCryptorService> cryptor;
    };
    RetiringLeg _retiring;
    std::unique_ptr<QTimer> _pathTimer;
    ReceiptWatch _receipts;
    bool _pathDropReported = false;
    bool _pathReading = false;
    qint64 _newLegHeardMs = -1;
    media::MediaStreamPtr _localStream;
    std::optional<QString> _peerId;
    // The receiver of the newest remote audio track: a heal re-binds to it, as a receiver whose
    // media has not arrived may report the audio kind before it is known (a video section).
    std::optional<media::RTCRtpReceiverNative> _audioReceiver;
    bool _muted = false;
    std::vector<std::pair<media::RTCIceCandidate, QString>> _pendingCandidates;  // with their fragment
    // An offer of this side waits for its answer. Kept here: the engine reports its signalling
    // state a moment after a description is set.
    bool _offerOpen = false;
    QString _localUfrag;     // of this connection's own description
    QString _remoteUfrag;    // of the peer's description set on it
    QString _pendingCallId;  // the call the waiting candidates belong to
    bool _remoteDescriptionSet = false;
    media::MediaStreamPtr _cameraStream;
    bool _videoOn = false;
    bool _frontCamera = true;
    std::shared_ptr<CameraLock> _cameraLock;
    std::unique_ptr<media::RTCVideoRenderer> _localRenderer;
    std::unique_ptr<media::RTCVideoRenderer> _remoteRenderer;
    media::MediaStreamPtr _remoteVideoStream;
    bool _remoteStreamSynthetic = false;
    std::unique_ptr<FrameCryptorService> _cryptor;
    std::unique_ptr<QTimer> _vadTimer;
    std::map<QString, double> _energyMemory;
    bool _lastLocalSpeaking = false;
    bool _lastRemoteSpeaking = false;
    std::optional<QString> _capturedMic;
    std::optional<QString> _capturedCamera;
    bool _vadStatsLogged = false;
    LocalSpeakingDetector _detector;
    std::optional<std::int64_t> _lastHealUs;
    bool _cryptorReady = false;
    QElapsedTimer _clock;
};

}  // namespace tarvex
