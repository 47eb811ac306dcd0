#pragma once
// What the voice channel holder needs of the live media of a joined channel: one peer connection
// per member it is meant to reach, the microphone with its gate, the frame key, the camera and
// the speaking reports. `VoiceChannelService` is the application's; holder tests drive a fake.
// A session is made per join and not used again after `closeAll`.

#include <qcoro/qcorotask.h>
#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <cstdint>
#include <functional>
#include <optional>

#include "binding/frame_cryptor_impl.h"
#include "app/models/ordered_map.h"

namespace tarvex::media {
class RTCVideoRenderer;
}

namespace tarvex {

// The user's audio settings as a session starts with them.
struct VoiceAudioSettings {
    std::optional<QString> audioInputDeviceId;
    std::optional<QString> audioOutputDeviceId;
    std::optional<QString> cameraDeviceId;
    int bitrate = 96000;
    bool stereo = false;
    double micGain = 1.0;
    bool voiceEnhance = true;
    double voiceEnhanceMakeupDb = 3.6;
    bool voiceEnhanceDynamic = true;
    bool noiseSuppressAi = false;
    int noiseSuppressEngine = 0;  // 0 rnnoise, 1 dfn3
};

class VoiceChannelSession {
  public:
    static constexpr int kMaxConnections = 15;
    static constexpr int kMaxQueuedCandidates = 100;

    virtual ~VoiceChannelSession() = default;

    virtual QString selfPeerId() const = 0;
    virtual void setIceConfiguration(QVariantMap configuration) = 0;
    virtual void setAudioSettings(const VoiceAudioSettings& settings) = 0;

    // Microphone, frame encryption set-up and the speaking poll of the joined channel.
    virtual QCoro::Task<void> startAudio(QString serverId, QString channelId) = 0;
    // The dial decision: own id, gossip filter, the cap, and only the lower id dials.
    virtual QCoro::Task<void> onPeerJoinedMyChannel(QString peerId) = 0;
    virtual QCoro::Task<void> onPeerLeftMyChannel(QString peerId) = 0;
    virtual QCoro::Task<void> closePeer(QString peerId) = 0;
    // The mesh negotiation signals; other types are ignored.
    virtual QCoro::Task<void> handleSignal(QString from, QString type, QString payload, QString serverId,
                                           QString channelId) = 0;
    virtual PeerSet connectedPeerIds() const = 0;
    // The ids of every member's received audio track, in connection order; what the voice redirect
    // of a whole-screen share moves out of this process.
    virtual QCoro::Task<QStringList> remoteAudioTrackIds() { co_return QStringList(); }
    virtual void setGossip(bool on, PeerSet neighbours) = 0;

    // Installs the channel key at index epoch mod 16 and binds every connection's cryptors.
    virtual QCoro::Task<void> setSframeKey(std::int64_t epoch, QByteArray key) = 0;
    virtual QCoro::Task<void> rebindReceiversFor(QString peerId) = 0;
    virtual bool hasFrameKey() const = 0;

    virtual void setMuted(bool gated) = 0;
    virtual QCoro::Task<void> setDeafened(bool deafened) = 0;
    virtual QCoro::Task<void> setRemoteVolume(QString peerId, double volume) = 0;
    virtual QCoro::Task<void> setAudioInputDevice(std::optional<QString> deviceId) = 0;
    virtual QCoro::Task<void> setAudioOutputDevice(std::optional<QString> deviceId) = 0;
    virtual QCoro::Task<void> updateMicGain(double gain) = 0;
    // The audio preferences changed while inside: voice enhancement applies at once; a switch of
    // AI noise suppression captures the microphone anew (its constraints follow the switch), an
    // engine change does not; the reconcile step falls back to the engine's standard suppression
    // when the AI one cannot run. A session without local audio only keeps the values.
    virtual QCoro::Task<void> updateVoiceEnhance(bool) { co_return; }
    virtual QCoro::Task<void> updateVoiceEnhanceStrength(double) { co_return; }
    virtual QCoro::Task<void> updateVoiceEnhanceDynamic(bool) { co_return; }
    virtual QCoro::Task<void> updateNoiseSuppressAi(bool) { co_return; }
    virtual QCoro::Task<void> updateNoiseSuppressEngine(int) { co_return; }
    virtual QCoro::Task<void> reconcileNoiseSuppressAi() { co_return; }

    // The camera to every member; false when no camera could be had.
    virtual QCoro::Task<bool> startCamera() = 0;
    virtual QCoro::Task<void> stopCamera() = 0;
    virtual QCoro::Task<void> setCameraDevice(std::optional<QString> deviceId) = 0;
    // The camera the session films with (the system's default when none).
    virtual std::optional<QString> cameraDevice() const { return std::nullopt; }
    virtual bool isFrontCamera() const = 0;
    virtual media::RTCVideoRenderer* localCameraRenderer() const = 0;

    // Every connection, stream, renderer, cryptor and timer ends; the engine capture is unmuted.
    virtual QCoro::Task<void> closeAll() = 0;

    // Reports, on the UI thread.
    std::function<void(const PeerSet& speaking, bool localSpeaking)> onSpeakingChanged;
    std::function<void(const QString& peerId, media::RTCVideoRenderer* renderer)> onRemoteVideo;
    std::function<void(const QString& peerId)> onPeerConnected;
    // A connected member's connection has received nothing for a while (their program may have
    // ended); raised again while it stays so.
    std::function<void(const QString& peerId)> onPeerUnheard;
    std::function<void(const QString& peerId, const QString& kind, bool isReceiver, media::CryptorState)>
        onFrameCryptorState;
    std::function<void(const QString& peerId, bool direct)> onIceRepaired;
    std::function<bool()> alwaysRelay;
};

}  // namespace tarvex
