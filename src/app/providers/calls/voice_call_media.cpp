/*
 * Connects the one-to-one call holder to a VoiceService that is created with this object and dies
 * with it. Settings reach the service in two ways: copySettings() and prepare() write its fields
 * before a call, and the observers set up by followPreferences() pass on later changes. Service
 * events come back through the callbacks wired in the constructor. Changes that may replace a
 * sender go through followSenderChange(), which reports a replacement with onSenderChanged. Most
 * of the remaining methods forward straight to the service.
 */
#include "voice_call_media.h"

#include <QPointer>
#include <QTimer>

#include "app/providers/app_state.h"
#include "app/detached_task.h"
#include "app/services/report_sink.h"
#include "app/media/calls/voice_service.h"
#include "tarvex/log_area.h"

namespace tarvex {

namespace {

// A missing id and an empty one both become nullopt, so the comparisons in followPreferences() see
// them as the same choice.
std::optional<QString> device(const std::optional<std::string>& id) {
    if (!id || id->empty()) return std::nullopt;
    return QString::fromStdString(*id);
}

}  // namespace

OpusSettings opusSettingsFor(int preset) {
    // The number is cast without a range check; one that matches no preset leaves the switch and
    // gets the OpusSettings defaults, 32000 and mono, the same as the voice preset.
    switch (AudioQualityPreset(preset)) {
        case AudioQualityPreset::voice:
            return {32000, false};
        case AudioQualityPreset::music:
            return {128000, true};
        case AudioQualityPreset::hifi:
            return {256000, true};
    }
    return {};
}

VoiceCallMedia::VoiceCallMedia(AppState& app)
    : _app(app), _voice(std::make_unique<VoiceService>(app.iceConfigProvider().state())) {
    // The callbacks capture this without a guard, which relies on the service being owned by this
    // object.
    _voice->onConnected = [this](const QString& peerId) { onConnected(peerId); };
    _voice->onDisconnected = [this](const QString& peerId) { onConnectionLost(peerId); };
    _voice->onRemoteVideoReady = [this](const QString& peerId) { onRemoteVideo(peerId); };
    _voice->onSframeHealNeeded = [this] { onHealRequest(); };
    _voice->onPathDropped = [this](const QString& peerId) { onPathDropped(peerId); };
    _voice->onSpeakingChanged = [this](bool local, bool remote) { onSpeaking(local, remote); };
    // Copied before the observers are registered, because the device and suppression observers
    // compare a new value with what the service already holds.
    copySettings();
    followPreferences();
}

// Defined here because the header only forward-declares VoiceService, and unique_ptr needs the
// complete type to delete it.
VoiceCallMedia::~VoiceCallMedia() = default;

// Writes plain fields and never waits: a preference that has no value yet is replaced by the
// fallback given to valueOr. prepare() runs this again, which is how a recomposed ICE
// configuration gets to the service.
void VoiceCallMedia::copySettings() {
    _voice->iceConfiguration = _app.iceConfigProvider().state();
    _voice->audioInputDeviceId = device(_app.audioInputDeviceProvider().valueOr(std::nullopt));
    _voice->audioOutputDeviceId = device(_app.audioOutputDeviceProvider().valueOr(std::nullopt));
    _voice->cameraDeviceId = device(_app.cameraDeviceProvider().valueOr(std::nullopt));
    _voice->micGain = _app.micGainProvider().valueOr(MicGainNotifier::kDefault);
    _voice->voiceEnhance = _app.voiceEnhanceProvider().valueOr(true);
    // Turns a strength in percent into a value from a 12-unit scale: 50 gives 50 * 12 / 100 = 6.
    // The strength observer in followPreferences() uses the same formula, and the two must stay
    // equal.
    _voice->voiceEnhanceMakeupDb =
        _app.voiceEnhanceStrengthProvider().valueOr(VoiceEnhanceStrengthNotifier::kDefault) * 12.0 / 100.0;
    _voice->voiceEnhanceDynamic = _app.voiceEnhanceDynamicProvider().valueOr(true);
    _voice->noiseSuppressAi = _app.noiseSuppressAiProvider().valueOr(false);
    _voice->noiseSuppressEngine = noiseSuppressEngineToNative(
        _app.noiseSuppressEngineProvider().valueOr(NoiseSuppressEngineNotifier::kDefault));
}

// The gain and voice-enhancement values reach the service at every new value; devices only when
// they change, as a switch re-captures.
void VoiceCallMedia::followPreferences() {
    VoiceService* voice = _voice.get();
    QObject* context = voice;
    const QString prefix = logs::call();
    _app.micGainProvider().observe(context, [voice, prefix](const AsyncValue<double>& v) {
        // A notification that carries no value is skipped, so the service keeps its last setting.
        if (v.value) startDetached(voice->updateMicGain(*v.value), prefix);
    });
    _app.voiceEnhanceProvider().observe(context, [voice, prefix](const AsyncValue<bool>& v) {
        if (v.value) startDetached(voice->updateVoiceEnhance(*v.value), prefix);
    });
    _app.voiceEnhanceStrengthProvider().observe(context, [voice, prefix](const AsyncValue<double>& v) {
        if (v.value) startDetached(voice->updateVoiceEnhanceStrength(*v.value * 12.0 / 100.0), prefix);
    });
    _app.voiceEnhanceDynamicProvider().observe(context, [voice, prefix](const AsyncValue<bool>& v) {
        if (v.value) startDetached(voice->updateVoiceEnhanceDynamic(*v.value), prefix);
    });
    _app.audioOutputDeviceProvider().observe(
        context, [voice, prefix](const AsyncValue<std::optional<std::string>>& v) {
            if (!v.value) return;
            const auto id = device(*v.value);
            // Compared after device() has normalised the id, so going from no id to an empty one
            // starts no switch.
            if (id == voice->audioOutputDeviceId) return;
            startDetached(voice->setAudioOutputDevice(id), prefix);
        });
    _app.audioInputDeviceProvider().observe(
        context, [this, voice](const AsyncValue<std::optional<std::string>>& v) {
            if (!v.value) return;
            const auto id = device(*v.value);
            if (id == voice->audioInputDeviceId) return;
            // Unlike the output device, the microphone feeds a sender, so the result of the switch
            // has to be followed.
            followSenderChange(voice->setAudioInputDevice(id), QStringLiteral("mic"),
                               QStringLiteral("Mic device switch failed: "));
        });
    _app.cameraDeviceProvider().observe(
        context, [this, voice](const AsyncValue<std::optional<std::string>>& v) {
            if (!v.value) return;
            const auto id = device(*v.value);
            if (id == voice->cameraDeviceId) return;
            followSenderChange(voice->setCameraDevice(id), QStringLiteral("camera"),
                               QStringLiteral("Camera device switch failed: "));
        });
    _app.noiseSuppressAiProvider().observe(context, [this, voice](const AsyncValue<bool>& v) {
        // The value in the service decides whether this is a change; a repeated one causes neither
        // a toggle nor another check.
        if (!v.value || *v.value == voice->noiseSuppressAi) return;
        const bool on = *v.value;
        followSenderChange(voice->updateNoiseSuppressAi(on), QStringLiteral("ai-ns"),
                           QStringLiteral("AI noise suppression toggle failed: "));
        // Turning suppression off needs no check, as there is nothing to fall back from.
        if (on) scheduleNoiseSuppressionCheck(QStringLiteral("AI-NS fallback check failed: "));
    });
    _app.noiseSuppressEngineProvider().observe(context, [this, voice](const AsyncValue<std::string>& v) {
        if (!v.value) return;
        // Compared as native numbers, so two names that map to the same engine count as no change.
        const int engine = noiseSuppressEngineToNative(*v.value);
        if (engine == voice->noiseSuppressEngine) return;
        startDetached(voice->updateNoiseSuppressEngine(engine), logs::call(u"AI-NS engine switch failed: "));
        // The engine is handed over even while suppression is off, but the delayed check makes
        // sense only while it is on.
        if (voice->noiseSuppressAi)
            scheduleNoiseSuppressionCheck(QStringLiteral("AI-NS fallback check failed: "));
    });
}

// A device or suppression change that answers true has replaced a sender of the connection
// (the engine could not move the track in place): the holder offers it to the peer.
void VoiceCallMedia::followSenderChange(QCoro::Task<bool> change, QString reason, QString failure) {
    // The lambda captures nothing and takes everything as parameters: those live in the coroutine
    // frame, while captures would be gone with the temporary lambda at the first suspension. The
    // returned task is dropped on purpose, as a QCoro task runs on without its handle.
    [](QPointer<VoiceService> voice, VoiceCallMedia* media, QCoro::Task<bool> running, QString reason,
       QString failure) -> QCoro::Task<void> {
        bool senderChanged = false;
        try {
            senderChanged = co_await running;
        } catch (const std::exception& e) {
            // A failed change is logged and ends here without onSenderChanged, so no new offer is
            // asked for.
            if (voice) sendToCoreLog(logs::call() + failure + QString::fromUtf8(e.what()));
            co_return;
        }
        // The service dies with this object, so a live service means a live owner.
        if (voice && senderChanged) media->onSenderChanged(reason);
    }(QPointer<VoiceService>(_voice.get()), this, std::move(change), std::move(reason), std::move(failure));
}

void VoiceCallMedia::scheduleNoiseSuppressionCheck(QString failure) {
    // The service is the timer's context object, so Qt drops the pending check when the service is
    // destroyed. The check can itself replace a sender, which is why its result is followed as
    // well.
    QTimer::singleShot(kNoiseSuppressionCheckMs, _voice.get(), [this, failure] {
        followSenderChange(_voice->reconcileNoiseSuppressAi(), QStringLiteral("ai-ns-fallback"), failure);
    });
}

void VoiceCallMedia::checkNoiseSuppressionSoon() {
    if (_voice->noiseSuppressAi)
        scheduleNoiseSuppressionCheck(QStringLiteral("AI-NS call-start check failed: "));
}

// Readies the service for a call in two passes: copySettings() takes what is loaded at this
// moment, then the awaited reads fill in the stored devices and audio quality, which may not have
// been loaded yet.
QCoro::Task<void> VoiceCallMedia::prepare() {
    copySettings();
    QPointer<VoiceService> voice(_voice.get());
    try {
        auto mic = _app.audioInputDeviceProvider().first();
        const auto micId = co_await mic;
        // This object can be destroyed during a wait. The local QPointer shows it without touching
        // a member, so the test has to follow each co_await before anything else is used.
        if (!voice) co_return;
        voice->audioInputDeviceId = device(micId);
        auto out = _app.audioOutputDeviceProvider().first();
        const auto outId = co_await out;
        if (!voice) co_return;
        voice->audioOutputDeviceId = device(outId);
        auto quality = _app.audioQualityProvider().first();
        const AudioQualityPreset preset = co_await quality;
        if (!voice) co_return;
        // Bitrate and channel layout are set nowhere else in this class. The reads run in order,
        // so if a device read throws, this step is skipped and both keep their previous values;
        // the music preset gives 128000 and stereo.
        const OpusSettings opus = opusSettingsFor(int(preset));
        voice->bitrate = opus.bitrate;
        voice->stereo = opus.stereo;
    } catch (...) {
        // What was handed over stays.
    }
}

QCoro::Task<QString> VoiceCallMedia::createOffer(QString peerId, QString callId) {
    return _voice->createOffer(std::move(peerId), std::move(callId));
}

QCoro::Task<QString> VoiceCallMedia::handleOffer(QString peerId, QString callId, QString offer) {
    return _voice->handleOffer(std::move(peerId), std::move(callId), std::move(offer));
}

QCoro::Task<void> VoiceCallMedia::handleAnswer(QString answer) {
    return _voice->handleAnswer(std::move(answer));
}

QCoro::Task<void> VoiceCallMedia::handleIceCandidate(QString callId, QString candidate,
                                                     std::optional<QString> mid, std::optional<int> lineIndex,
                                                     QString ufrag) {
    std::optional<qint64> index;
    // Widened to the 64-bit type the service takes; a missing index stays missing and does not
    // turn into 0.
    if (lineIndex) index = *lineIndex;
    return _voice->handleIceCandidate(std::move(callId), std::move(candidate), std::move(mid), index,
                                      std::move(ufrag));
}

QCoro::Task<std::optional<QString>> VoiceCallMedia::createRenegotiationOffer() {
    return _voice->createRenegotiationOffer();
}

QCoro::Task<std::optional<QString>> VoiceCallMedia::handleRenegotiationOffer(QString offer) {
    return _voice->handleRenegotiationOffer(std::move(offer));
}

bool VoiceCallMedia::localOfferOpen() const {
    return _voice->localOfferOpen();
}

QCoro::Task<QString> VoiceCallMedia::offerOnFreshConnection(QString callId) {
    return _voice->offerOnFreshConnection(std::move(callId));
}

QCoro::Task<QString> VoiceCallMedia::answerOnFreshConnection(QString callId, QString offer) {
    return _voice->answerOnFreshConnection(std::move(callId), std::move(offer));
}

QCoro::Task<void> VoiceCallMedia::endCall() {
    return _voice->endCall();
}

// Tests the same pointer that connection() returns, so that one is null exactly when this answers
// false.
bool VoiceCallMedia::hasConnection() const {
    return _voice->peerConnection() != nullptr;
}

void VoiceCallMedia::setFrameEncryptionRequired(bool required) {
    _voice->frameEncryptionRequired = required;
}

QCoro::Task<void> VoiceCallMedia::setSframeKey(QString peerId, QByteArray key) {
    return _voice->setSframeKey(std::move(peerId), std::move(key));
}

void VoiceCallMedia::setMuted(bool gated) {
    _voice->setMuted(gated);
}

QCoro::Task<void> VoiceCallMedia::setRemoteAudioVolume(double volume) {
    return _voice->setRemoteAudioVolume(volume);
}

QCoro::Task<bool> VoiceCallMedia::toggleVideo() {
    // Guards the read after the wait, when this object and its service may be gone.
    QPointer<VoiceService> voice(_voice.get());
    auto toggling = _voice->toggleVideo();
    co_await toggling;
    // Answers whether video is on after the toggle, not whether the toggle worked; false also
    // stands for a service that no longer exists.
    co_return voice && voice->videoOn();
}

QCoro::Task<bool> VoiceCallMedia::switchCamera() {
    auto switching = _voice->switchCamera();
    co_return co_await switching;
}

bool VoiceCallMedia::isFrontCamera() const {
    return _voice->frontCamera();
}

void VoiceCallMedia::startSpeakingPoll() {
    _voice->startVad();
}

media::RTCVideoRenderer* VoiceCallMedia::localRenderer() const {
    return _voice->localRenderer();
}

media::RTCVideoRenderer* VoiceCallMedia::remoteRenderer() const {
    return _voice->remoteRenderer();
}

media::RTCPeerConnectionNative* VoiceCallMedia::connection() const {
    return _voice->peerConnection();
}

}  // namespace tarvex
