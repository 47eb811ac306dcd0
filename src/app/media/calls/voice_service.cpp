/*
 * Prepares the session descriptions, capture constraints and codec order of a voice call, judges
 * speech from statistics, and takes the call's media down again. `endCall` stops speech detection,
 * awaits `teardownMedia` and then clears the state that belongs to the peer. The service may be
 * destroyed during an await, so both hold a guarded pointer and check it before using members
 * again. Streams, renderers, connection and cryptor are moved out of their members before they are
 * awaited, so a second tear-down that starts meanwhile does not release them twice.
 */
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
#include "app/media/calls/voice_service_parts.h"

namespace tarvex {

namespace voice_service_parts {

QString text(const std::optional<QString>& value) {
    return value ? *value : QStringLiteral("null");
}

// An exception pointer can only be inspected by throwing it again. It must not be null, as
// rethrowing a null one is undefined.
QString whatOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return what(e);
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

bool isAudio(const MediaStreamTrackPtr& track) {
    return track && track->kind() == QLatin1String("audio");
}

bool isVideo(const MediaStreamTrackPtr& track) {
    return track && track->kind() == QLatin1String("video");
}

}  // namespace voice_service_parts

using namespace voice_service_parts;

VoiceService::VoiceService(QVariantMap iceConfiguration, QObject* parent)
    : QObject(parent),
      iceConfiguration(std::move(iceConfiguration)),
      _cameraLock(std::make_shared<CameraLock>()) {
    _clock.start();
}

// A destructor cannot await, so `teardownMedia` does not run here. The timers are stopped and the
// connection's callbacks emptied so that no later event goes through them to a destroyed service.
VoiceService::~VoiceService() {
    if (_vadTimer) _vadTimer->stop();
    if (_pathTimer) _pathTimer->stop();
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

// Whole microseconds since construction, not the time of day, unless `clockUs` supplies them:
// 2,500,999 ns gives 2500.
std::int64_t VoiceService::nowUs() const {
    return clockUs ? clockUs() : _clock.nsecsElapsed() / 1000;
}

// ---- pure helpers ----

std::optional<QString> VoiceService::findOpusPayloadType(const QString& sdp) {
    // "a=rtpmap:111 opus/48000/2" gives "111". The number is negotiated for each session, so it
    // has to be read from the text; the first match wins.
    static const QRegularExpression pattern(QStringLiteral("a=rtpmap:(\\d+)\\s+opus/48000"),
                                            QRegularExpression::CaseInsensitiveOption);
    for (const QString& line : sdp.split(QStringLiteral("\r\n"))) {
        const auto match = pattern.match(line);
        if (match.hasMatch()) return match.captured(1);
    }
    return std::nullopt;
}

// Replaces the whole Opus parameter line, dropping parameters that stood there before. Payload
// type 111 at 32000 in mono gives "a=fmtp:111 minptime=10;useinbandfec=1;maxaveragebitrate=32000".
// A description without Opus comes back unchanged.
QString VoiceService::mungeOpusParams(const QString& sdp, int bitrate, bool stereo,
                                      const std::function<void(const QString&)>& log) {
    const auto pt = findOpusPayloadType(sdp);
    if (!pt) return sdp;
    QStringList params{QStringLiteral("minptime=10"), QStringLiteral("useinbandfec=1"),
                       QStringLiteral("maxaveragebitrate=%1").arg(bitrate)};
    if (stereo) params << QStringLiteral("stereo=1") << QStringLiteral("sprop-stereo=1");
    if (log) log(kLog(u"Opus SDP munge: PT=%1 bitrate=%2 stereo=%3").arg(*pt).arg(bitrate).arg(flag(stereo)));
    // The trailing space keeps payload type 11 from matching the line of 111.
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
    // With no parameter line to replace, the new one goes directly below the codec's own mapping
    // line.
    const QString mapping = QStringLiteral("a=rtpmap:") + *pt + QLatin1Char(' ');
    QStringList out;
    for (const QString& l : sdp.split(QStringLiteral("\r\n"))) {
        out << l;
        if (l.startsWith(mapping)) out << line;
    }
    return out.join(QStringLiteral("\r\n"));
}

// Only lines with these prefixes are written out; others, such as "a=ice-pwd:" or "a=candidate:",
// stay out of the log.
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
    // WebRTC's own suppression is on unless the AI suppression is wanted and no fallback is asked
    // for, so the two do not normally filter the same signal. AI on with fallback false gives
    // false; the other combinations give true.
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
    // "ideal" states a wish, not a limit: a camera that lacks 640x480 at 30 frames can still be
    // opened.
    QVariantMap video{{QStringLiteral("width"), QVariantMap{{QStringLiteral("ideal"), 640}}},
                      {QStringLiteral("height"), QVariantMap{{QStringLiteral("ideal"), 480}}},
                      {QStringLiteral("frameRate"), QVariantMap{{QStringLiteral("ideal"), 30}}}};
    // A chosen device decides alone; `frontCamera` matters only when no device id is given.
    if (deviceId)
        video.insert(QStringLiteral("optional"),
                     QVariantList{QVariantMap{{QStringLiteral("sourceId"), *deviceId}}});
    else
        video.insert(QStringLiteral("facingMode"),
                     frontCamera ? QStringLiteral("user") : QStringLiteral("environment"));
    return QVariantMap{{QStringLiteral("audio"), false}, {QStringLiteral("video"), video}};
}

// Puts VP8 first, followed by the retransmission and error correction formats, and drops every
// other codec: VP9, rtx, VP8, red becomes VP8, rtx, red. Without VP8 in the capabilities, only the
// companions are left, or nothing.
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
    // A level given as a string is passed over although it could be converted, and the energy
    // comparison decides instead.
    if (level != values.constEnd() && level->canConvert<double>() && level->typeId() != QMetaType::QString)
        return level->toDouble() > 0.01;
    // The energy is a running total, so its growth since the last call with this key is what
    // counts. From 0.5 to 0.5002 is speech, from 0.5 to 0.50005 is not. A key seen for the first
    // time is compared with 0.
    const double energy = values.value(QStringLiteral("totalAudioEnergy")).toDouble();
    const auto remembered = energyMemory.find(memoryKey);
    const double previous = remembered == energyMemory.end() ? 0.0 : remembered->second;
    energyMemory[memoryKey] = energy;
    return energy - previous > 0.0001;
}

// ---- tear-down ----

QCoro::Task<void> VoiceService::stopTracksAndDispose(MediaStreamPtr stream) {
    if (!stream) co_return;
    // The tracks stop one by one before the stream goes. An exception from a stop ends the
    // coroutine here and reaches the caller, which logs it.
    for (const auto& track : stream->getTracks()) co_await track->stop();
    co_await stream->dispose();
}

QCoro::Task<void> VoiceService::disposeRenderer(std::unique_ptr<RTCVideoRenderer> renderer) {
    return RTCVideoRenderer::release(std::move(renderer));
}

// Each release has its own catch, so that a failing one is logged and the next still runs. The
// failure line is written only while the service exists, because `step` uses it.
QCoro::Task<void> VoiceService::teardownMedia() {
    QPointer<VoiceService> self(this);
    const auto step = [this](const QString& failureLine, const std::exception& e) {
        voice(failureLine + what(e));
    };
    stopPathWatch();
    co_await closeRetiringLeg();
    if (!self) co_return;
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
        // Only a stream flagged as synthetic is disposed; for any other, just the reference held
        // here is dropped.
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
        // There is no check for a destroyed service between close and dispose: `pc` is a local by
        // now, and its dispose has to run even if the service has gone.
        try {
            co_await pc->dispose();
        } catch (const std::exception& e) {
            if (self) step(QStringLiteral("pc dispose failed (ignored): "), e);
        }
        if (!self) co_return;
    }
    // Comes after the connection, so the cryptor still exists while the connection shuts down.
    if (auto cryptor = std::move(_cryptor)) {
        try {
            co_await cryptor->dispose();
        } catch (const std::exception& e) {
            if (self) step(QStringLiteral("frame cryptor dispose failed (ignored): "), e);
        }
        if (!self) co_return;
    }
    // Reset last, so code that runs during the awaits above can still see `_videoOn` true although
    // the camera stream has already been taken out.
    _cryptorReady = false;
    _lastHealUs.reset();
    _videoOn = false;
    _remoteDescriptionSet = false;
    _offerOpen = false;
}

QCoro::Task<void> VoiceService::endCall() {
    QPointer<VoiceService> self(this);
    // Logged before the tear-down because the peer id is cleared further down.
    voice(QStringLiteral("Ending call with ") + text(_peerId));
    stopVad();
    co_await teardownMedia();
    if (!self) co_return;
    // Cleared after the tear-down and only if the service survived it, so the peer id stays
    // readable while the media is being released.
    _pendingCandidates.clear();
    _pendingCallId.clear();
    _peerId.reset();
    _audioReceiver.reset();
    _muted = false;
    // Lifts the native capture mute so that it does not carry over into a later call. Nobody
    // awaits it, so `endCall` does not wait for the result and a failure is swallowed. The task is
    // a parameter, not a capture, because a parameter lives in the coroutine while the lambda
    // object is gone after this statement.
    [](QCoro::Task<void> running) -> QCoro::Task<void> {
        try {
            co_await running;
        } catch (...) {
        }
    }(media::NativeAudioManagement::setCaptureMuted(false));
    // The next call starts with the front camera again, whichever one was used last.
    _frontCamera = true;
}

}  // namespace tarvex

#include "moc_voice_service.cpp"
