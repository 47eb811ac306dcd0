#pragma once
// Screen sharing inside the one-to-one call: the own share (announced at once, sent only after
// the peer asks to watch, capped to the peer's display), watching the peer's share, the share's
// sound over the peer data channel between two `audio_sidecar` children, and the tear-down. It
// lives inside `CallNotifier`, whose record carries the share flags and labels; every screen
// signal has already been checked to come from the call's peer and is dropped unless it also
// carries the call's id.

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QObject>
#include <QSize>
#include <QStringList>
#include <QTimer>
#include <QVariantMap>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "binding/media_stream_native.h"
#include "call_share_signals.h"
#include "app/media/screen_share/screen_share_leg.h"
#include "app/media/screen_share/screen_share_quality.h"

namespace tarvex::media {
class RTCPeerConnectionNative;
class RTCVideoRenderer;
}  // namespace tarvex::media

namespace tarvex {

class CallNotifier;
class ScreenAudioReceiver;

// What the picker hands to a share start.
struct ScreenShareSelection {
    QString sourceId;
    qint64 width = 0;
    qint64 height = 0;
    qint64 fps = 0;
    bool shareAudio = false;
    qint64 pid = 0;
    ScreenContentProfile profile = ScreenContentProfile::motion;
    qint64 windowHwnd = 0;
    bool operator==(const ScreenShareSelection&) const = default;
};

class CallScreenShare : public QObject {
    Q_OBJECT
  public:
    static constexpr int kWatchTimeoutMs = 20000;
    static constexpr int kTrackPollMs = 2000;
    static constexpr std::size_t kMaxEarlyCandidates = 100;

    explicit CallScreenShare(CallNotifier& call);
    ~CallScreenShare() override;

    QCoro::Task<void> startScreenShare(ScreenShareSelection selection);
    QCoro::Task<void> stopScreenShare();
    QCoro::Task<void> watchRemoteScreenShare();
    QCoro::Task<void> stopWatchingRemoteScreenShare();

    // The peer's share and the own preview; none until they exist.
    media::RTCVideoRenderer* screenShareRenderer() const;
    media::RTCVideoRenderer* localScreenShareRenderer() const { return _localScreenRenderer.get(); }

    // A screen signal; dropped unless it comes from the call's peer and names the call, and
    // refused (thrown) when its payload is not the signal's record.
    QCoro::Task<void> handleSignal(QString sender, QString type, QString payload);
    // A screen-audio packet from the data channel; `sender` is the identity it came from.
    void handleScreenAudioPacket(const QString& sender, const QByteArray& packet);
    // The call's clean-up: everything of the share ends, the sound receiver too.
    QCoro::Task<void> teardown();

    bool hasSendLeg() const { return _shareSendLeg != nullptr; }
    bool hasViewLeg() const { return _shareViewLeg != nullptr; }
    bool peerWantsShare() const { return _peerWantsShare; }
    QSize viewerSize() const { return QSize(_viewerWidth, _viewerHeight); }
    bool hasAudioReceiver() const { return _shareAudioReceiver != nullptr; }
    QSize effectiveCap() const;

    // ---- seams the application fills (tests give fakes) ----
    std::function<QVariantMap()> iceConfiguration = [] { return QVariantMap(); };
    std::function<std::unique_ptr<ScreenShareLeg>(QVariantMap ice)> makeLeg;
    // Captures the source at the size and rate asked for.
    std::function<QCoro::Task<media::MediaStreamPtr>(QString sourceId, int width, int height, int fps)>
        capture;
    std::function<QCoro::Task<std::unique_ptr<media::RTCVideoRenderer>>(media::MediaStreamPtr)> makePreview;
    std::function<QCoro::Task<void>(media::MediaStreamPtr)> releaseStream;
    std::function<QSize()> largestDisplay = [] { return QSize(); };
    std::function<bool(const QString& peerId)> hasPeerChannel = [](const QString&) { return false; };
    std::function<QCoro::Task<void>(QString peerId)> connectToPeer;
    std::function<void(const QString& peerId, const QByteArray& packet)> sendScreenAudio =
        [](const QString&, const QByteArray&) {};
    std::function<QCoro::Task<QStringList>()> remoteAudioTrackIds;
    std::function<QCoro::Task<qint64>(QStringList trackIds)> voiceRedirectStart;
    std::function<QCoro::Task<void>()> voiceRedirectStop;
    std::function<QCoro::Task<void>(media::RTCPeerConnectionNative* pc, QString peerId, bool sender)>
        enableFrameEncryption;
    std::function<std::optional<QString>()> audioOutputDevice = [] { return std::optional<QString>(); };
    std::function<std::unique_ptr<ScreenAudioReceiver>()> makeReceiver;
    std::function<void(bool started)> streamSound = [](bool) {};
    std::function<bool()> deafened = [] { return false; };
    int watchTimeoutMs = kWatchTimeoutMs;

  private:
    void send(const QString& type, const QString& payload);
    void log(const QString& line) const;
    void startTrackPoller();
    QVariantMap legConfiguration() const;
    QCoro::Task<void> sendScreenOffer();
    QCoro::Task<void> startShareSound();
    QCoro::Task<void> disarmVoiceRedirect();
    QCoro::Task<void> closeLeg(std::unique_ptr<ScreenShareLeg> leg);
    QCoro::Task<void> teardownCapture();
    bool forCall(const QString& callId) const;

    QCoro::Task<void> handleScreenState(QString sender, ScreenStateSignal screen);
    QCoro::Task<void> handleScreenWatch(QString sender, ScreenWatchSignal watch);
    QCoro::Task<void> handleScreenOffer(QString sender, ScreenSdpSignal offer);
    QCoro::Task<void> handleScreenAnswer(QString sender, ScreenSdpSignal answer);
    QCoro::Task<void> handleScreenIce(ScreenIceSignal ice);

    CallNotifier& _call;
    std::unique_ptr<ScreenShareLeg> _shareSendLeg;
    std::unique_ptr<ScreenShareLeg> _shareViewLeg;
    media::MediaStreamPtr _localScreenStream;
    std::unique_ptr<media::RTCVideoRenderer> _localScreenRenderer;
    QTimer _screenTrackPoller;
    bool _peerWantsShare = false;
    int _viewerWidth = 0;
    int _viewerHeight = 0;
    QTimer _watchTimer;
    int _shareWidth = 0;
    int _shareHeight = 0;
    int _shareFrameRate = 0;
    bool _shareAudio = false;
    qint64 _sharePid = 0;
    qint64 _shareWindowHwnd = 0;
    ScreenContentProfile _shareProfile = ScreenContentProfile::motion;
    bool _voiceRedirectArmed = false;
    std::unique_ptr<ScreenAudioReceiver> _shareAudioReceiver;
    bool _receiverStarting = false;
    // The sharer's candidates that came before its offer.
    std::vector<LegCandidate> _earlyViewIce;
    // Raised by every leg replacement, so late work of an older leg changes nothing.
    quint64 _sendGeneration = 0;
    quint64 _viewGeneration = 0;
};

}  // namespace tarvex
