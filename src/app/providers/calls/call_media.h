#pragma once
// What the call holder needs of the media session of a call: the offer and answer exchange,
// candidates, the frame key, the microphone gate, the peer's volume and the camera, and the
// reports the session makes. The application's implementation drives the media service; holder
// tests drive a fake.

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QString>
#include <functional>
#include <optional>

namespace tarvex::media {
class RTCPeerConnectionNative;
class RTCVideoRenderer;
}  // namespace tarvex::media

namespace tarvex {

class CallMedia {
  public:
    virtual ~CallMedia() = default;

    // Before the first offer or answer of a call: devices and audio quality from the preferences.
    virtual QCoro::Task<void> prepare() = 0;
    // Resets what a previous call left, captures the microphone and builds the connection.
    virtual QCoro::Task<QString> createOffer(QString peerId, QString callId) = 0;
    virtual QCoro::Task<QString> handleOffer(QString peerId, QString callId, QString offer) = 0;
    virtual QCoro::Task<void> handleAnswer(QString answer) = 0;
    // A candidate of the call `callId`, also one that comes before the offer or answer is made;
    // `ufrag` names the sender\'s description it belongs to (empty: the current one).
    virtual QCoro::Task<void> handleIceCandidate(QString callId, QString candidate,
                                                 std::optional<QString> mid, std::optional<int> lineIndex,
                                                 QString ufrag) = 0;
    // None when the connection cannot be renegotiated now.
    virtual QCoro::Task<std::optional<QString>> createRenegotiationOffer() = 0;
    virtual QCoro::Task<std::optional<QString>> handleRenegotiationOffer(QString offer) = 0;
    // Crossed offers (the engine cannot roll one back): whether an offer of this side waits for
    // its answer, an offer on a new connection in place of the current one, and the answer on a
    // new connection to such an offer.
    virtual bool localOfferOpen() const = 0;
    virtual QCoro::Task<QString> offerOnFreshConnection(QString callId) = 0;
    virtual QCoro::Task<QString> answerOnFreshConnection(QString callId, QString offer) = 0;
    virtual QCoro::Task<void> endCall() = 0;
    virtual bool hasConnection() const = 0;

    // The session copies the key; the caller wipes its buffer afterwards.
    virtual QCoro::Task<void> setSframeKey(QString peerId, QByteArray key) = 0;
    // Whether the next connection carries only encrypted frames (set before the offer or answer).
    virtual void setFrameEncryptionRequired(bool required) {}
    virtual void setMuted(bool gated) = 0;
    virtual QCoro::Task<void> setRemoteAudioVolume(double volume) = 0;
    // Turns the camera on or off; the new on-flag.
    virtual QCoro::Task<bool> toggleVideo() = 0;
    virtual bool isFrontCamera() const = 0;
    // Moves the running camera to the next one (front and back where there are both); whether
    // the connection got a new sender, which the peer learns of by a new offer.
    virtual QCoro::Task<bool> switchCamera() { co_return false; }
    virtual void startSpeakingPoll() = 0;
    // The call became active: where AI noise suppression is on, the session checks a little later
    // that it really runs and falls back to the engine's own suppressor when it cannot.
    virtual void checkNoiseSuppressionSoon() {}
    // The own camera and the peer's video; none until the session made them.
    virtual media::RTCVideoRenderer* localRenderer() const { return nullptr; }
    virtual media::RTCVideoRenderer* remoteRenderer() const { return nullptr; }
    // The call's peer connection, for statistics and route repair; none without one.
    virtual media::RTCPeerConnectionNative* connection() const { return nullptr; }

    // Reports, called on the UI thread.
    std::function<void(const QString& peerId)> onConnected = [](const QString&) {};
    std::function<void(const QString& peerId)> onConnectionLost = [](const QString&) {};
    std::function<void(const QString& peerId)> onRemoteVideo = [](const QString&) {};
    std::function<void()> onHealRequest = [] {};
    // The connection stopped hearing the peer: its route dropped.
    std::function<void(const QString& peerId)> onPathDropped = [](const QString&) {};
    std::function<void(bool local, bool remote)> onSpeaking = [](bool, bool) {};
    // A device or noise-suppression change gave the connection a new sender, which reaches the
    // peer only with a new offer; the reason names the change ("mic", "camera", "ai-ns", ...).
    std::function<void(const QString& reason)> onSenderChanged = [](const QString&) {};
};

// The sounds the call plays; the application hands them to the sound-effect service.
struct CallSounds {
    enum class Effect { joinVoice, leaveVoice, toggle };
    std::function<void()> startRingback = [] {};
    std::function<void()> stopRingback = [] {};
    std::function<void(Effect)> play = [](Effect) {};
};

}  // namespace tarvex
