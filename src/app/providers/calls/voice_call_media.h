#pragma once
// The call media as the application has it: the media service of one-to-one calls, made once,
// given the current ICE configuration before each call and kept in step with the user's audio
// preferences (devices, gain, voice enhancement, noise suppression, audio quality).

#include <memory>

#include "call_media.h"

namespace tarvex {

class AppState;
class VoiceService;

// The Opus bitrate and channel layout of an audio quality preset.
struct OpusSettings {
    int bitrate = 32000;
    bool stereo = false;
};
OpusSettings opusSettingsFor(int preset);

class VoiceCallMedia : public CallMedia {
  public:
    // How long after a call connected, or AI noise suppression was turned on, its check runs.
    static constexpr int kNoiseSuppressionCheckMs = 4000;

    explicit VoiceCallMedia(AppState& app);
    ~VoiceCallMedia() override;

    QCoro::Task<void> prepare() override;
    QCoro::Task<QString> createOffer(QString peerId, QString callId) override;
    void setFrameEncryptionRequired(bool required) override;
    QCoro::Task<QString> handleOffer(QString peerId, QString callId, QString offer) override;
    QCoro::Task<void> handleAnswer(QString answer) override;
    QCoro::Task<void> handleIceCandidate(QString callId, QString candidate, std::optional<QString> mid,
                                         std::optional<int> lineIndex, QString ufrag) override;
    QCoro::Task<std::optional<QString>> createRenegotiationOffer() override;
    QCoro::Task<std::optional<QString>> handleRenegotiationOffer(QString offer) override;
    bool localOfferOpen() const override;
    QCoro::Task<QString> offerOnFreshConnection(QString callId) override;
    QCoro::Task<QString> answerOnFreshConnection(QString callId, QString offer) override;
    QCoro::Task<void> endCall() override;
    bool hasConnection() const override;
    QCoro::Task<void> setSframeKey(QString peerId, QByteArray key) override;
    void setMuted(bool gated) override;
    QCoro::Task<void> setRemoteAudioVolume(double volume) override;
    QCoro::Task<bool> toggleVideo() override;
    QCoro::Task<bool> switchCamera() override;
    bool isFrontCamera() const override;
    void startSpeakingPoll() override;
    void checkNoiseSuppressionSoon() override;
    media::RTCVideoRenderer* localRenderer() const override;
    media::RTCVideoRenderer* remoteRenderer() const override;
    media::RTCPeerConnectionNative* connection() const override;

    VoiceService& service() { return *_voice; }

  private:
    void copySettings();
    void followPreferences();
    void followSenderChange(QCoro::Task<bool> change, QString reason, QString failure);
    void scheduleNoiseSuppressionCheck(QString failure);

    AppState& _app;
    std::unique_ptr<VoiceService> _voice;
};

}  // namespace tarvex
