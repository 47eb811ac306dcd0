/*
 * Drives one peer connection that either sends a captured screen or receives one. The sending path
 * builds a preview renderer, a transceiver shaped by the cap and codec order, and an offer; the
 * receiving path takes an offer, flushes early candidates and answers, with the picture arriving
 * through a track callback. Once connected, a route probe, cap enforcement and a watchdog run
 * beside it. Nearly all work is suspendable, so code after a wait checks that the service, and
 * where needed the same connection, still exists. Closing returns the object to a state from which
 * a new offer can start.
 */
#include "app/media/screen_share/screen_share_service.h"

#include <qcoro/qcorotimer.h>
#include <QElapsedTimer>
#include <QPointer>

#include <algorithm>
#include <exception>

#include "binding/helper.h"
#include "binding/ice_route.h"
#include "binding/rtc_factory_native.h"
#include "binding/rtc_rtp_sender_native.h"
#include "binding/rtc_rtp_transceiver_native.h"
#include "binding/rtc_states.h"
#include "binding/video/rtc_video_renderer.h"
#include "binding/web_rtc.h"
#include "app/detached_task.h"
#include "app/media/screen_share/screen_audio_capturer.h"
#include "app/media/screen_share/screen_share_encoding.h"
#include "tarvex/log_area.h"
#include "app/models/qt_text.h"

namespace tarvex {

using media::MediaStreamPtr;
using media::MediaStreamTrackPtr;
using media::RTCPeerConnectionNative;
using media::RTCPeerConnectionState;
using media::RTCRtpEncoding;
using media::RTCSessionDescription;
using media::RTCVideoRenderer;
using screen_share_parts::baseEncoding;

namespace {

// Rethrowing is the standard way to look inside a stored exception. Anything not derived from the
// standard exception type still yields a text, so the teardown log has a reason.
QString whatOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return QStringLiteral("unknown error");
    }
}

// Counts from the first call in this process and is unaffected by changes of the system time. Only
// differences between two readings mean anything.
qint64 monotonicUs() {
    static QElapsedTimer clock = [] {
        QElapsedTimer t;
        t.start();
        return t;
    }();
    return clock.nsecsElapsed() / 1000;
}

std::unique_ptr<RTCVideoRenderer> newRenderer() {
    return std::make_unique<RTCVideoRenderer>(&media::WebRTC::invokeMethod, media::WebRTC::channels());
}

}  // namespace

// The route line; a forwarder leg names itself as a blind relay hop.
QString iceRouteLine(bool forwarder, bool found, const QString& route) {
    const QString none = QLatin1String("no succeeded candidate pair found");
    if (forwarder)
        return QLatin1String("ICE route: Forwarder leg (blind relay hop) — ") +
               (found ? QLatin1String("pair ") + route : none);
    return QLatin1String("ICE route: ") + (found ? route : none);
}

ScreenShareService::ScreenShareService(QVariantMap ice, bool forwarder, QObject* parent)
    : QObject(parent), iceConfiguration(std::move(ice)), forwarderLeg(forwarder) {}

// A destructor cannot wait, so the connection and renderers are moved into detached tasks that own
// them until their asynchronous release is done. The connection is a parameter of its task, which
// keeps it in the coroutine frame.
ScreenShareService::~ScreenShareService() {
    stopLivenessWatchdog();
    if (_audioCapturer) _audioCapturer->stop();
    // The engine objects end with their own close; a leg dropped without close still stops them.
    if (_pc)
        startDetached(
            [](std::unique_ptr<RTCPeerConnectionNative> pc) -> QCoro::Task<void> {
                co_await pc->close();
                co_await pc->dispose();
            }(std::move(_pc)),
            kLog(u"pc close failed (ignored): "));
    if (_localRenderer) startDetached(RTCVideoRenderer::release(std::move(_localRenderer)), kLog());
    if (_remoteRenderer) startDetached(RTCVideoRenderer::release(std::move(_remoteRenderer)), kLog());
}

void ScreenShareService::say(const QString& text) const {
    if (log) log(kLog(text));
}

bool ScreenShareService::capturingAudio() const {
    return _audioCapturer && _audioCapturer->running();
}

// ---- shaping ----

RTCRtpEncoding ScreenShareService::shapedEncoding(RTCRtpEncoding e, QSize capture, QSize target,
                                                  int frameRate, const ReportSink& log) {
    // A target side below 1 is raised to 1, which keeps the divisions below defined.
    const int tW = std::max(1, target.width());
    const int tH = std::max(1, target.height());
    double scale = 1.0;
    if (tW < capture.width() || tH < capture.height()) {
        // The larger ratio is used for both sides, so the picture keeps its shape and fits inside
        // the target. A 3440x1440 capture with a 1920x1080 target gives ratios of 1.79 and 1.33;
        // 1.79 is taken and the result is about 1920x804. A capture already within the target
        // keeps 1.0 and is not enlarged.
        scale = std::max(double(capture.width()) / tW, double(capture.height()) / tH);
        if (log)
            log(kLog(u"Set scaleResolutionDownBy=%1 (%2x%3 -> %4x%5)")
                    .arg(scale)
                    .arg(capture.width())
                    .arg(capture.height())
                    .arg(tW)
                    .arg(tH));
    }
    e.scaleResolutionDownBy = scale;
    e.maxFramerate = frameRate;
    // Widened before multiplying so large sizes do not overflow an int. The bitrate row follows
    // the target box, not the scaled picture: 1920x1080 selects 6000 and 1500 kbit/s, stored as
    // bits per second.
    const qint64 pixels = qint64(tW) * tH;
    e.maxBitrate = qint64(maxBitrateKbpsFor(pixels)) * 1000;
    e.minBitrate = qint64(minBitrateKbpsFor(pixels)) * 1000;
    if (log)
        log(kLog(u"Set bitrate=%1-%2kbps maxFramerate=%3fps for %4x%5")
                .arg(minBitrateKbpsFor(pixels))
                .arg(maxBitrateKbpsFor(pixels))
                .arg(frameRate)
                .arg(tW)
                .arg(tH));
    return e;
}

// Lower ranks come first. Simulcast puts VP8 ahead of everything. Otherwise text prefers AV1, then
// VP9, then VP8; for motion AV1 falls into the last group with the remaining codecs. No codec is
// removed, so negotiation can still settle on a later one.
QList<media::RTCRtpCodecCapability> ScreenShareService::codecOrder(
    const QList<media::RTCRtpCodecCapability>& codecs, ScreenContentProfile profile, bool simulcast) {
    const auto rank = [&](const media::RTCRtpCodecCapability& c) {
        const QString mime = c.mimeType.toLower();
        if (simulcast) return mime == QLatin1String("video/vp8") ? 0 : 1;
        if (mime == QLatin1String("video/av1") && profile == ScreenContentProfile::text) return 0;
        if (mime == QLatin1String("video/vp9")) return 1;
        if (mime == QLatin1String("video/vp8")) return 2;
        return 3;
    };
    QList<media::RTCRtpCodecCapability> ordered = codecs;
    // A stable sort leaves codecs of equal rank in the order the engine listed them.
    std::stable_sort(ordered.begin(), ordered.end(),
                     [&](const auto& a, const auto& b) { return rank(a) < rank(b); });
    return ordered;
}

QSize ScreenShareService::captureSizeOf(const MediaStreamTrackPtr& track) const {
    QVariantMap settings;
    if (track) settings = track->getSettings();
    bool okW = false, okH = false;
    const int w = settings.value(QStringLiteral("width")).toInt(&okW);
    const int h = settings.value(QStringLiteral("height")).toInt(&okH);
    // Both values must convert and be positive. If not, the settings are logged and 1920x1080 is
    // assumed, which then drives the scale: with a 1280x720 target it becomes 1.5. The cap
    // enforcement after connecting replaces that guess when the stats know the real size.
    if (okW && okH && w > 0 && h > 0) return QSize(w, h);
    QStringList pairs;
    for (auto it = settings.cbegin(); it != settings.cend(); ++it)
        pairs << it.key() + ':' + it.value().toString();
    say(QStringLiteral("track.getSettings() has no capture size ({%1}) — assuming 1920x1080")
            .arg(pairs.join(QStringLiteral(", "))));
    return QSize(1920, 1080);
}

// ---- set-up ----

void ScreenShareService::setupCallbacks(RTCPeerConnectionNative* pc) {
    QPointer<ScreenShareService> self(this);
    // The callbacks hold a guarded pointer because the connection can outlive the service in a
    // detached close. An empty candidate only marks the end of gathering and is not passed to the
    // owner.
    pc->onCandidate = [self](const media::RTCIceCandidate& c) {
        if (self && !c.candidate.isEmpty() && self->onIceCandidate)
            self->onIceCandidate(LegCandidate{c.candidate, c.sdpMid, c.sdpMLineIndex});
    };
    pc->onConnectionState = [self, pc](RTCPeerConnectionState state) {
        if (self) self->onConnectionState(pc, state);
    };
}

void ScreenShareService::onConnectionState(RTCPeerConnectionNative* pc, RTCPeerConnectionState state) {
    // Ignores events from a connection that was replaced or is being closed. Closing moves the
    // member out first, so a deliberate close does not reach the owner as a lost leg.
    if (pc != _pc.get()) return;
    say(QStringLiteral("Connection state: ") + media::toText(state));
    switch (state) {
        case RTCPeerConnectionState::Closed:
        case RTCPeerConnectionState::Failed:
        case RTCPeerConnectionState::Disconnected:
            // The watchdog stops before the owner is told, so it cannot report the same loss
            // afterwards. A disconnected state already counts as down, and a later failed state on
            // the same connection calls the owner again.
            stopLivenessWatchdog();
            if (onLegDown) onLegDown();
            break;
        case RTCPeerConnectionState::Connected:
            startDetached(logIceRoute(), kLog(u"route log failed: "));
            // A frame rate is stored only once a cap was applied while making an offer, so a
            // receiving leg skips this step.
            if (_capFps) scheduleCapEnforcement(pc);
            startLivenessWatchdog(pc);
            break;
        default:
            break;
    }
}

// Builds the sending side and returns the offer text. An empty string means the service or its
// connection went away during a wait; a real failure closes the leg and is thrown on to the
// caller.
QCoro::Task<QString> ScreenShareService::createOfferFromStream(MediaStreamPtr stream, int width, int height,
                                                               int frameRate, ScreenContentProfile profile,
                                                               bool simulcast) {
    QPointer<ScreenShareService> self(this);
    say(QStringLiteral("Creating offer from shared stream (profile=") + screenContentProfileName(profile) +
        (simulcast ? QStringLiteral(", simulcast f+q") : QString()) + QStringLiteral(")"));
    _profile = profile;
    _simulcast = simulcast;
    _receivesPicture = false;
    // C++ does not allow waiting inside a catch handler. The exception is kept here so that the
    // asynchronous close can run after the handler, before it is thrown again.
    std::exception_ptr failure;
    QString sdp;
    try {
        if (_pc || _localRenderer || _remoteRenderer) {
            co_await close();
            if (!self) co_return QString();
            // Closing clears the simulcast flag, so the value for this share is put back. The
            // profile and the direction survive a close.
            _simulcast = simulcast;
        }
        if (!stream || stream->videoTracks().isEmpty())
            throw std::runtime_error("the shared stream has no video");
        // The stream belongs to the caller and may feed other legs. With this flag down, closing
        // drops the reference without stopping its tracks.
        _ownsLocalStream = false;
        _localStream = stream;
        const MediaStreamTrackPtr track = stream->videoTracks().first();
        say(QStringLiteral("Using shared screen track: ") + track->id());
        auto preview = newRenderer();
        co_await preview->initialize();
        if (!self) co_return QString();
        preview->setSrcObject(media::RendererStream{stream->streamId(), stream->ownerTag()});
        _localRenderer = std::move(preview);
        auto pc = co_await media::createPeerConnection(iceConfiguration);
        if (!self) co_return QString();
        // Callbacks are attached before any negotiation, so no candidate or state change is
        // missed. They identify the connection by its address, which stays the same when ownership
        // moves to the member.
        setupCallbacks(pc.get());
        _pc = std::move(pc);
        const QSize capture = captureSizeOf(track);
        media::RTCRtpTransceiverInit init;
        init.streams = {stream};
        if (simulcast) {
            // The lower layer targets half of each side. For 1920x1080 that is 960x540, or 518400
            // pixels, which selects 3000 and 800 kbit/s; the full layer gets 6000 and 1500. The
            // layer name set here is what the cap code later looks for.
            init.sendEncodings << shapedEncoding(baseEncoding(QStringLiteral("q")), capture,
                                                 QSize(halvedSide(width), halvedSide(height)), frameRate,
                                                 log);
            init.sendEncodings << shapedEncoding(baseEncoding(QStringLiteral("f")), capture,
                                                 QSize(width, height), frameRate, log);
        } else {
            init.sendEncodings << shapedEncoding(baseEncoding(std::nullopt), capture, QSize(width, height),
                                                 frameRate, log);
        }
        auto transceiver = co_await _pc->addTransceiver(track, init);
        if (!self || !_pc) co_return QString();
        say(QStringLiteral("Added screen video transceiver (init cap %1x%2@%3fps%4)")
                .arg(width)
                .arg(height)
                .arg(frameRate)
                .arg(simulcast ? QStringLiteral(" + q layer") : QString()));
        // Text asks for the "detail" hint, and motion passes an empty one. The hint is an
        // improvement only, so a failure is logged and the offer goes on.
        const QString hint = profile == ScreenContentProfile::text ? QStringLiteral("detail") : QString();
        try {
            co_await media::Helper::setVideoContentHint(track, hint);
            if (self)
                say(QStringLiteral("contentHint=\"%1\" applied (profile=%2)")
                        .arg(hint, screenContentProfileName(profile)));
        } catch (const std::exception& e) {
            if (self) say(QStringLiteral("contentHint set failed (ignored): ") + what(e));
        }
        if (!self || !_pc) co_return QString();
        try {
            const QString kind = QStringLiteral("video");
            const auto caps = co_await media::getRtpSenderCapabilities(kind);
            if (self && _pc && !caps.isEmpty()) {
                const auto ordered = codecOrder(caps, profile, simulcast);
                // Must come before the offer is created, since the offer lists the codecs in this
                // order. If it fails, the offer keeps the engine's own order.
                co_await transceiver.setCodecPreferences(ordered);
                QStringList first;
                for (int i = 0; i < std::min<qsizetype>(3, ordered.size()); ++i) first << ordered[i].mimeType;
                if (self)
                    say(QStringLiteral("Codec preference: ") + first.join(QStringLiteral(" > ")) +
                        QStringLiteral(" (profile=") + screenContentProfileName(profile) + ')');
            }
        } catch (const std::exception& e) {
            if (self) say(QStringLiteral("codec preference set failed: ") + what(e));
        }
        if (!self || !_pc) co_return QString();
        // The encodings were already shaped above; this call also stores the cap for later
        // enforcement and sets what to give up under load. Its result is not needed here, because
        // the cap is applied again after connecting.
        co_await applyResolutionCap(width, height, frameRate, std::nullopt);
        if (!self || !_pc) co_return QString();
        if (!stream->audioTracks().isEmpty()) {
            for (const auto& audio : stream->audioTracks()) co_await _pc->addTrack(audio, stream);
            if (!self || !_pc) co_return QString();
            say(QStringLiteral("Added %1 audio track(s)").arg(stream->audioTracks().size()));
        }
        const RTCSessionDescription offer = co_await _pc->createOffer();
        if (!self || !_pc) co_return QString();
        co_await _pc->setLocalDescription(offer);
        if (!self) co_return QString();
        // This is the text as created, before gathering. Candidates reach the other side through
        // the candidate callback or through the gathered description.
        sdp = offer.sdp;
        say(QStringLiteral("Offer created, SDP length=%1").arg(sdp.size()));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (self) {
            say(QStringLiteral("createOfferFromStream failed, tearing down: ") + whatOf(failure));
            co_await close();
        }
        // The original exception still reaches the caller, after the teardown and even if the
        // service is gone by then.
        std::rethrow_exception(failure);
    }
    co_return sdp;
}

QCoro::Task<QString> ScreenShareService::handleOffer(QString offer) {
    QPointer<ScreenShareService> self(this);
    say(QStringLiteral("Handling incoming screen offer"));
    // Tells the watchdog to use the time limit for a receiving leg instead of the one for a
    // sending leg.
    _receivesPicture = true;
    std::exception_ptr failure;
    QString sdp;
    try {
        // An existing connection is closed first, which also discards its queued candidates.
        // Without one nothing is cleared, so candidates that arrived ahead of this offer are still
        // waiting for the flush below.
        if (_pc) {
            co_await close();
            if (!self) co_return QString();
        }
        auto pc = co_await media::createPeerConnection(iceConfiguration);
        if (!self) co_return QString();
        setupCallbacks(pc.get());
        // Set before the remote description, because applying that description is what announces
        // the tracks. Only video is handled further; the work is detached since the callback
        // itself cannot wait.
        pc->onTrack = [self](const media::RTCTrackEvent& event) {
            if (!self) return;
            const QString kind = event.track ? event.track->kind() : QString();
            self->say(QStringLiteral("Remote track: %1 id=%2 streams=%3")
                          .arg(kind, event.track ? event.track->id() : QString())
                          .arg(event.streams.size()));
            if (kind == QLatin1String("video")) startDetached(self->handleRemoteVideoTrack(event), kLog());
        };
        _pc = std::move(pc);
        const RTCSessionDescription remote{offer, QStringLiteral("offer")};
        co_await _pc->setRemoteDescription(remote);
        if (!self || !_pc) co_return QString();
        // Raised before the flush, so a candidate arriving during the flush goes straight to the
        // connection instead of into a queue that was already taken.
        _remoteDescriptionSet = true;
        co_await flushPendingCandidates();
        if (!self || !_pc) co_return QString();
        const RTCSessionDescription answer = co_await _pc->createAnswer();
        if (!self || !_pc) co_return QString();
        co_await _pc->setLocalDescription(answer);
        if (!self) co_return QString();
        // Choosing an output device is optional. A failure is logged and the answer is still
        // returned.
        if (audioOutputDeviceId) {
            try {
                co_await media::Helper::selectAudioOutput(*audioOutputDeviceId);
                if (self) say(QStringLiteral("Audio output set to ") + *audioOutputDeviceId);
            } catch (const std::exception& e) {
                if (self) say(QStringLiteral("Failed to set audio output: ") + what(e));
            }
            if (!self) co_return QString();
        }
        sdp = answer.sdp;
        say(QStringLiteral("Answer created, SDP length=%1").arg(sdp.size()));
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        if (self) {
            say(QStringLiteral("handleOffer failed, tearing down: ") + whatOf(failure));
            co_await close();
        }
        std::rethrow_exception(failure);
    }
    co_return sdp;
}

// Finds a stream for the track, replaces the old renderer and tells the owner. The event is taken
// by value because this coroutine continues after the callback that started it has returned.
QCoro::Task<void> ScreenShareService::handleRemoteVideoTrack(media::RTCTrackEvent event) {
    QPointer<ScreenShareService> self(this);
    const MediaStreamPtr previous = _remoteStream;
    // The old flag is read and cleared in one step; it says whether the previous stream was made
    // here and must be disposed of here.
    const bool previousSynthetic = std::exchange(_remoteStreamSynthetic, false);
    MediaStreamPtr stream;
    bool synthetic = false;
    if (!event.streams.isEmpty()) {
        stream = event.streams.first();
        say(QStringLiteral("Using stream from onTrack (streams=%1)").arg(event.streams.size()));
    } else {
        say(QStringLiteral("onTrack streams=0, checking PC remote streams"));
        // The stream named by the event comes first, then any remote stream with video. Only if
        // neither exists is one built around the track, since the renderer needs a stream as its
        // source.
        if (_pc)
            for (const auto& s : _pc->remoteStreams())
                if (s && !s->videoTracks().isEmpty()) {
                    stream = s;
                    say(QStringLiteral("Found remote stream ") + s->streamId());
                    break;
                }
        if (!stream) {
            const QString label = QStringLiteral("screen-remote-") + event.track->id();
            stream = co_await media::createLocalMediaStream(label);
            if (!self) co_return;
            co_await stream->addTrack(event.track);
            if (!self) co_return;
            synthetic = true;
            say(QStringLiteral("Created synthetic stream (last resort)"));
        }
    }
    _remoteStream = stream;
    _remoteStreamSynthetic = synthetic;
    // Only a stream created here is disposed of, and only once it has been replaced. Streams that
    // came from the connection are left to it.
    if (previousSynthetic && previous && previous != stream) {
        try {
            co_await previous->dispose();
        } catch (const std::exception& e) {
            if (self)
                say(QStringLiteral("prior synthetic remote stream dispose failed (ignored): ") + what(e));
        }
        if (!self) co_return;
    }
    try {
        // The old renderer is given up before the new one is created. A failure there is logged
        // and does not keep the new picture from being shown.
        co_await RTCVideoRenderer::release(std::move(_remoteRenderer));
    } catch (const std::exception& e) {
        if (self) say(QStringLiteral("old remote renderer dispose failed (ignored): ") + what(e));
    }
    if (!self) co_return;
    auto renderer = newRenderer();
    co_await renderer->initialize();
    if (!self) co_return;
    renderer->setSrcObject(media::RendererStream{stream->streamId(), stream->ownerTag()});
    // Stored only after it is initialised and has its source, so the owner never finds a
    // half-prepared renderer through this member.
    _remoteRenderer = std::move(renderer);
    say(QStringLiteral("Remote renderer initialized, track=%1, stream=%2")
            .arg(event.track->id(), stream->streamId()));
    co_await QCoro::sleepFor(std::chrono::milliseconds(100));
    // The owner is told last, when the stream and renderer are both in place. The service may have
    // ended during the pause, hence the second check.
    if (self && self->onRemoteStream) self->onRemoteStream();
}

QCoro::Task<void> ScreenShareService::handleAnswer(QString answer) {
    if (!_pc) {
        say(QStringLiteral("handleAnswer: no PC"));
        co_return;
    }
    QPointer<ScreenShareService> self(this);
    const RTCSessionDescription remote{answer, QStringLiteral("answer")};
    // An exception here goes to the caller and the connection stays open, unlike a failing offer,
    // which closes the leg. The flag below is then not raised, and candidates keep queueing.
    co_await _pc->setRemoteDescription(remote);
    if (!self) co_return;
    _remoteDescriptionSet = true;
    say(QStringLiteral("Remote description set (answer)"));
    co_await flushPendingCandidates();
}

QCoro::Task<void> ScreenShareService::handleIceCandidate(QString candidate, std::optional<QString> sdpMid,
                                                         std::optional<qint64> sdpMLineIndex) {
    media::RTCIceCandidate ice{candidate, sdpMid, sdpMLineIndex};
    // A connection cannot take candidates before it has a remote description. Early ones are
    // queued and added in order of arrival once the offer or answer is set.
    if (!_remoteDescriptionSet || !_pc) {
        _pendingCandidates.push_back(std::move(ice));
        co_return;
    }
    QPointer<ScreenShareService> self(this);
    try {
        co_await _pc->addCandidate(std::move(ice));
    } catch (const std::exception& e) {
        // One unusable candidate does not end the leg, since others may still connect; it is
        // logged and dropped.
        if (self) say(QStringLiteral("Failed to add ICE candidate: ") + what(e));
    }
}

QCoro::Task<void> ScreenShareService::flushPendingCandidates() {
    if (_pendingCandidates.empty() || !_pc) co_return;
    QPointer<ScreenShareService> self(this);
    say(QStringLiteral("Flushing %1 pending ICE candidates").arg(_pendingCandidates.size()));
    std::vector<media::RTCIceCandidate> queued;
    // The queue is emptied into a local list first. A close during one of the waits clears the
    // member, which must not disturb this loop.
    queued.swap(_pendingCandidates);
    RTCPeerConnectionNative* pc = _pc.get();
    for (auto& c : queued) {
        // Stops as soon as the connection is another one, so old candidates are not added to a new
        // leg.
        if (!self || _pc.get() != pc) co_return;
        try {
            co_await pc->addCandidate(c);
        } catch (const std::exception& e) {
            if (self) say(QStringLiteral("Failed to add queued ICE candidate: ") + what(e));
        }
    }
}

// Returns the local description with its candidates inside, for signalling that sends one complete
// text. It gives nothing when the connection is missing, changes during the wait or has no
// description. A text without candidates is still returned, with a warning in the log.
QCoro::Task<std::optional<QString>> ScreenShareService::gatheredLocalSdp() {
    if (!_pc) co_return std::nullopt;
    QPointer<ScreenShareService> self(this);
    RTCPeerConnectionNative* pc = _pc.get();
    // Named, not a temporary in the co_await: GCC 12 may destroy those twice.
    const std::function<bool()> alive = [self, pc] { return self && self->_pc.get() == pc; };
    const auto sdp = co_await gatheredLocalDescription(pc, alive);
    if (!self || _pc.get() != pc || !sdp) co_return std::nullopt;
    const int count = sdp->count(QLatin1String("a=candidate:"));
    say(QStringLiteral("Gathered local SDP: %1 candidate(s), gathering=%2")
            .arg(count)
            .arg(pc->iceGatheringState() ? media::toText(*pc->iceGatheringState()) : QStringLiteral("null")));
    if (count == 0) say(QStringLiteral("WARNING: no ICE candidates gathered — this leg cannot connect"));
    co_return sdp;
}

QCoro::Task<std::optional<QString>> gatheredLocalDescription(RTCPeerConnectionNative* pc,
                                                             std::function<bool()> alive) {
    // Waits at most ten seconds, so a gathering that does not finish cannot block the caller for
    // good.
    const qint64 until = monotonicUs() + 10'000'000;
    bool sawCandidate = false;
    while (monotonicUs() < until) {
        const auto local = co_await pc->getLocalDescription();
        if (!alive()) co_return std::nullopt;
        const bool has = local && local->sdp.contains(QLatin1String("a=candidate:"));
        // Stops when gathering is complete, or when two polls in a row see a candidate. If the
        // first one shows up in the third poll, the fourth ends the wait, which leaves about 100
        // ms for further candidates without waiting for slow servers.
        if ((has && sawCandidate) || pc->iceGatheringState() == media::RTCIceGatheringState::Complete) break;
        sawCandidate = has;
        co_await QCoro::sleepFor(std::chrono::milliseconds(100));
        if (!alive()) co_return std::nullopt;
    }
    // Read once more so the result includes what was added since the last poll. After a timeout
    // this returns the description as it stands, possibly without candidates.
    const auto local = co_await pc->getLocalDescription();
    if (!alive() || !local) co_return std::nullopt;
    co_return local->sdp;
}

// ---- route and watchdog ----

QCoro::Task<void> ScreenShareService::logIceRoute() {
    QPointer<ScreenShareService> self(this);
    // The probe gets a function instead of a pointer, so each call sees the current connection, or
    // null once the leg is closed or the service is gone.
    const media::ConnectionGetter current = [self]() -> RTCPeerConnectionNative* {
        return self ? self->_pc.get() : nullptr;
    };
    std::vector<std::chrono::milliseconds> delays;
    for (const int seconds : {1, 2, 4}) delays.push_back(std::chrono::seconds(seconds));
    const auto route = co_await media::probeIceRoute(current, delays);
    if (!self) co_return;
    const QString found = route ? route->toString() : QString();
    say(iceRouteLine(forwarderLeg, route.has_value(), found));
}

void ScreenShareService::startLivenessWatchdog(RTCPeerConnectionNative* pc) {
    // Drops any earlier timer together with its packet history, so silence on an old connection
    // does not count against this one.
    stopLivenessWatchdog();
    _livenessTimer = std::make_unique<QTimer>();
    _livenessTimer->setInterval(kLivenessPollMs);
    QPointer<ScreenShareService> self(this);
    connect(_livenessTimer.get(), &QTimer::timeout, this, [this, self, pc] {
        if (_pc.get() != pc) {
            stopLivenessWatchdog();
            return;
        }
        // Reading stats can take longer than one interval. The flag keeps checks from overlapping
        // and is lowered when the check returns or the watchdog stops.
        if (_livenessCheckInFlight) return;
        _livenessCheckInFlight = true;
        startDetached(
            [](QPointer<ScreenShareService> s, RTCPeerConnectionNative* p) -> QCoro::Task<void> {
                bool dead = false;
                try {
                    dead = co_await s->legLooksDead(p);
                } catch (...) {
                    // Failing to read the stats is no proof of a lost leg, so the next interval
                    // tries again.
                    dead = false;
                }
                if (!s) co_return;
                s->_livenessCheckInFlight = false;
                if (s->_pc.get() != p) {
                    s->stopLivenessWatchdog();
                    co_return;
                }
                // Another path may have stopped the watchdog while the stats were read. It has
                // then dealt with the leg, and the owner is not told again.
                if (!dead || !s->_livenessTimer) co_return;
                // Stopping comes first so the loss is reported once, and because the owner's
                // handler may close or destroy this service. Nothing of the service is used after
                // that call.
                s->stopLivenessWatchdog();
                if (s->onLegDown) s->onLegDown();
            }(self, pc),
            kLog());
    });
    _livenessTimer->start();
}

void ScreenShareService::stopLivenessWatchdog() {
    if (_livenessTimer) {
        _livenessTimer->stop();
        _livenessTimer.reset();
    }
    // The history, the running check and the one-time log line all start afresh with the next
    // watchdog.
    _receipts.reset();
    _livenessCheckInFlight = false;
    _livenessAnnounced = false;
}

// Measures how long the count of received packets has stood still. This finds a silent other end
// even while the connection state still says connected.
QCoro::Task<bool> ScreenShareService::legLooksDead(RTCPeerConnectionNative* pc) {
    QPointer<ScreenShareService> self(this);
    const auto stats = co_await pc->getStats();
    if (!self) co_return false;
    const std::optional<qint64> packets = transportPacketsReceived(stats);
    if (!packets) {
        // An engine that counts nothing: the connection's own state is all there is.
        if (!_livenessAnnounced)
            say(QStringLiteral("liveness watchdog: the engine counts no received packets"));
        _livenessAnnounced = true;
        co_return false;
    }
    // The two directions have separate limits, chosen by whether this leg answered an offer.
    const int limit = _receivesPicture ? kDeadReceivingLegMs : kDeadSendingLegMs;
    if (!_livenessAnnounced)
        say(QStringLiteral("liveness watchdog armed: down after %1 ms without a packet").arg(limit));
    _livenessAnnounced = true;
    // The clock is converted from microseconds to milliseconds, the unit of the limits. The
    // tracker gets the packet count with the time and gives back how long it has been quiet;
    // reaching the limit exactly already counts as down.
    const qint64 quiet = _receipts.note(*packets, monotonicUs() / 1000);
    if (quiet < limit) co_return false;
    say(QStringLiteral("no packet from the other end for %1 ms — the leg is down").arg(quiet));
    co_return true;
}

// ---- sound and close ----

QCoro::Task<bool> ScreenShareService::startScreenAudioCapture(qint64 excludePid,
                                                              std::function<void(QByteArrayView)> onPacket,
                                                              qint64 windowPid, qint64 windowHandle) {
    // A running capture is kept and the call succeeds, but the new packet callback and targets are
    // not taken over. To change them the capture has to be stopped first.
    if (_audioCapturer && _audioCapturer->running()) co_return true;
    if (log)
        log(logs::auScreen(u"Starting system audio capture (pid=%1 hwnd=%2 excludePid=%3)")
                .arg(windowPid)
                .arg(windowHandle)
                .arg(excludePid));
    _audioCapturer = std::make_unique<ScreenAudioCapturer>();
    if (!_audioCapturer->start(excludePid, std::move(onPacket), windowPid, windowHandle)) {
        if (log) log(logs::auScreen(u"Failed to start system audio capturer"));
        // A capturer that did not start is removed, so the leg does not hold a dead one.
        _audioCapturer.reset();
        co_return false;
    }
    co_return true;
}

// Releases everything in turn: watchdog, sound, preview, local stream, remote renderer, remote
// stream, connection. Each failure is logged and the next part still runs. Members are moved out
// before their wait, so a second close during the first finds them empty. It can be called on a
// leg that was never set up.
QCoro::Task<void> ScreenShareService::close() {
    QPointer<ScreenShareService> self(this);
    say(QStringLiteral("Closing screen share service"));
    stopLivenessWatchdog();
    if (auto capturer = std::move(_audioCapturer)) capturer->stop();
    try {
        co_await RTCVideoRenderer::release(std::move(_localRenderer));
    } catch (const std::exception& e) {
        if (self) say(QStringLiteral("local renderer dispose failed (ignored): ") + what(e));
    }
    if (!self) co_return;
    // Tracks are stopped only for a stream this leg owns. For a shared stream the reference is
    // dropped and the capture goes on for its other users.
    if (auto stream = std::exchange(_localStream, nullptr); stream && _ownsLocalStream) {
        try {
            for (const auto& track : stream->getTracks()) co_await track->stop();
            co_await stream->dispose();
        } catch (const std::exception& e) {
            if (self) say(QStringLiteral("screen stream dispose failed (ignored): ") + what(e));
        }
        if (!self) co_return;
    }
    try {
        co_await RTCVideoRenderer::release(std::move(_remoteRenderer));
    } catch (const std::exception& e) {
        if (self) say(QStringLiteral("remote renderer dispose failed (ignored): ") + what(e));
    }
    if (!self) co_return;
    if (auto remote = std::exchange(_remoteStream, nullptr); remote && _remoteStreamSynthetic) {
        try {
            co_await remote->dispose();
        } catch (const std::exception& e) {
            if (self) say(QStringLiteral("remote stream dispose failed (ignored): ") + what(e));
        }
        if (!self) co_return;
    }
    // With the member empty, suspended coroutines that check it give up, and state events from
    // this connection are ignored.
    if (auto pc = std::move(_pc)) {
        try {
            co_await pc->close();
        } catch (const std::exception& e) {
            if (self) say(QStringLiteral("pc close failed (ignored): ") + what(e));
        }
        // Disposal is tried even when the close before it failed, so the connection is still
        // released.
        try {
            co_await pc->dispose();
        } catch (const std::exception& e) {
            if (self) say(QStringLiteral("pc dispose failed (ignored): ") + what(e));
        }
        if (!self) co_return;
    }
    // Reached only when the service survived all the waits. Clearing the cap stops later
    // enforcement, and clearing the description flag makes candidates for the next connection
    // queue again.
    _ownsLocalStream = true;
    _remoteStreamSynthetic = false;
    _pendingCandidates.clear();
    _remoteDescriptionSet = false;
    _capWidth.reset();
    _capHeight.reset();
    _capFps.reset();
    _simulcast = false;
}

}  // namespace tarvex

#include "moc_screen_share_service.cpp"
