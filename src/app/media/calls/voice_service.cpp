#include "app/media/calls/voice_service.h"

#include <qcoro/qcorotimer.h>
#include <QPointer>
#include <QRegularExpression>
#include <QTimer>

#include <coroutine>
#include <deque>
#include <exception>

#include "binding/helper.h"
#include "binding/ice_route.h"
#include "binding/media_device_native.h"
#include "binding/native_audio_management.h"
#include "binding/rtc_factory_native.h"
#include "binding/rtc_states.h"
#include "binding/video/rtc_video_renderer.h"
#include "binding/web_rtc.h"
#include "bridge/api/network.h"
#include "app/models/call_signals.h"
#include "app/detached_task.h"
#include "app/media/transport/frame_cryptor_service.h"
#include "app/media/calls/remote_track_volume.h"
#include "app/services/report_sink.h"
#include "tarvex/log_area.h"
#include "app/models/qt_text.h"

namespace tarvex {

using media::MediaStreamPtr;
using media::MediaStreamTrackPtr;
using media::RTCIceCandidate;
using media::RTCPeerConnectionNative;
using media::RTCPeerConnectionState;
using media::RTCRtpReceiverNative;
using media::RTCSessionDescription;
using media::RTCSignalingState;
using media::RTCTrackEvent;
using media::RTCVideoRenderer;

// The camera lock: operations queue in call order and each runs when the one before has ended,
// failed or not. The state is shared so that a queued operation never touches a dead service.
struct VoiceService::CameraLock {
    bool busy = false;
    std::deque<std::coroutine_handle<>> waiting;

    struct Acquire {
        CameraLock& lock;
        bool await_ready() {
            if (lock.busy) return false;
            lock.busy = true;
            return true;
        }
        void await_suspend(std::coroutine_handle<> handle) { lock.waiting.push_back(handle); }
        void await_resume() {}
    };

    // Hands the lock to the next waiter from the event loop, so chains never nest.
    static void release(const std::shared_ptr<CameraLock>& lock) {
        if (lock->waiting.empty()) {
            lock->busy = false;
            return;
        }
        const auto next = lock->waiting.front();
        lock->waiting.pop_front();
        QTimer::singleShot(0, [next] { next.resume(); });
    }

    struct Held {
        std::shared_ptr<CameraLock> lock;
        ~Held() { release(lock); }
    };
};

namespace {

QString text(const std::optional<QString>& value) {
    return value ? *value : QStringLiteral("null");
}

QString whatOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return what(e);
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

RTCSessionDescription described(const QString& sdp, const QString& type) {
    return RTCSessionDescription{sdp, type};
}

media::RendererStream rendererStreamOf(const MediaStreamPtr& stream) {
    return media::RendererStream{stream->streamId(), stream->ownerTag()};
}

RTCSessionDescription rollbackDescription() {
    return RTCSessionDescription{QString(), QStringLiteral("rollback")};
}

bool isAudio(const MediaStreamTrackPtr& track) {
    return track && track->kind() == QLatin1String("audio");
}

bool isVideo(const MediaStreamTrackPtr& track) {
    return track && track->kind() == QLatin1String("video");
}

QString stateText(RTCPeerConnectionState state) {
    return media::toText(state);
}

}  // namespace

VoiceService::VoiceService(QVariantMap iceConfiguration, QObject* parent)
    : QObject(parent),
      iceConfiguration(std::move(iceConfiguration)),
      _cameraLock(std::make_shared<CameraLock>()) {
    _clock.start();
}

VoiceService::~VoiceService() {
    if (_vadTimer) _vadTimer->stop();
    if (_pc) {
        _pc->onCandidate = nullptr;
        _pc->onTrack = nullptr;
        _pc->onConnectionState = nullptr;
        _pc->onIceConnectionState = nullptr;
        _pc->onIceGatheringState = nullptr;
    }
}

void VoiceService::writeLog(const QString& line) const {
    if (log)
        log(line);
    else
        sendToCoreLog(line);
}

void VoiceService::voice(const QString& line) const {
    writeLog(kLog(line));
}

std::int64_t VoiceService::nowUs() const {
    return clockUs ? clockUs() : _clock.nsecsElapsed() / 1000;
}

// ---- pure helpers ----

std::optional<QString> VoiceService::findOpusPayloadType(const QString& sdp) {
    static const QRegularExpression pattern(QStringLiteral("a=rtpmap:(\\d+)\\s+opus/48000"),
                                            QRegularExpression::CaseInsensitiveOption);
    for (const QString& line : sdp.split(QStringLiteral("\r\n"))) {
        const auto match = pattern.match(line);
        if (match.hasMatch()) return match.captured(1);
    }
    return std::nullopt;
}

QString VoiceService::mungeOpusParams(const QString& sdp, int bitrate, bool stereo,
                                      const std::function<void(const QString&)>& log) {
    const auto pt = findOpusPayloadType(sdp);
    if (!pt) return sdp;
    QStringList params{QStringLiteral("minptime=10"), QStringLiteral("useinbandfec=1"),
                       QStringLiteral("maxaveragebitrate=%1").arg(bitrate)};
    if (stereo) params << QStringLiteral("stereo=1") << QStringLiteral("sprop-stereo=1");
    if (log) log(kLog(u"Opus SDP munge: PT=%1 bitrate=%2 stereo=%3").arg(*pt).arg(bitrate).arg(flag(stereo)));
    const QString prefix = QStringLiteral("a=fmtp:") + *pt + QLatin1Char(' ');
    const QString line = prefix + params.join(QLatin1Char(';'));
    QStringList lines = sdp.split(QStringLiteral("\r\n"));
    bool replaced = false;
    for (QString& l : lines) {
        if (l.startsWith(prefix)) {
            l = line;
            replaced = true;
        }
    }
    if (replaced) return lines.join(QStringLiteral("\r\n"));
    const QString mapping = QStringLiteral("a=rtpmap:") + *pt + QLatin1Char(' ');
    QStringList out;
    for (const QString& l : sdp.split(QStringLiteral("\r\n"))) {
        out << l;
        if (l.startsWith(mapping)) out << line;
    }
    return out.join(QStringLiteral("\r\n"));
}

QStringList VoiceService::sdpDumpLines(const QString& label, const QString& sdp) {
    static const QStringList kPrefixes{QStringLiteral("m="),         QStringLiteral("a=sendrecv"),
                                       QStringLiteral("a=recvonly"), QStringLiteral("a=sendonly"),
                                       QStringLiteral("a=inactive"), QStringLiteral("a=ssrc:"),
                                       QStringLiteral("a=mid:"),     QStringLiteral("a=msid:")};
    const QString tag = logs::sdpDump();
    QStringList out{tag + QStringLiteral("=== %1 (%2 bytes) ===").arg(label).arg(sdp.size())};
    for (const QString& line : sdp.split(QStringLiteral("\r\n"))) {
        for (const QString& p : kPrefixes) {
            if (line.startsWith(p)) {
                out << tag + label + QStringLiteral(": ") + line;
                break;
            }
        }
    }
    out << tag + QStringLiteral("=== END %1 ===").arg(label);
    return out;
}

void VoiceService::dumpSdp(const QString& label, const QString& sdp) const {
    for (const QString& line : sdpDumpLines(label, sdp)) writeLog(line);
}

QVariantMap VoiceService::microphoneConstraints(const std::optional<QString>& deviceId, bool noiseSuppressAi,
                                                bool webrtcNsFallback) {
    const bool ns = noiseSuppressAi ? webrtcNsFallback : true;
    QVariantMap audio{{QStringLiteral("echoCancellation"), true},
                      {QStringLiteral("noiseSuppression"), ns},
                      {QStringLiteral("googNoiseSuppression"), ns},
                      {QStringLiteral("autoGainControl"), false},
                      {QStringLiteral("googAutoGainControl"), false}};
    if (deviceId)
        audio.insert(QStringLiteral("optional"),
                     QVariantList{QVariantMap{{QStringLiteral("sourceId"), *deviceId}}});
    return QVariantMap{{QStringLiteral("audio"), audio}, {QStringLiteral("video"), false}};
}

QVariantMap VoiceService::cameraConstraints(const std::optional<QString>& deviceId, bool frontCamera) {
    QVariantMap video{{QStringLiteral("width"), QVariantMap{{QStringLiteral("ideal"), 640}}},
                      {QStringLiteral("height"), QVariantMap{{QStringLiteral("ideal"), 480}}},
                      {QStringLiteral("frameRate"), QVariantMap{{QStringLiteral("ideal"), 30}}}};
    if (deviceId)
        video.insert(QStringLiteral("optional"),
                     QVariantList{QVariantMap{{QStringLiteral("sourceId"), *deviceId}}});
    else
        video.insert(QStringLiteral("facingMode"),
                     frontCamera ? QStringLiteral("user") : QStringLiteral("environment"));
    return QVariantMap{{QStringLiteral("audio"), false}, {QStringLiteral("video"), video}};
}

QList<media::RTCRtpCodecCapability> VoiceService::cameraCodecPreference(
    const QList<media::RTCRtpCodecCapability>& capabilities) {
    QList<media::RTCRtpCodecCapability> vp8, companions;
    for (const auto& codec : capabilities) {
        const QString mime = codec.mimeType.toLower();
        if (mime == QLatin1String("video/vp8"))
            vp8 << codec;
        else if (mime == QLatin1String("video/rtx") || mime == QLatin1String("video/red") ||
                 mime == QLatin1String("video/ulpfec"))
            companions << codec;
    }
    return vp8 + companions;
}

bool VoiceService::detectSpeech(const QVariantMap& values, const QString& memoryKey,
                                std::map<QString, double>& energyMemory) {
    const auto level = values.constFind(QStringLiteral("audioLevel"));
    if (level != values.constEnd() && level->canConvert<double>() && level->typeId() != QMetaType::QString)
        return level->toDouble() > 0.01;
    const double energy = values.value(QStringLiteral("totalAudioEnergy")).toDouble();
    const auto remembered = energyMemory.find(memoryKey);
    const double previous = remembered == energyMemory.end() ? 0.0 : remembered->second;
    energyMemory[memoryKey] = energy;
    return energy - previous > 0.0001;
}

// ---- connection ----

void VoiceService::logIceServerConfig() {
    const QVariantList groups = iceConfiguration.value(QStringLiteral("iceServers")).toList();
    bool turn = false;
    for (const QVariant& group : groups) {
        const QVariant urls = group.toMap().value(QStringLiteral("urls"));
        if (urls.typeId() == QMetaType::QString) {
            turn = turn || urls.toString().startsWith(QLatin1String("turn"));
        } else {
            for (const QVariant& url : urls.toList())
                turn = turn || url.toString().startsWith(QLatin1String("turn"));
        }
    }
    voice(
        QStringLiteral("Creating PC with %1 ICE server groups, TURN=%2").arg(groups.size()).arg(flag(turn)));
}

QCoro::Task<void> VoiceService::initPeerConnection(QString peerId, QString callId) {
    QPointer<VoiceService> self(this);
    if (auto old = std::move(_pc)) {
        co_await old->close();
        co_await old->dispose();
        if (!self) co_return;
    }
    _pendingCandidates.clear();
    _remoteDescriptionSet = false;
    logIceServerConfig();
    QVariantMap configuration = iceConfiguration;
    if (frameEncryptionRequired)
        configuration.insert(QStringLiteral("frameEncryption"), QStringLiteral("required"));
    auto pc = co_await media::createPeerConnection(configuration);
    if (!self) co_return;
    RTCPeerConnectionNative* raw = pc.get();
    pc->onCandidate = [self, peerId, callId](const RTCIceCandidate& candidate) {
        if (self) self->sendLocalIceCandidate(peerId, callId, candidate);
    };
    pc->onTrack = [self, peerId](const RTCTrackEvent& event) {
        if (self) self->onRemoteTrack(peerId, event);
    };
    pc->onIceConnectionState = [self](media::RTCIceConnectionState state) {
        if (self) self->voice(QStringLiteral("ICE connection state: ") + media::toText(state));
    };
    pc->onIceGatheringState = [self](media::RTCIceGatheringState state) {
        if (self) self->voice(QStringLiteral("ICE gathering state: ") + media::toText(state));
    };
    pc->onConnectionState = [self, raw, peerId](RTCPeerConnectionState state) {
        if (self) self->onConnectionStateChanged(raw, peerId, state);
    };
    _pc = std::move(pc);
}

void VoiceService::addLocalAudioTracks() {
    if (!_localStream || !_pc) return;
    for (const auto& track : _localStream->audioTracks())
        startDetached(_pc->addTrack(track, _localStream), kLog(u"addTrack failed: "));
}

QCoro::Task<void> VoiceService::syncNoiseSuppressAiEngine() {
    QPointer<VoiceService> self(this);
    auto syncing = syncNoiseSuppressAi(noiseSuppressAi, noiseSuppressEngine, [self](const QString& line) {
        if (self) self->voice(line);
    });
    const std::optional<bool> fallback = co_await syncing;
    if (self && fallback) webrtcNsFallback = *fallback;
}

QCoro::Task<std::optional<bool>> VoiceService::syncNoiseSuppressAi(bool on, int engine,
                                                                   std::function<void(const QString&)> log) {
    try {
        auto setting = media::NativeAudioManagement::setNoiseSuppressAi(on, engine);
        co_await setting;
        if (!on) co_return false;
        auto reading = media::NativeAudioManagement::getNoiseSuppressAiActive();
        const QVariantMap status = co_await reading;
        const bool fallback = fallbackFor(status);
        log(QStringLiteral("AI-NS engine status at capture: %1 (webrtcNsFallback=%2)")
                .arg(mapText(status), flag(fallback)));
        co_return fallback;
    } catch (const std::exception& e) {
        log(QStringLiteral("AI-NS engine sync failed: ") + what(e));
    }
    co_return std::nullopt;
}

bool VoiceService::fallbackFor(const QVariantMap& status) {
    if (status.isEmpty()) return false;
    if (status.value(QStringLiteral("available")) != QVariant(true)) return true;
    if (status.value(QStringLiteral("bailed")) == QVariant(true)) return true;
    return status.value(QStringLiteral("formatOk")) == QVariant(false);
}

QString VoiceService::mapText(const QVariantMap& map) {
    QStringList parts;
    for (auto it = map.constBegin(); it != map.constEnd(); ++it)
        parts << it.key() + QStringLiteral(": ") + it.value().toString();
    return QLatin1Char('{') + parts.join(QStringLiteral(", ")) + QLatin1Char('}');
}

QCoro::Task<void> VoiceService::applyProcessingSettings() {
    co_await media::NativeAudioManagement::setCaptureGain(micGain);
    co_await media::NativeAudioManagement::setVoiceEnhance(voiceEnhance, voiceEnhanceDynamic,
                                                           voiceEnhanceMakeupDb);
}

QCoro::Task<void> VoiceService::captureLocalAudio() {
    QPointer<VoiceService> self(this);
    co_await syncNoiseSuppressAiEngine();
    if (!self) co_return;
    const std::optional<QString> device = audioInputDeviceId;
    const QVariantMap constraints = microphoneConstraints(device, noiseSuppressAi, webrtcNsFallback);
    if (device) voice(QStringLiteral("Requesting input device: ") + *device);
    try {
        auto stream = co_await media::MediaDeviceNative::instance().getUserMedia(constraints);
        if (!self) {
            co_await stopTracksAndDispose(stream);
            co_return;
        }
        _localStream = stream;
        _capturedMic = device;
        QString line = QStringLiteral("Got local audio, tracks: %1").arg(stream->audioTracks().size());
        if (!stream->audioTracks().isEmpty())
            line += QStringLiteral(", label=") + stream->audioTracks().first()->label();
        voice(line);
    } catch (const std::exception& e) {
        if (self) voice(QStringLiteral("Failed to get microphone: ") + what(e));
        throw;
    }
    try {
        co_await applyProcessingSettings();
        if (!self) co_return;
        voice(QStringLiteral("Applied capture gain: %1 enhance=%2 makeup=%3dB dynamic=%4")
                  .arg(QString::number(micGain, 'f', 2), flag(voiceEnhance),
                       QString::number(voiceEnhanceMakeupDb, 'f', 1), flag(voiceEnhanceDynamic)));
    } catch (const std::exception& e) {
        if (!self) co_return;
        voice(QStringLiteral("Failed to apply capture gain: ") + what(e));
    }
    if (const auto output = audioOutputDeviceId) {
        try {
            co_await media::Helper::selectAudioOutput(*output);
            if (self) voice(QStringLiteral("Audio output set to ") + *output);
        } catch (const std::exception& e) {
            if (self) voice(QStringLiteral("Failed to set audio output: ") + what(e));
        }
    }
}

QCoro::Task<QString> VoiceService::createOffer(QString peerId, QString callId) {
    QPointer<VoiceService> self(this);
    voice(QStringLiteral("Creating offer for %1 call=%2 withVideo=false").arg(peerId, callId));
    co_await teardownMedia();
    if (!self) co_return QString();
    _peerId = peerId;
    std::exception_ptr failure;
    QString adjusted;
    try {
        co_await captureLocalAudio();
        if (!self) co_return QString();
        co_await initPeerConnection(peerId, callId);
        if (!self || !_pc) co_return QString();
        addLocalAudioTracks();
        const RTCSessionDescription offer = co_await _pc->createOffer();
        if (!self || !_pc) co_return QString();
        adjusted = mungeOpusParams(offer.sdp, bitrate, stereo, [this](const QString& l) { writeLog(l); });
        const RTCSessionDescription local = described(adjusted, offer.type);
        co_await _pc->setLocalDescription(local);
        if (!self) co_return QString();
        voice(QStringLiteral("Offer created, SDP length=%1").arg(adjusted.size()));
        dumpSdp(QStringLiteral("OFFER-OUT"), adjusted);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (!self) std::rethrow_exception(failure);
        voice(QStringLiteral("createOffer failed, tearing down: ") + whatOf(failure));
        co_await endCall();
        std::rethrow_exception(failure);
    }
    co_return adjusted;
}

QCoro::Task<QString> VoiceService::handleOffer(QString peerId, QString callId, QString sdp) {
    QPointer<VoiceService> self(this);
    voice(QStringLiteral("Handling offer from %1 call=%2").arg(peerId, callId));
    co_await teardownMedia();
    if (!self) co_return QString();
    _peerId = peerId;
    dumpSdp(QStringLiteral("OFFER-IN"), sdp);
    std::exception_ptr failure;
    QString adjusted;
    try {
        co_await captureLocalAudio();
        if (!self) co_return QString();
        co_await initPeerConnection(peerId, callId);
        if (!self || !_pc) co_return QString();
        addLocalAudioTracks();
        const RTCSessionDescription remote = described(sdp, QStringLiteral("offer"));
        co_await _pc->setRemoteDescription(remote);
        if (!self || !_pc) co_return QString();
        _remoteDescriptionSet = true;
        co_await flushPendingCandidates();
        if (!self || !_pc) co_return QString();
        const RTCSessionDescription answer = co_await _pc->createAnswer();
        if (!self || !_pc) co_return QString();
        adjusted = mungeOpusParams(answer.sdp, bitrate, stereo, [this](const QString& l) { writeLog(l); });
        const RTCSessionDescription local = described(adjusted, answer.type);
        co_await _pc->setLocalDescription(local);
        if (!self) co_return QString();
        voice(QStringLiteral("Answer created, SDP length=%1").arg(adjusted.size()));
        dumpSdp(QStringLiteral("ANSWER-OUT"), adjusted);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (!self) std::rethrow_exception(failure);
        voice(QStringLiteral("handleOffer failed, tearing down: ") + whatOf(failure));
        co_await endCall();
        std::rethrow_exception(failure);
    }
    co_return adjusted;
}

QCoro::Task<void> VoiceService::handleAnswer(QString sdp) {
    if (!_pc) {
        voice(QStringLiteral("handleAnswer: no PC, ignoring"));
        co_return;
    }
    QPointer<VoiceService> self(this);
    dumpSdp(QStringLiteral("ANSWER-IN"), sdp);
    voice(QStringLiteral("Setting remote description (answer)"));
    const RTCSessionDescription remote = described(sdp, QStringLiteral("answer"));
    co_await _pc->setRemoteDescription(remote);
    if (!self) co_return;
    _remoteDescriptionSet = true;
    co_await flushPendingCandidates();
    if (!self) co_return;
    scheduleRemoteVideoCheck();
}

QCoro::Task<void> VoiceService::handleIceCandidate(QString candidate, std::optional<QString> sdpMid,
                                                   std::optional<qint64> sdpMLineIndex) {
    RTCIceCandidate ice{candidate, sdpMid, sdpMLineIndex};
    if (!_remoteDescriptionSet || !_pc) {
        _pendingCandidates.push_back(std::move(ice));
        co_return;
    }
    QPointer<VoiceService> self(this);
    try {
        co_await _pc->addCandidate(std::move(ice));
    } catch (const std::exception& e) {
        if (self) voice(QStringLiteral("Failed to add ICE candidate: ") + what(e));
    }
}

QCoro::Task<void> VoiceService::flushPendingCandidates() {
    if (_pendingCandidates.empty() || !_pc) co_return;
    QPointer<VoiceService> self(this);
    voice(QStringLiteral("Flushing %1 pending ICE candidates").arg(_pendingCandidates.size()));
    // Candidates that arrive during the flush go straight to the connection (the flag is set).
    std::vector<RTCIceCandidate> queued;
    queued.swap(_pendingCandidates);
    for (auto& candidate : queued) {
        if (!self || !_pc) co_return;
        try {
            co_await _pc->addCandidate(candidate);
        } catch (const std::exception& e) {
            if (self) voice(QStringLiteral("Failed to add queued ICE candidate: ") + what(e));
        }
    }
}

QString VoiceService::candidateClass(const QString& candidate) {
    if (candidate.contains(QLatin1String("typ host"))) return QStringLiteral("host");
    if (candidate.contains(QLatin1String("typ srflx"))) return QStringLiteral("srflx");
    if (candidate.contains(QLatin1String("typ relay"))) return QStringLiteral("relay");
    return QStringLiteral("unknown");
}

void VoiceService::sendLocalIceCandidate(const QString& peerId, const QString& callId,
                                         const RTCIceCandidate& candidate) {
    if (candidate.candidate.isEmpty()) return;
    voice(QStringLiteral("ICE candidate: %1 mid=%2")
              .arg(candidateClass(candidate.candidate), text(candidate.sdpMid)));
    const QString payload = signal::write(CallIceSignal{
        callId, candidate.candidate, candidate.sdpMid,
        candidate.sdpMLineIndex ? std::optional<qint64>(*candidate.sdpMLineIndex) : std::nullopt});
    if (sendSignal) {
        sendSignal(peerId, QStringLiteral("ice"), payload);
        return;
    }
    try {
        auto sending = api::callSendSignal(peerId.toStdString(), std::string("ice"), payload.toStdString());
        // Not awaited; a failed send is ignored.
        [](decltype(sending) running) -> QCoro::Task<void> {
            try {
                co_await running;
            } catch (...) {
            }
        }(std::move(sending));
    } catch (const std::exception&) {
    }
}

void VoiceService::onConnectionStateChanged(RTCPeerConnectionNative* pc, const QString& peerId,
                                            RTCPeerConnectionState state) {
    // A connection that has been replaced or torn down speaks for no call any more.
    if (pc != _pc.get()) return;
    voice(QStringLiteral("Connection state: ") + stateText(state));
    switch (state) {
        case RTCPeerConnectionState::Closed:
        case RTCPeerConnectionState::Failed:
        case RTCPeerConnectionState::Disconnected:
            if (onDisconnected) onDisconnected(peerId);
            break;
        case RTCPeerConnectionState::Connected:
            if (onConnected) onConnected(peerId);
            startDetached(logIceRoute(peerId), kLog(u"route log failed: "));
            break;
        default:
            break;
    }
}

QCoro::Task<void> VoiceService::logIceRoute(QString peerId) {
    QPointer<VoiceService> self(this);
    const media::ConnectionGetter current = [self]() -> RTCPeerConnectionNative* {
        return self ? self->_pc.get() : nullptr;
    };
    const std::vector<std::chrono::milliseconds> delays{std::chrono::seconds(1), std::chrono::seconds(2),
                                                        std::chrono::seconds(4)};
    const auto route = co_await media::probeIceRoute(current, delays);
    if (!self) co_return;
    if (route)
        voice(QStringLiteral("ICE route to %1: %2").arg(peerId, route->toString()));
    else
        voice(QStringLiteral("ICE route to %1: no succeeded candidate pair found").arg(peerId));
}

void VoiceService::onRemoteTrack(const QString& peerId, const RTCTrackEvent& event) {
    const MediaStreamTrackPtr& track = event.track;
    const QString kind = track ? track->kind() : QString();
    voice(QStringLiteral("Remote track: %1 id=%2 streams=%3")
              .arg(kind, track ? track->id() : QString())
              .arg(event.streams.size()));
    if (kind == QLatin1String("video"))
        startDetached(handleRemoteVideoTrack(peerId, event), kLog());
    else if (kind == QLatin1String("audio")) {
        _audioReceiver = event.receiver;
        startDetached(rebindSframeAudioReceiver(event.receiver), kLog());
    }
}

// ---- renegotiation ----

QCoro::Task<std::optional<QString>> VoiceService::createRenegotiationOffer() {
    if (!_pc) {
        voice(QStringLiteral("createRenegotiationOffer: no PC"));
        co_return std::nullopt;
    }
    QPointer<VoiceService> self(this);
    const auto signaling = _pc->signalingState();
    if (signaling == RTCSignalingState::HaveRemoteOffer ||
        signaling == RTCSignalingState::HaveRemotePrAnswer) {
        voice(QStringLiteral("createRenegotiationOffer: signaling state %1 — rolling back stale remote offer")
                  .arg(media::toText(*signaling)));
        bool rolledBack = false;
        try {
            co_await _pc->setRemoteDescription(rollbackDescription());
            rolledBack = true;
        } catch (const std::exception&) {
        }
        if (!self || !_pc) co_return std::nullopt;
        if (!rolledBack) {
            try {
                co_await _pc->setLocalDescription(rollbackDescription());
            } catch (const std::exception& e) {
                if (self) voice(QStringLiteral("Rollback before offer failed: ") + what(e));
            }
            if (!self || !_pc) co_return std::nullopt;
        }
    }
    const RTCSessionDescription offer = co_await _pc->createOffer();
    if (!self || !_pc) co_return std::nullopt;
    co_await _pc->setLocalDescription(offer);
    if (!self) co_return std::nullopt;
    voice(QStringLiteral("Renegotiation offer created, SDP length=%1").arg(offer.sdp.size()));
    dumpSdp(QStringLiteral("RENEG-OFFER-OUT"), offer.sdp);
    co_return offer.sdp;
}

QCoro::Task<std::optional<QString>> VoiceService::handleRenegotiationOffer(QString sdp) {
    if (!_pc) {
        voice(QStringLiteral("handleRenegotiationOffer: no PC"));
        co_return std::nullopt;
    }
    QPointer<VoiceService> self(this);
    dumpSdp(QStringLiteral("RENEG-OFFER-IN"), sdp);
    std::exception_ptr failure;
    try {
        const RTCSessionDescription remote = described(sdp, QStringLiteral("offer"));
        co_await _pc->setRemoteDescription(remote);
        if (!self || !_pc) co_return std::nullopt;
        _remoteDescriptionSet = true;
        const RTCSessionDescription answer = co_await _pc->createAnswer();
        if (!self || !_pc) co_return std::nullopt;
        co_await _pc->setLocalDescription(answer);
        if (!self) co_return std::nullopt;
        voice(QStringLiteral("Renegotiation answer created, SDP length=%1").arg(answer.sdp.size()));
        dumpSdp(QStringLiteral("RENEG-ANSWER-OUT"), answer.sdp);
        scheduleRemoteVideoCheck();
        co_return answer.sdp;
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) std::rethrow_exception(failure);
    voice(QStringLiteral("Renegotiation answer failed: %1 — rolling back to stable").arg(whatOf(failure)));
    if (_pc) {
        bool done = false;
        try {
            co_await _pc->setLocalDescription(rollbackDescription());
            done = true;
            if (self) voice(QStringLiteral("Rollback via setLocalDescription succeeded"));
        } catch (const std::exception&) {
        }
        if (!done && self && _pc) {
            try {
                co_await _pc->setRemoteDescription(rollbackDescription());
                if (self) voice(QStringLiteral("Rollback via setRemoteDescription succeeded"));
            } catch (const std::exception& e) {
                if (self) voice(QStringLiteral("Rollback failed (PC may stay wedged): ") + what(e));
            }
        }
    }
    std::rethrow_exception(failure);
}

// ---- frame encryption ----

QCoro::Task<void> VoiceService::setSframeKey(QString peerId, QByteArray key) {
    if (!_pc) co_return;
    QPointer<VoiceService> self(this);
    if (!_cryptor) _cryptor = std::make_unique<FrameCryptorService>();
    FrameCryptorService* cryptor = _cryptor.get();
    if (log) cryptor->log = log;
    if (!_cryptorReady) {
        _cryptorReady = true;
        co_await cryptor->init();
        if (!self || _cryptor.get() != cryptor) co_return;
        cryptor->onCryptorState = [self](const QString&, const QString& kind, bool isReceiver,
                                         media::CryptorState state) {
            if (self) self->onCryptorState(kind, isReceiver, state);
        };
    }
    co_await cryptor->rotateKey(0, std::move(key));
    if (!self || _cryptor.get() != cryptor || !_pc) co_return;
    try {
        const auto senders = co_await _pc->getSenders();
        for (const auto& sender : senders) {
            if (!isAudio(sender->track())) continue;
            if (!self || _cryptor.get() != cryptor) co_return;
            co_await cryptor->enableForSender(peerId, sender);
            break;
        }
    } catch (const std::exception& e) {
        if (self) voice(QStringLiteral("Failed to enable SFrame sender: ") + what(e));
    }
    if (!self || _cryptor.get() != cryptor || !_pc) co_return;
    try {
        const auto receivers = co_await _pc->getReceivers();
        for (const auto& receiver : receivers) {
            if (!isAudio(receiver.track)) continue;
            if (!self || _cryptor.get() != cryptor) co_return;
            co_await cryptor->enableForReceiver(peerId, receiver);
            break;
        }
    } catch (const std::exception& e) {
        if (self) voice(QStringLiteral("Failed to enable SFrame receiver: ") + what(e));
    }
    if (!self || _cryptor.get() != cryptor) co_return;
    if (_videoOn) co_await enableSframeVideoSender();
    if (!self || _cryptor.get() != cryptor) co_return;
    if (_remoteRenderer) co_await rebindSframeVideoReceiver(std::nullopt);
    if (!self) co_return;
    voice(QStringLiteral("SFrame E2EE enabled for DM call with ") + peerId);
}

QCoro::Task<void> VoiceService::enableSframeVideoSender() {
    if (!_peerId || !_pc || !_cryptor || !_cryptor->keyActive()) co_return;
    QPointer<VoiceService> self(this);
    FrameCryptorService* cryptor = _cryptor.get();
    const QString peerId = *_peerId;
    try {
        const auto senders = co_await _pc->getSenders();
        if (!self || _cryptor.get() != cryptor) co_return;
        for (const auto& sender : senders) {
            if (!isVideo(sender->track())) continue;
            co_await cryptor->enableForSender(peerId, sender, QStringLiteral("video"));
            break;
        }
    } catch (const std::exception& e) {
        if (self) voice(QStringLiteral("Failed to enable SFrame video sender: ") + what(e));
    }
}

QCoro::Task<void> VoiceService::rebindSframeVideoReceiver(std::optional<RTCRtpReceiverNative> receiver) {
    if (!_peerId || !_pc || !_cryptor || !_cryptor->keyActive()) co_return;
    QPointer<VoiceService> self(this);
    FrameCryptorService* cryptor = _cryptor.get();
    const QString peerId = *_peerId;
    const QString kind = QStringLiteral("video");
    try {
        co_await cryptor->disableReceiver(peerId, kind);
        if (!self || _cryptor.get() != cryptor) co_return;
        if (!receiver) {
            if (!_pc) co_return;
            const auto receivers = co_await _pc->getReceivers();
            if (!self || _cryptor.get() != cryptor) co_return;
            for (const auto& r : receivers)
                if (isVideo(r.track)) receiver = r;
            if (!receiver) co_return;
        }
        co_await cryptor->enableForReceiver(peerId, *receiver, kind);
    } catch (const std::exception& e) {
        if (self) voice(QStringLiteral("SFrame video receiver rebind failed: ") + what(e));
    }
}

void VoiceService::onCryptorState(const QString& kind, bool isReceiver, media::CryptorState state) {
    using media::CryptorState;
    if (state != CryptorState::MissingKey && state != CryptorState::DecryptionFailed &&
        state != CryptorState::EncryptionFailed && state != CryptorState::InternalError)
        return;
    const std::int64_t now = nowUs();
    if (_lastHealUs && now - *_lastHealUs < 5000000) return;
    _lastHealUs = now;
    voice(QStringLiteral("SFrame cryptor failing (%1 %2: %3) — healing")
              .arg(kind, isReceiver ? QStringLiteral("rx") : QStringLiteral("tx"), media::toText(state)));
    startDetached(rebindSframeReceivers(), kLog());
    if (onSframeHealNeeded) onSframeHealNeeded();
}

QCoro::Task<void> VoiceService::rebindSframeReceivers() {
    return rebindSframeAudioReceiver(std::nullopt);
}

QCoro::Task<void> VoiceService::rebindSframeAudioReceiver(std::optional<RTCRtpReceiverNative> receiver) {
    if (!_peerId || !_cryptor || !_cryptor->keyActive()) co_return;
    QPointer<VoiceService> self(this);
    FrameCryptorService* cryptor = _cryptor.get();
    const QString peerId = *_peerId;
    try {
        co_await cryptor->disableReceiver(peerId);
        if (!self || _cryptor.get() != cryptor) co_return;
        if (!receiver) receiver = _audioReceiver;
        if (!receiver) {
            if (!_pc) co_return;
            const auto receivers = co_await _pc->getReceivers();
            if (!self || _cryptor.get() != cryptor) co_return;
            for (const auto& r : receivers)
                if (isAudio(r.track)) receiver = r;
            if (!receiver || !_pc) co_return;
        }
        co_await cryptor->enableForReceiver(peerId, *receiver);
        if (self) voice(QStringLiteral("SFrame receiver re-bound to new audio track"));
    } catch (const std::exception& e) {
        if (self) voice(QStringLiteral("SFrame receiver rebind failed: ") + what(e));
    }
}

// ---- tear-down ----

QCoro::Task<void> VoiceService::stopTracksAndDispose(MediaStreamPtr stream) {
    if (!stream) co_return;
    for (const auto& track : stream->getTracks()) co_await track->stop();
    co_await stream->dispose();
}

QCoro::Task<void> VoiceService::disposeRenderer(std::unique_ptr<RTCVideoRenderer> renderer) {
    return RTCVideoRenderer::release(std::move(renderer));
}

QCoro::Task<void> VoiceService::teardownMedia() {
    QPointer<VoiceService> self(this);
    const auto step = [this](const QString& failureLine, const std::exception& e) {
        voice(failureLine + what(e));
    };
    try {
        co_await stopTracksAndDispose(std::exchange(_localStream, nullptr));
    } catch (const std::exception& e) {
        if (self) step(QStringLiteral("local audio dispose failed (ignored): "), e);
    }
    if (!self) co_return;
    try {
        co_await stopTracksAndDispose(std::exchange(_cameraStream, nullptr));
    } catch (const std::exception& e) {
        if (self) step(QStringLiteral("local video dispose failed (ignored): "), e);
    }
    if (!self) co_return;
    try {
        co_await disposeRenderer(std::move(_localRenderer));
    } catch (const std::exception& e) {
        if (self) step(QStringLiteral("local renderer dispose failed (ignored): "), e);
    }
    if (!self) co_return;
    try {
        co_await disposeRenderer(std::move(_remoteRenderer));
    } catch (const std::exception& e) {
        if (self) step(QStringLiteral("remote renderer dispose failed (ignored): "), e);
    }
    if (!self) co_return;
    {
        MediaStreamPtr remote = std::exchange(_remoteVideoStream, nullptr);
        const bool synthetic = std::exchange(_remoteStreamSynthetic, false);
        if (synthetic && remote) {
            try {
                co_await remote->dispose();
            } catch (const std::exception& e) {
                if (self) step(QStringLiteral("remote stream dispose failed (ignored): "), e);
            }
            if (!self) co_return;
        }
    }
    if (auto pc = std::move(_pc)) {
        try {
            co_await pc->close();
        } catch (const std::exception& e) {
            if (self) step(QStringLiteral("pc close failed (ignored): "), e);
        }
        try {
            co_await pc->dispose();
        } catch (const std::exception& e) {
            if (self) step(QStringLiteral("pc dispose failed (ignored): "), e);
        }
        if (!self) co_return;
    }
    if (auto cryptor = std::move(_cryptor)) {
        try {
            co_await cryptor->dispose();
        } catch (const std::exception& e) {
            if (self) step(QStringLiteral("frame cryptor dispose failed (ignored): "), e);
        }
        if (!self) co_return;
    }
    _cryptorReady = false;
    _lastHealUs.reset();
    _pendingCandidates.clear();
    _videoOn = false;
    _remoteDescriptionSet = false;
}

QCoro::Task<void> VoiceService::endCall() {
    QPointer<VoiceService> self(this);
    voice(QStringLiteral("Ending call with ") + text(_peerId));
    stopVad();
    co_await teardownMedia();
    if (!self) co_return;
    _peerId.reset();
    _audioReceiver.reset();
    _muted = false;
    [](QCoro::Task<void> running) -> QCoro::Task<void> {
        try {
            co_await running;
        } catch (...) {
        }
    }(media::NativeAudioManagement::setCaptureMuted(false));
    _frontCamera = true;
}

// ---- audio controls ----

QCoro::Task<bool> VoiceService::setAudioInputDevice(std::optional<QString> deviceId) {
    audioInputDeviceId = deviceId;
    if (!_pc || !_localStream || _capturedMic == deviceId) co_return false;
    QPointer<VoiceService> self(this);
    // The engine swaps the source under the same sender where it can: no new track, no
    // renegotiation, and the sender's cryptor stays bound. Otherwise a new sender replaces it.
    const auto tracks = _localStream->audioTracks();
    if (!tracks.isEmpty()) {
        const MediaStreamPtr stream = _localStream;
        try {
            auto switching = switchMicInPlace
                                 ? switchMicInPlace(tracks.first(), deviceId)
                                 : media::NativeAudioManagement::switchAudioDevice(tracks.first(), deviceId);
            co_await switching;
            if (!self) co_return false;
            if (_localStream == stream) {
                _capturedMic = deviceId;
                voice(QStringLiteral("Mic switched live to ") + deviceId.value_or(QStringLiteral("default")) +
                      QStringLiteral(" (same sender)"));
                co_return false;
            }
        } catch (const std::exception& e) {
            if (!self) co_return false;
            voice(QStringLiteral("Mic switch in place failed: ") + what(e));
        }
    }
    if (!_pc || !_localStream || _capturedMic == audioInputDeviceId) co_return false;
    co_return co_await recaptureMic(audioInputDeviceId);
}

QCoro::Task<MediaStreamPtr> VoiceService::captureSwitchMicStream(std::optional<QString> deviceId) {
    QPointer<VoiceService> self(this);
    MediaStreamPtr stream;
    try {
        stream = co_await media::MediaDeviceNative::instance().getUserMedia(
            microphoneConstraints(deviceId, noiseSuppressAi, webrtcNsFallback));
    } catch (const std::exception& e) {
        if (self) voice(QStringLiteral("Mic switch: getUserMedia failed: ") + what(e));
        co_return MediaStreamPtr();
    }
    if (stream->audioTracks().isEmpty()) {
        try {
            co_await stream->dispose();
        } catch (const std::exception&) {
        }
        co_return MediaStreamPtr();
    }
    co_return stream;
}

QCoro::Task<bool> VoiceService::recaptureMic(std::optional<QString> deviceId) {
    QPointer<VoiceService> self(this);
    MediaStreamPtr stream = co_await captureSwitchMicStream(deviceId);
    if (!stream) co_return false;
    if (!self || !_pc) {
        try {
            co_await stopTracksAndDispose(stream);
        } catch (const std::exception&) {
        }
        co_return false;
    }
    const MediaStreamTrackPtr track = stream->audioTracks().first();
    track->setEnabled(!_muted);
    std::exception_ptr failure;
    try {
        const auto senders = co_await _pc->getSenders();
        for (const auto& sender : senders) {
            if (!isAudio(sender->track())) continue;
            if (!self || !_pc) throw std::runtime_error("the call ended");
            co_await _pc->removeTrack(sender);
            break;
        }
        if (!self || !_pc) throw std::runtime_error("the call ended");
        co_await _pc->addTrack(track, stream);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (self) voice(QStringLiteral("Mic switch: sender swap failed: ") + whatOf(failure));
        try {
            co_await stopTracksAndDispose(stream);
        } catch (const std::exception&) {
        }
        co_return false;
    }
    if (!self) co_return false;
    MediaStreamPtr old = std::exchange(_localStream, stream);
    _capturedMic = deviceId;
    try {
        co_await applyProcessingSettings();
    } catch (const std::exception&) {
    }
    if (!self) co_return false;
    co_await rebindSframeSenderTo(track);
    if (!self) co_return false;
    try {
        co_await stopTracksAndDispose(old);
    } catch (const std::exception&) {
    }
    if (!self) co_return true;
    voice(QStringLiteral("Mic switched live to ") + deviceId.value_or(QStringLiteral("default")));
    co_return true;
}

QCoro::Task<void> VoiceService::rebindSframeSenderTo(MediaStreamTrackPtr track) {
    if (!_cryptor || !_cryptor->keyActive() || !_peerId || !_pc) co_return;
    QPointer<VoiceService> self(this);
    FrameCryptorService* cryptor = _cryptor.get();
    const QString peerId = *_peerId;
    try {
        co_await cryptor->disableSender(peerId);
        if (!self || _cryptor.get() != cryptor || !_pc) co_return;
        const auto senders = co_await _pc->getSenders();
        for (const auto& sender : senders) {
            if (!sender->track() || sender->track()->id() != track->id()) continue;
            if (!self || _cryptor.get() != cryptor) co_return;
            co_await cryptor->enableForSender(peerId, sender);
            break;
        }
    } catch (const std::exception& e) {
        if (self) voice(QStringLiteral("Mic switch: SFrame re-bind failed: ") + what(e));
    }
}

QCoro::Task<void> VoiceService::setAudioOutputDevice(std::optional<QString> deviceId) {
    audioOutputDeviceId = deviceId;
    if (!deviceId) co_return;
    QPointer<VoiceService> self(this);
    try {
        co_await media::Helper::selectAudioOutput(*deviceId);
        if (self) voice(QStringLiteral("Audio output switched live to ") + *deviceId);
    } catch (const std::exception& e) {
        if (self) voice(QStringLiteral("Audio output switch failed: ") + what(e));
    }
    if (!self || !_localStream) co_return;
    if (!_capturedMic) {
        voice(QStringLiteral("Output switched with default input — no capture re-assert possible"));
        co_return;
    }
    try {
        co_await media::NativeAudioManagement::selectAudioInput(*_capturedMic);
        if (self) voice(QStringLiteral("Re-asserted audio input after output switch"));
    } catch (const std::exception& e) {
        if (self) voice(QStringLiteral("Input re-assert failed: ") + what(e));
    }
}

QCoro::Task<bool> VoiceService::updateNoiseSuppressAi(bool on) {
    QPointer<VoiceService> self(this);
    noiseSuppressAi = on;
    webrtcNsFallback = false;
    co_await syncNoiseSuppressAiEngine();
    if (!self) co_return false;
    voice(QStringLiteral("Updated AI noise suppression: ") + flag(on));
    if (!_pc || !_localStream) co_return false;
    co_return co_await recaptureMic(_capturedMic);
}

QCoro::Task<void> VoiceService::updateNoiseSuppressEngine(int engine) {
    noiseSuppressEngine = engine;
    if (!noiseSuppressAi) co_return;
    QPointer<VoiceService> self(this);
    webrtcNsFallback = false;
    co_await syncNoiseSuppressAiEngine();
    if (self) voice(QStringLiteral("Updated AI-NS engine: %1").arg(engine));
}

QCoro::Task<bool> VoiceService::reconcileNoiseSuppressAi() {
    if (!noiseSuppressAi || webrtcNsFallback) co_return false;
    QPointer<VoiceService> self(this);
    QVariantMap status;
    try {
        status = co_await media::NativeAudioManagement::getNoiseSuppressAiActive();
    } catch (const std::exception&) {
        co_return false;
    }
    if (!self) co_return false;
    voice(QStringLiteral("AI-NS reconcile status: ") + mapText(status));
    if (status.isEmpty() || !fallbackFor(status)) co_return false;
    webrtcNsFallback = true;
    voice(QStringLiteral("DFN cannot run here — falling back to WebRTC NS"));
    if (!_pc || !_localStream) co_return false;
    co_return co_await recaptureMic(_capturedMic);
}

QCoro::Task<void> VoiceService::updateVoiceEnhance(bool on) {
    voiceEnhance = on;
    QPointer<VoiceService> self(this);
    co_await media::NativeAudioManagement::setVoiceEnhance(voiceEnhance, voiceEnhanceDynamic,
                                                           voiceEnhanceMakeupDb);
    if (self) voice(QStringLiteral("Updated voice enhance: ") + flag(on));
}

QCoro::Task<void> VoiceService::updateVoiceEnhanceStrength(double makeupDb) {
    voiceEnhanceMakeupDb = makeupDb;
    QPointer<VoiceService> self(this);
    co_await media::NativeAudioManagement::setVoiceEnhance(voiceEnhance, voiceEnhanceDynamic,
                                                           voiceEnhanceMakeupDb);
    if (self)
        voice(QStringLiteral("Updated voice enhance strength: %1dB").arg(QString::number(makeupDb, 'f', 1)));
}

QCoro::Task<void> VoiceService::updateVoiceEnhanceDynamic(bool on) {
    voiceEnhanceDynamic = on;
    QPointer<VoiceService> self(this);
    co_await media::NativeAudioManagement::setVoiceEnhance(voiceEnhance, voiceEnhanceDynamic,
                                                           voiceEnhanceMakeupDb);
    if (self) voice(QStringLiteral("Updated voice enhance dynamic: ") + flag(on));
}

QCoro::Task<void> VoiceService::updateMicGain(double gain) {
    micGain = gain;
    QPointer<VoiceService> self(this);
    co_await media::NativeAudioManagement::setCaptureGain(gain);
    if (self) voice(QStringLiteral("Updated capture gain: ") + QString::number(gain, 'f', 2));
}

void VoiceService::setMuted(bool muted) {
    if (!_localStream || _localStream->audioTracks().isEmpty() || muted == _muted) return;
    _muted = muted;
    _localStream->audioTracks().first()->setEnabled(!muted);
    [](QCoro::Task<void> running) -> QCoro::Task<void> {
        try {
            co_await running;
        } catch (...) {
        }
    }(media::NativeAudioManagement::setCaptureMuted(muted));
    voice(QStringLiteral("Mute set: ") + flag(muted));
}

// ---- speaking ----

void VoiceService::startVad() {
    _vadTimer = std::make_unique<QTimer>();
    _vadTimer->setInterval(kSpeakingPollMs);
    connect(_vadTimer.get(), &QTimer::timeout, this,
            [this] { startDetached(pollSpeaking(), kLog(u"speaking poll failed: ")); });
    _vadTimer->start();
}

void VoiceService::stopVad() {
    _vadTimer.reset();
    _energyMemory.clear();
    _detector.reset();
    if (_lastLocalSpeaking || _lastRemoteSpeaking) {
        _lastLocalSpeaking = false;
        _lastRemoteSpeaking = false;
        if (onSpeakingChanged) onSpeakingChanged(false, false);
    }
}

QCoro::Task<void> VoiceService::pollSpeaking() {
    if (!_pc) co_return;
    QPointer<VoiceService> self(this);
    const bool muted = _muted;
    bool local = co_await _detector.poll(muted);
    if (!self || !_pc) co_return;
    bool remote = false;
    try {
        const auto stats = co_await _pc->getStats();
        if (!self) co_return;
        logVadStatsOnce(stats);
        for (const auto& entry : stats) {
            const bool audio =
                entry.values.value(QStringLiteral("kind")).toString() == QLatin1String("audio");
            if (entry.type == QLatin1String("inbound-rtp") && audio)
                remote = detectSpeech(entry.values, QStringLiteral("in-remote"), _energyMemory);
            if (!_detector.nativeLevelSeen() && !local && !_muted && audio &&
                (entry.type == QLatin1String("media-source") || entry.type == QLatin1String("outbound-rtp")))
                local = detectSpeech(entry.values, QStringLiteral("out-local"), _energyMemory);
        }
    } catch (const std::exception&) {
        if (!self) co_return;
        remote = false;
    }
    if (_muted) local = false;
    if (local != _lastLocalSpeaking || remote != _lastRemoteSpeaking) {
        _lastLocalSpeaking = local;
        _lastRemoteSpeaking = remote;
        if (onSpeakingChanged) onSpeakingChanged(local, remote);
    }
}

void VoiceService::logVadStatsOnce(const QList<media::StatsEntry>& stats) {
    if (_vadStatsLogged) return;
    _vadStatsLogged = true;
    QStringList parts;
    for (const auto& entry : stats) {
        if (entry.values.value(QStringLiteral("kind")).toString() != QLatin1String("audio")) continue;
        if (entry.type != QLatin1String("media-source") && entry.type != QLatin1String("outbound-rtp") &&
            entry.type != QLatin1String("inbound-rtp"))
            continue;
        const auto value = [&](const QString& key) {
            const auto it = entry.values.constFind(key);
            return it == entry.values.constEnd() ? QStringLiteral("null") : it->toString();
        };
        parts << QStringLiteral("%1: audioLevel=%2 totalAudioEnergy=%3 keys=%4")
                     .arg(entry.type, value(QStringLiteral("audioLevel")),
                          value(QStringLiteral("totalAudioEnergy")),
                          entry.values.keys().join(QLatin1Char(',')));
    }
    writeLog(logs::vadDiag() +
             (parts.isEmpty() ? QStringLiteral("no audio reports") : parts.join(QStringLiteral(" | "))));
}

QCoro::Task<void> VoiceService::setRemoteAudioVolume(double volume) {
    if (!_pc) co_return;
    QPointer<VoiceService> self(this);
    const auto receivers = co_await _pc->getReceivers();
    if (!self) co_return;
    for (const auto& receiver : receivers) {
        if (!isAudio(receiver.track)) continue;
        co_await setRemoteTrackVolume(receiver.track, volume);
        if (self) voice(QStringLiteral("Remote audio volume set to ") + QString::number(volume, 'f', 2));
        co_return;
    }
}

QCoro::Task<QStringList> VoiceService::getRemoteAudioTrackIds() {
    if (!_pc) co_return QStringList();
    const auto receivers = co_await _pc->getReceivers();
    QStringList ids;
    for (const auto& receiver : receivers)
        if (isAudio(receiver.track) && !receiver.track->id().isEmpty()) ids << receiver.track->id();
    co_return ids;
}

// ---- video ----

QCoro::Task<bool> VoiceService::toggleVideo() {
    const auto lock = _cameraLock;
    CameraLock::Acquire acquire{*lock};
    co_await acquire;
    CameraLock::Held held{lock};
    QPointer<VoiceService> self(this);
    if (!self || !_pc) co_return false;
    if (_videoOn) {
        co_await disableVideoDesktop();
        co_return self ? _videoOn : false;
    }
    const bool enabled = co_await enableVideoDesktop();
    co_return (enabled && self && _videoOn);
}

QCoro::Task<bool> VoiceService::enableVideoDesktop() {
    QPointer<VoiceService> self(this);
    voice(QStringLiteral("Capturing camera for video enable"));
    try {
        const QVariantMap constraints = cameraConstraints(cameraDeviceId, _frontCamera);
        if (auto left = std::exchange(_cameraStream, nullptr)) co_await stopTracksAndDispose(left);
        if (!self) co_return false;
        const std::optional<QString> device = cameraDeviceId;
        auto stream = co_await media::MediaDeviceNative::instance().getUserMedia(constraints);
        if (!self || !_pc) {
            co_await stopTracksAndDispose(stream);
            co_return false;
        }
        _cameraStream = stream;
        _capturedCamera = device;
        if (stream->videoTracks().isEmpty()) {
            voice(QStringLiteral("No camera available"));
            _cameraStream.reset();
            co_await stream->dispose();
            co_return false;
        }
        const MediaStreamTrackPtr track = stream->videoTracks().first();
        co_await _pc->addTrack(track, stream);
        if (!self) co_return false;
        voice(QStringLiteral("toggleVideo: added new video track via addTrack"));
        co_await enableSframeVideoSender();
        if (!self) co_return false;
        co_await constrainCameraCodecs(track->id());
        if (!self) co_return false;
        _videoOn = true;
        co_await initLocalRenderer();
        if (!self) co_return false;
        voice(QStringLiteral("Video enabled, camera active"));
        scheduleVideoStatsProbes(QStringLiteral("send"));
        co_return true;
    } catch (const std::exception& e) {
        if (self) voice(QStringLiteral("Failed to capture camera: ") + what(e));
        co_return false;
    }
}

QCoro::Task<void> VoiceService::disableVideoDesktop() {
    QPointer<VoiceService> self(this);
    try {
        if (_pc) {
            const auto senders = co_await _pc->getSenders();
            for (const auto& sender : senders) {
                if (!isVideo(sender->track())) continue;
                if (!self || !_pc) co_return;
                co_await _pc->removeTrack(sender);
                if (!self) co_return;
                voice(QStringLiteral("toggleVideo: removed video sender"));
                if (_cryptor && _peerId) co_await _cryptor->disableSender(*_peerId, QStringLiteral("video"));
                break;
            }
        }
    } catch (const std::exception& e) {
        if (self) voice(QStringLiteral("toggleVideo: removeTrack failed: ") + what(e));
    }
    if (!self) co_return;
    // A failure here reaches the caller of the toggle.
    co_await stopTracksAndDispose(std::exchange(_cameraStream, nullptr));
    if (!self) co_return;
    co_await disposeRenderer(std::move(_localRenderer));
    if (!self) co_return;
    _videoOn = false;
    voice(QStringLiteral("Video disabled, camera released"));
}

QCoro::Task<void> VoiceService::constrainCameraCodecs(QString trackId) {
    if (!_pc) co_return;
    QPointer<VoiceService> self(this);
    try {
        const auto capabilities = co_await media::getRtpSenderCapabilities(QStringLiteral("video"));
        if (!self || !_pc) co_return;
        const auto preference = cameraCodecPreference(capabilities);
        if (preference.isEmpty()) co_return;
        auto transceivers = co_await _pc->getTransceivers();
        for (auto& transceiver : transceivers) {
            const auto& sender = transceiver.sender();
            if (!sender || !sender->track() || sender->track()->id() != trackId) continue;
            co_await transceiver.setCodecPreferences(preference);
            if (self)
                voice(QStringLiteral("Constrained camera codecs for track %1 (%2/%3 kept)")
                          .arg(trackId)
                          .arg(preference.size())
                          .arg(capabilities.size()));
            co_return;
        }
    } catch (const std::exception& e) {
        if (self) voice(QStringLiteral("_constrainCameraCodecs failed: ") + what(e));
    }
}

QCoro::Task<std::unique_ptr<RTCVideoRenderer>> VoiceService::boundRenderer(MediaStreamPtr stream) {
    auto renderer =
        std::make_unique<RTCVideoRenderer>(&media::WebRTC::invokeMethod, media::WebRTC::channels());
    co_await renderer->initialize();
    renderer->setSrcObject(rendererStreamOf(stream));
    co_return renderer;
}

QCoro::Task<void> VoiceService::initLocalRenderer() {
    QPointer<VoiceService> self(this);
    if (auto old = std::move(_localRenderer)) co_await disposeRenderer(std::move(old));
    if (!self || !_cameraStream) co_return;
    const MediaStreamPtr stream = _cameraStream;
    auto renderer = co_await boundRenderer(stream);
    if (!self) co_return;
    _localRenderer = std::move(renderer);
    voice(QStringLiteral("Local video renderer initialized"));
}

QCoro::Task<bool> VoiceService::setCameraDevice(std::optional<QString> deviceId) {
    cameraDeviceId = deviceId;
    if (!_pc || !_videoOn || _capturedCamera == deviceId) co_return false;
    const auto lock = _cameraLock;
    CameraLock::Acquire acquire{*lock};
    co_await acquire;
    CameraLock::Held held{lock};
    QPointer<VoiceService> self(this);
    if (!self) co_return false;
    co_return co_await switchCameraDeviceLocked(deviceId);
}

QCoro::Task<bool> VoiceService::switchCameraDeviceLocked(std::optional<QString> deviceId) {
    if (!_pc || !_videoOn) co_return false;
    QPointer<VoiceService> self(this);
    MediaStreamPtr stream;
    try {
        stream = co_await media::MediaDeviceNative::instance().getUserMedia(
            cameraConstraints(deviceId, _frontCamera));
    } catch (const std::exception& e) {
        if (self) voice(QStringLiteral("Camera switch: getUserMedia failed: ") + what(e));
        co_return false;
    }
    if (stream->videoTracks().isEmpty() || !self || !_pc) {
        try {
            co_await stopTracksAndDispose(stream);
        } catch (const std::exception&) {
        }
        co_return false;
    }
    const MediaStreamTrackPtr track = stream->videoTracks().first();
    std::exception_ptr failure;
    try {
        const auto senders = co_await _pc->getSenders();
        for (const auto& sender : senders) {
            if (!isVideo(sender->track())) continue;
            if (!self || !_pc) throw std::runtime_error("the call ended");
            co_await _pc->removeTrack(sender);
            break;
        }
        if (!self || !_pc) throw std::runtime_error("the call ended");
        co_await _pc->addTrack(track, stream);
        if (!self) throw std::runtime_error("the call ended");
        co_await constrainCameraCodecs(track->id());
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (self) voice(QStringLiteral("Camera switch: sender swap failed: ") + whatOf(failure));
        try {
            co_await stopTracksAndDispose(stream);
        } catch (const std::exception&) {
        }
        co_return false;
    }
    if (!self) co_return false;
    MediaStreamPtr old = std::exchange(_cameraStream, stream);
    _capturedCamera = deviceId;
    co_await initLocalRenderer();
    if (!self) co_return false;
    try {
        co_await stopTracksAndDispose(old);
    } catch (const std::exception&) {
    }
    if (!self) co_return true;
    voice(QStringLiteral("Camera switched live to ") + deviceId.value_or(QStringLiteral("default")));
    co_return true;
}

QCoro::Task<bool> VoiceService::switchCamera() {
    QPointer<VoiceService> self(this);
    if (_videoOn && _cameraStream && !_cameraStream->videoTracks().isEmpty()) {
        const bool front = co_await media::Helper::switchCamera(_cameraStream->videoTracks().first());
        if (!self) co_return front;
        _frontCamera = front;
        voice(QStringLiteral("Camera switched, front=") + flag(_frontCamera));
    }
    co_return _frontCamera;
}

QCoro::Task<void> VoiceService::handleRemoteVideoTrack(QString peerId, RTCTrackEvent event) {
    QPointer<VoiceService> self(this);
    co_await rebindSframeVideoReceiver(event.receiver);
    if (!self) co_return;
    std::unique_ptr<RTCVideoRenderer> oldRenderer;
    MediaStreamPtr oldStream;
    bool oldSynthetic = false;
    try {
        MediaStreamPtr stream;
        bool synthetic = false;
        if (!event.streams.isEmpty()) {
            stream = event.streams.first();
            voice(QStringLiteral("Using stream from onTrack event (streams=%1)").arg(event.streams.size()));
        } else {
            voice(QStringLiteral("onTrack fired with streams=0, creating synthetic stream"));
            stream =
                co_await media::createLocalMediaStream(QStringLiteral("remote-video-") + event.track->id());
            if (!self) co_return;
            co_await stream->addTrack(event.track);
            if (!self) co_return;
            synthetic = true;
        }
        auto renderer = co_await boundRenderer(stream);
        if (!self) co_return;
        voice(QStringLiteral("Remote video renderer initialized, track=%1, stream=%2")
                  .arg(event.track->id(), stream->streamId()));
        oldRenderer = std::exchange(_remoteRenderer, std::move(renderer));
        oldStream = std::exchange(_remoteVideoStream, stream);
        oldSynthetic = std::exchange(_remoteStreamSynthetic, synthetic);
        RTCVideoRenderer* bound = _remoteRenderer.get();
        // Release the replaced media.
        try {
            co_await disposeRenderer(std::move(oldRenderer));
        } catch (const std::exception& e) {
            if (self) voice(QStringLiteral("Old renderer dispose failed (non-fatal): ") + what(e));
        }
        if (!self) co_return;
        if (oldSynthetic && oldStream) {
            try {
                co_await oldStream->dispose();
            } catch (const std::exception& e) {
                if (self)
                    voice(QStringLiteral("Old synthetic stream dispose failed (non-fatal): ") + what(e));
            }
            if (!self) co_return;
        }
        co_await QCoro::sleepFor(std::chrono::milliseconds(100));
        if (!self) co_return;
        if (onRemoteVideoReady) onRemoteVideoReady(peerId);
        scheduleVideoStatsProbes(QStringLiteral("recv"));
        for (const int delayMs : {400, 1200}) {
            QTimer::singleShot(delayMs, this, [this, bound, stream] {
                if (_remoteRenderer.get() != bound || _remoteVideoStream != stream) return;
                const auto value = bound->value();
                voice(QStringLiteral("Remote renderer value before re-assert: %1x%2 rotation=%3")
                          .arg(value->width)
                          .arg(value->height)
                          .arg(value->rotation));
                try {
                    bound->setSrcObject(rendererStreamOf(stream));
                } catch (const std::exception& e) {
                    voice(QStringLiteral("Renderer binding re-assert failed: ") + what(e));
                }
            });
        }
    } catch (const std::exception& e) {
        if (self) voice(QStringLiteral("ERROR handling remote video track: ") + what(e));
    }
}

void VoiceService::scheduleRemoteVideoCheck() {
    QTimer::singleShot(150, this, [this] { startDetached(checkRemoteVideoTrack(), kLog()); });
}

QCoro::Task<void> VoiceService::checkRemoteVideoTrack() {
    if (!_pc || _remoteRenderer) co_return;
    QPointer<VoiceService> self(this);
    try {
        const auto receivers = co_await _pc->getReceivers();
        for (const auto& receiver : receivers) {
            if (!self) co_return;
            if (co_await adoptOrphanRemoteVideoReceiver(receiver)) break;
        }
    } catch (const std::exception& e) {
        if (self) voice(QStringLiteral("_checkRemoteVideoTrack error: ") + what(e));
    }
}

QCoro::Task<bool> VoiceService::adoptOrphanRemoteVideoReceiver(RTCRtpReceiverNative receiver) {
    if (!isVideo(receiver.track)) co_return false;
    QPointer<VoiceService> self(this);
    voice(QStringLiteral("_checkRemoteVideoTrack: found video track %1 without renderer — creating manually")
              .arg(receiver.track->id()));
    MediaStreamPtr stream =
        co_await media::createLocalMediaStream(QStringLiteral("remote-video-") + receiver.track->id());
    if (!self) co_return false;
    std::optional<QString> addFailure;
    try {
        co_await stream->addTrack(receiver.track);
    } catch (const std::exception& e) {
        addFailure = what(e);
    }
    if (addFailure) {
        if (self)
            voice(QStringLiteral("_checkRemoteVideoTrack: addTrack failed (%1), disposing partial stream")
                      .arg(*addFailure));
        try {
            co_await stream->dispose();
        } catch (const std::exception&) {
        }
        co_return false;
    }
    if (!self) co_return false;
    auto renderer = co_await boundRenderer(stream);
    if (!self) co_return false;
    auto oldRenderer = std::exchange(_remoteRenderer, std::move(renderer));
    auto oldStream = std::exchange(_remoteVideoStream, stream);
    const bool oldSynthetic = std::exchange(_remoteStreamSynthetic, true);
    try {
        co_await disposeRenderer(std::move(oldRenderer));
    } catch (const std::exception&) {
    }
    if (oldSynthetic && oldStream) {
        try {
            co_await oldStream->dispose();
        } catch (const std::exception&) {
        }
    }
    if (!self) co_return true;
    voice(QStringLiteral("_checkRemoteVideoTrack: renderer created for track=%1, stream=%2")
              .arg(receiver.track->id(),
                   _remoteVideoStream ? _remoteVideoStream->streamId() : QStringLiteral("null")));
    co_await QCoro::sleepFor(std::chrono::milliseconds(100));
    if (self && _peerId && onRemoteVideoReady) onRemoteVideoReady(*_peerId);
    co_return true;
}

void VoiceService::scheduleVideoStatsProbes(const QString& label) {
    for (const int delayMs : {2000, 6000, 12000})
        QTimer::singleShot(delayMs, this,
                           [this, label] { startDetached(probeVideoStats(label), logs::videoStats()); });
}

QCoro::Task<void> VoiceService::probeVideoStats(QString label) {
    if (!_pc) co_return;
    QPointer<VoiceService> self(this);
    const QString tag = logs::videoStats() + label;
    try {
        const auto stats = co_await _pc->getStats();
        if (!self) co_return;
        for (const auto& entry : stats) {
            const QVariantMap& v = entry.values;
            const auto get = [&v](const char* key) {
                const auto it = v.constFind(QLatin1String(key));
                return it == v.constEnd() || it->isNull() ? QStringLiteral("null") : it->toString();
            };
            if (entry.type == QLatin1String("codec")) {
                const QString mime = v.value(QStringLiteral("mimeType")).toString();
                if (mime.toLower().startsWith(QLatin1String("video")))
                    writeLog(QStringLiteral("%1 codec id=%2: %3 payloadType=%4 fmtp=%5")
                                 .arg(tag, entry.id, mime, get("payloadType"), get("sdpFmtpLine")));
                continue;
            }
            if (entry.type != QLatin1String("inbound-rtp") && entry.type != QLatin1String("outbound-rtp"))
                continue;
            const QString kind = v.contains(QStringLiteral("kind"))
                                     ? v.value(QStringLiteral("kind")).toString()
                                     : v.value(QStringLiteral("mediaType")).toString();
            if (kind != QLatin1String("video")) continue;
            if (entry.type == QLatin1String("outbound-rtp"))
                writeLog(tag + QStringLiteral(" outbound: bytes=") + get("bytesSent") +
                         " packets=" + get("packetsSent") + " framesEncoded=" + get("framesEncoded") +
                         " framesSent=" + get("framesSent") + " keyFramesEncoded=" + get("keyFramesEncoded") +
                         " size=" + get("frameWidth") + "x" + get("frameHeight") +
                         " encoder=" + get("encoderImplementation") + " qualityLimitation=" +
                         get("qualityLimitationReason") + " codecId=" + get("codecId"));
            else
                writeLog(tag + QStringLiteral(" inbound: bytes=") + get("bytesReceived") +
                         " packets=" + get("packetsReceived") + " framesReceived=" + get("framesReceived") +
                         " framesDecoded=" + get("framesDecoded") + " framesDropped=" + get("framesDropped") +
                         " keyFramesDecoded=" + get("keyFramesDecoded") + " pli=" + get("pliCount") +
                         " nack=" + get("nackCount") + " size=" + get("frameWidth") + "x" +
                         get("frameHeight") + " decoder=" + get("decoderImplementation") +
                         " codecId=" + get("codecId"));
        }
    } catch (const std::exception& e) {
        if (self) writeLog(QStringLiteral("%1 probe failed: %2").arg(tag, what(e)));
    }
}

}  // namespace tarvex

#include "moc_voice_service.cpp"
