#pragma once
// One screen-share leg over its own peer connection: the sharer's stream shaped for one viewer
// (resolution cap, bitrate ladder, optional two simulcast layers, codec order, content hint,
// degradation preference) or the viewer's answer with a renderer of the received video. While the
// leg is connected it re-applies the cap, logs what the encoder produces and watches the selected
// candidate pair, so that a dead leg is reported before the engine gives up on it.

#include <qcoro/qcorotask.h>
#include <QDateTime>
#include <QObject>
#include <QTimer>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "binding/rtc_peer_connection_native.h"
#include "binding/rtp_parameters.h"
#include "app/services/report_sink.h"
#include "app/media/transport/receipt_watch.h"
#include "app/media/screen_share/screen_share_leg.h"
#include "tarvex/log_area.h"

namespace tarvex {

class ScreenAudioCapturer;

class ScreenShareService : public QObject, public ScreenShareLeg {
    Q_OBJECT
  public:
    static constexpr const LogArea& kLog = logs::screen;

    explicit ScreenShareService(QVariantMap iceConfiguration, bool forwarderLeg = false,
                                QObject* parent = nullptr);
    ~ScreenShareService() override;

    QCoro::Task<QString> createOfferFromStream(media::MediaStreamPtr stream, int width, int height,
                                               int frameRate, ScreenContentProfile profile,
                                               bool simulcast = false) override;
    QCoro::Task<QString> handleOffer(QString offer) override;
    QCoro::Task<void> handleAnswer(QString answer) override;
    QCoro::Task<void> handleIceCandidate(QString candidate, std::optional<QString> sdpMid,
                                         std::optional<qint64> sdpMLineIndex) override;
    QCoro::Task<bool> updateResolutionCap(int width, int height) override;
    QCoro::Task<bool> startScreenAudioCapture(qint64 excludePid, std::function<void(QByteArrayView)> onPacket,
                                              qint64 windowPid, qint64 windowHandle) override;
    QCoro::Task<void> close() override;
    // The local description once candidates are in it (at most 10 s); none without a connection.
    QCoro::Task<std::optional<QString>> gatheredLocalSdp() override;

    media::RTCPeerConnectionNative* connection() const override { return _pc.get(); }
    media::RTCVideoRenderer* remoteRenderer() const override { return _remoteRenderer.get(); }
    media::RTCVideoRenderer* localRenderer() const { return _localRenderer.get(); }
    bool capturingAudio() const override;
    std::size_t pendingCandidateCount() const { return _pendingCandidates.size(); }

    // ---- pure shaping rules ----
    // One send encoding for a target size and rate against a capture size.
    static media::RTCRtpEncoding shapedEncoding(media::RTCRtpEncoding encoding, QSize capture, QSize target,
                                                int frameRate, const ReportSink& log = {});
    // The engine's codecs in the order this share prefers.
    static QList<media::RTCRtpCodecCapability> codecOrder(const QList<media::RTCRtpCodecCapability>& codecs,
                                                          ScreenContentProfile profile, bool simulcast);

    // A leg whose transport receives nothing for this long is down (`onLegDown`): one that
    // receives the picture hears many packets a second, one that sends it hears its receiver's
    // reports, at least one a second on average. Looked at every `kLivenessPollMs`.
    static constexpr int kDeadReceivingLegMs = 600;
    static constexpr int kDeadSendingLegMs = 2500;
    static constexpr int kLivenessPollMs = 200;

    QVariantMap iceConfiguration;
    const bool forwarderLeg;
    ReportSink log = &sendToCoreLog;

  private:
    void setupCallbacks(media::RTCPeerConnectionNative* pc);
    void onConnectionState(media::RTCPeerConnectionNative* pc, media::RTCPeerConnectionState state);
    QCoro::Task<void> flushPendingCandidates();
    QCoro::Task<bool> applyResolutionCap(int width, int height, int frameRate, std::optional<QSize> capture);
    QCoro::Task<bool> reapplyResolutionCap(media::RTCPeerConnectionNative* pc);
    QCoro::Task<void> logEncodedResolution(media::RTCPeerConnectionNative* pc);
    QCoro::Task<void> logIceRoute();
    QCoro::Task<void> handleRemoteVideoTrack(media::RTCTrackEvent event);
    void scheduleCapEnforcement(media::RTCPeerConnectionNative* pc);
    void startLivenessWatchdog(media::RTCPeerConnectionNative* pc);
    void stopLivenessWatchdog();
    // Whether the leg's transport has received nothing for longer than its role allows.
    QCoro::Task<bool> legLooksDead(media::RTCPeerConnectionNative* pc);
    QSize captureSizeOf(const media::MediaStreamTrackPtr& track) const;
    void say(const QString& text) const;

    std::unique_ptr<media::RTCPeerConnectionNative> _pc;
    media::MediaStreamPtr _localStream;
    bool _ownsLocalStream = true;
    bool _remoteStreamSynthetic = false;
    std::unique_ptr<media::RTCVideoRenderer> _localRenderer;
    std::unique_ptr<media::RTCVideoRenderer> _remoteRenderer;
    media::MediaStreamPtr _remoteStream;
    std::vector<media::RTCIceCandidate> _pendingCandidates;
    bool _remoteDescriptionSet = false;
    ScreenContentProfile _profile = ScreenContentProfile::motion;
    std::optional<int> _capWidth, _capHeight, _capFps;
    bool _simulcast = false;
    std::unique_ptr<ScreenAudioCapturer> _audioCapturer;
    std::unique_ptr<QTimer> _livenessTimer;
    ReceiptWatch _receipts;
    bool _receivesPicture = false;  // answered an offer: this side watches
    bool _livenessCheckInFlight = false;
    bool _livenessAnnounced = false;
};

// A connection's local description once its candidates are in it (at most 10 s); none when
// `alive` says the connection went meanwhile.
QCoro::Task<std::optional<QString>> gatheredLocalDescription(media::RTCPeerConnectionNative* pc,
                                                             std::function<bool()> alive);

}  // namespace tarvex
