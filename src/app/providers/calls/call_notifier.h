#pragma once
// The one one-to-one call of this user: its signalling with the peer through the core, its media
// session and its controls. There is at most one call at a time; it ends by returning to the
// idle record, never by disposing the holder.
//
// Every received signal is bound to the call by both its call id and its sender: a signal for
// another call, or from anyone but the call's peer, changes nothing and is logged. The only
// signal that may come from someone else is an invite, which is answered "busy" while a call
// exists.

#include <qcoro/qcorotask.h>
#include <QJsonObject>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

#include "call_media.h"
#include "call_screen_share.h"
#include "call_speaking_notifier.h"
#include "call_state.h"
#include "app/providers/base/preference_notifier.h"
#include "app/providers/base/state_holder.h"
#include "app/media/calls/camera_presence.h"
#include "app/services/report_sink.h"

namespace tarvex {

namespace wire {
class NetworkEvent;
}

class IdentityNotifier;
struct PeerDirectory;

class CallNotifier : public StateNotifier<CallState> {
    Q_OBJECT
  public:
    struct Timings {
        int ringTimeoutMs = 30000;
        int renegRetryMs = 1200;
        int renegDrainMs = 2000;
        int videoAutoFastMs = 300;
        int videoAutoSlowMs = 1500;
        int remoteVideoChecksMs[3] = {400, 1200, 2500};
        int statsDelayMs = 5000;
        int iceRepairFirstMs = 10000;
        int iceRepairRetryMs = 5000;
        // A call still connecting this long after it was answered says that its audio failed.
        int mediaUpMs = 15000;
        // A dropped route whose new connection is not up this long after the drop ends the call.
        int routeGiveUpMs = 20000;
    };
    static constexpr int kIceRepairQuietAttempts = 5;
    static constexpr int kMaxRenegRetries = 2;

    CallNotifier(IdentityNotifier& identity, PeerDirectory& directory, QObject* parent = nullptr);
    ~CallNotifier() override;

    CallSpeakingNotifier& speakingProvider() { return _speaking; }
    // Screen sharing in the call: the own share, watching the peer's, their sound.
    CallScreenShare& screenShare() { return *_screenShare; }
    media::RTCVideoRenderer* screenShareRenderer() const { return _screenShare->screenShareRenderer(); }
    media::RTCVideoRenderer* localScreenShareRenderer() const {
        return _screenShare->localScreenShareRenderer();
    }
    SettableValue<DmFocusedSource>& focusedDmSourceProvider() { return _focused; }
    SettableValue<bool>& dmShareGridViewProvider() { return _gridView; }

    // The identity's own peer id, empty before one is loaded.
    QString localPeerId() const;
    // The media session if one was made; never makes one.
    CallMedia* voiceService() const { return _media.get(); }

    QCoro::Task<void> startCall(QString peerId, bool withVideo = false);
    QCoro::Task<void> acceptCall();
    QCoro::Task<void> rejectCall();
    QCoro::Task<void> endCall();
    QCoro::Task<void> handleCallSignal(QString sender, QString type, QString payload);
    QCoro::Task<void> handlePeerDisconnected(QString peerId);

    void toggleMute();
    void toggleDeafen();
    QCoro::Task<void> toggleVideo();
    // Only in an active call with the camera on: the next camera, and which one runs now.
    QCoro::Task<void> switchCamera();
    QCoro::Task<void> setRemoteVolume(double volume);
    void setPttTransmit(bool held);
    void setVoiceInputMode(bool pushToTalk);
    double remoteVolume() const { return _remoteVolume; }

    // The core's call signals and lost peers; other events pass untouched.
    void route(const wire::NetworkEvent& event);

    // Seams the owners fill. `makeMedia` makes the media session at first use (none: a call
    // cannot carry media and its negotiation fails with a "Signal error" line).
    std::function<std::unique_ptr<CallMedia>()> makeMedia;
    CallSounds sounds;
    // Leaves a joined voice channel before a call starts or is answered; none when there is no
    // voice channel to leave.
    std::function<QCoro::Task<void>()> leaveVoiceChannel;
    std::function<void(const QString& text, bool isError)> toast = [](const QString&, bool) {};
    // Whether the system lists a camera: what a camera that did not start is told as.
    std::function<QCoro::Task<bool>()> cameraListed = anyCameraListed;
    // The "always relay calls" setting: no route repair while it is on.
    std::function<bool()> alwaysRelayCalls = [] { return false; };
    // Whether a TURN server is named. With "always relay calls" on and none, a call is neither
    // started nor answered: the user is told why and what to do.
    std::function<bool()> turnServerNamed = [] { return false; };
    // The call's peer started or stopped recording the call.
    std::function<void(const QString& peerId, bool started)> onRemoteRecording;
    ReportSink coreLog = &sendToCoreLog;
    Timings timings;

  signals:
    // An incoming call stopped ringing unanswered: the caller hung up or went, or it rang out.
    // Declining it is not missing it.
    void missedCall(const QString& peerId, bool video);

  private:
    friend class CallScreenShare;
    // Announces the unchanged record, so that views read the renderers again.
    void republish() { emit changed(); }
    CallMedia& service();
    void send(const QString& peerId, const QString& type, const QString& payload);
    void logBoth(const QString& line) const;
    bool fromPeer(const QString& sender, const QString& type) const;
    bool forThisCall(const std::optional<QString>& callId, const QString& sender, const QString& type) const;
    void armRingTimer(std::function<void()> onTimeout);
    // Watches the answered call: no media by `timings.mediaUpMs` gives an error toast.
    void watchMediaUp();
    QCoro::Task<void> leaveVoiceChannelIfActive();
    // True (and the user told why) when no call can connect: every call relayed, no TURN server.
    bool refusedForNoRelay(const QString& peerId);
    QCoro::Task<void> cleanup();
    QCoro::Task<void> endMediaAndCleanup();
    QCoro::Task<void> applyKey(QString peerId);
    QCoro::Task<void> answerCrossedOffer(QString sender, QString callId, QString sdp, bool fresh);

    // Says `missedCall` when the call rings in now.
    void reportIfMissed();
    void handleInvite(const QString& sender, const QString& payload);
    QCoro::Task<void> handleAccept(QString sender, QString payload);
    QCoro::Task<void> handleReject(QString sender, QString payload);
    QCoro::Task<void> handleEnd(QString sender, QString payload);
    QCoro::Task<void> handleBusy(QString sender, QString payload);
    QCoro::Task<void> handleSdpOffer(QString sender, QString payload);
    QCoro::Task<void> handleSdpAnswer(QString payload);
    QCoro::Task<void> handleIce(QString payload);
    void handleAudioState(const QString& payload);
    void handleVideoState(const QString& payload);
    void queueRenegOffer(const QString& sender, const QString& payload);
    void drainQueuedRenegOffer();

    void onConnected(const QString& peerId);
    void onConnectionLost(const QString& peerId);
    void applyTxGate();
    void sendAudioState();
    QCoro::Task<void> dumpStats();
    void scheduleIceRepair(const QString& peerId, int attempt = 0);
    QCoro::Task<void> repairIce(QString peerId, int attempt);
    QCoro::Task<void> sendDeviceSwitchReneg(QString reason);
    // A new connection of the call in place of the current one, which carries the sound until the
    // new one connects (the engine cannot restart ICE); true when the offer went out.
    QCoro::Task<bool> offerNewConnection(QString reason);
    void onPathDropped(const QString& peerId);
    void onRouteNotRepaired();

    IdentityNotifier& _identity;
    PeerDirectory& _directory;
    CallSpeakingNotifier _speaking;
    SettableValue<DmFocusedSource> _focused{kNoFocusedSource};
    SettableValue<bool> _gridView{false};

    std::unique_ptr<CallMedia> _media;
    QTimer _ringTimer;
    std::function<void()> _onRingTimeout;
    QTimer _statsTimer;
    QTimer _iceRepairTimer;
    std::function<void()> _onIceRepair;
    bool _iceRepairSettled = false;
    // A dropped route: new connections offered for it, and the wait for one to come up.
    int _routeRepairs = 0;
    QTimer _routeGiveUpTimer;
    bool _renegInFlight = false;
    std::optional<QString> _queuedRenegFrom;
    std::optional<QString> _queuedRenegPayload;
    int _renegRetryCount = 0;
    double _remoteVolume = 1.0;
    bool _pttMode = false;
    bool _pttHeld = false;
    // The mute the user chose, which undeafening returns to.
    bool _mutedBeforeDeafen = false;
    std::unique_ptr<CallScreenShare> _screenShare;
    // Raised by every clean-up, so timers of an earlier call never act on a later one.
    quint64 _generation = 0;
};

// The payload of an offer or answer of the call `callId`.
QString callSdpPayload(const QString& callId, const QString& sdp, bool fresh = false);
// 16 random bytes as 32 lower-case hexadecimal characters.
QString generateCallId();
// 32 bytes from the system's secure generator as 64 lower-case hexadecimal characters.
QString generateSframeKey();
// Two characters at a time, base 16; an odd last character is ignored.
QByteArray hexToBytes(const QString& hex);

}  // namespace tarvex
