// The call's connection: the peer connection, capturing the microphone, the offer and answer,
// the candidates, the connection's reports and the renegotiations of a joined call.
#include "app/media/calls/voice_service.h"

#include <qcoro/qcorotimer.h>
#include <QPointer>

#include <exception>
#include <stdexcept>

#include "binding/helper.h"
#include "binding/ice_route.h"
#include "binding/media_device_native.h"
#include "binding/native_audio_management.h"
#include "binding/rtc_factory_native.h"
#include "binding/rtc_states.h"
#include "bridge/api/network.h"
#include "app/models/call_signals.h"
#include "app/detached_task.h"
#include "tarvex/log_area.h"
#include "app/models/qt_text.h"
#include "app/media/calls/voice_service_parts.h"
#include "app/media/transport/ice_ufrag.h"

namespace tarvex {

using namespace voice_service_parts;

namespace {

RTCSessionDescription described(const QString& sdp, const QString& type) {
    return RTCSessionDescription{sdp, type};
}

QString stateText(RTCPeerConnectionState state) {
    return media::toText(state);
}

}  // namespace

// ---- connection ----

void VoiceService::logIceServerConfig() {
    // Reads the configuration for the log line alone. A group's "urls" may be a single string or a
    // list, so both shapes are tested. The prefix "turn" also matches "turns": a group with a
    // "stun:" and a "turns:" entry logs TURN as set, while an empty list of groups logs 0 groups
    // and TURN unset.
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

// Builds a new connection, wires its callbacks and only then stores it in _pc. Between the reset
// and that last step _pc is null, so a candidate that arrives meanwhile is queued by
// handleIceCandidate. If the service ends during an await, the method returns without setting _pc,
// which is why callers test both the service and _pc afterwards.
QCoro::Task<void> VoiceService::initPeerConnection(QString peerId, QString callId) {
    // The guard turns null when the service is destroyed while this coroutine is suspended. After
    // a co_await it has to be tested before a member is touched, and the other coroutines here
    // follow the same pattern.
    QPointer<VoiceService> self(this);
    // The old connection leaves _pc before it is closed, so the "closed" state it may report no
    // longer matches _pc and onConnectionStateChanged ignores it. replaceConnection has already
    // moved _pc away when it comes here, so its old connection is not closed by this branch.
    if (auto old = std::move(_pc)) {
        co_await old->close();
        co_await old->dispose();
        if (!self) co_return;
    }
    // These values describe the previous connection's offer and answer. While
    // _remoteDescriptionSet is false, incoming candidates wait in the queue instead of going to a
    // connection that has no remote description yet.
    _remoteDescriptionSet = false;
    _offerOpen = false;
    _localUfrag.clear();
    _remoteUfrag.clear();
    // Candidates can come before the offer or answer they belong to. The queue survives this reset
    // when it already holds candidates of this call id, and is emptied otherwise.
    keepPendingCandidatesOf(callId);
    logIceServerConfig();
    // Works on a copy, so the frame encryption entry does not end up in the stored
    // iceConfiguration.
    QVariantMap configuration = iceConfiguration;
    if (frameEncryptionRequired)
        configuration.insert(QStringLiteral("frameEncryption"), QStringLiteral("required"));
    auto pc = co_await media::createPeerConnection(configuration);
    if (!self) co_return;
    // Serves only as an identity to compare with _pc in onConnectionStateChanged. It owns nothing,
    // so the connection's own callback does not keep the connection alive.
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

// Puts the captured microphone tracks on the current connection and does nothing if either is
// absent. The additions run detached: a failure is logged and does not reach the caller.
void VoiceService::addLocalAudioTracks() {
    if (!_localStream || !_pc) return;
    for (const auto& track : _localStream->audioTracks())
        startDetached(_pc->addTrack(track, _localStream), kLog(u"addTrack failed: "));
}

// Updates webrtcNsFallback, which captureLocalAudio feeds into the microphone constraints. An
// empty result means the engine could not be set or read, and the earlier value then stays in
// force.
QCoro::Task<void> VoiceService::syncNoiseSuppressAiEngine() {
    QPointer<VoiceService> self(this);
    auto syncing = syncNoiseSuppressAi(noiseSuppressAi, noiseSuppressEngine, [self](const QString& line) {
        if (self) self->voice(line);
    });
    const std::optional<bool> fallback = co_await syncing;
    if (self && fallback) webrtcNsFallback = *fallback;
}

// Has three results: false when the suppression is switched off, the verdict of fallbackFor when
// it is on, and no value when a call throws. Exceptions end here as a log line, so a failing
// engine does not stop the capture.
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

// Tells from the engine's status whether WebRTC's own suppression has to step in. The order of the
// tests matters: an empty status gives false, but a status without "available" gives true. With
// available=true and bailed=false, formatOk=false gives true, while a missing formatOk gives false
// because an invalid QVariant does not equal false.
bool VoiceService::fallbackFor(const QVariantMap& status) {
    if (status.isEmpty()) return false;
    if (status.value(QStringLiteral("available")) != QVariant(true)) return true;
    if (status.value(QStringLiteral("bailed")) == QVariant(true)) return true;
    return status.value(QStringLiteral("formatOk")) == QVariant(false);
}

// QVariantMap iterates in key order, so equal maps give equal text, such as "{available: true,
// bailed: false}". An empty map gives "{}".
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

// Opens the microphone into _localStream. A failure to open it is thrown to createOffer or
// handleOffer, which then end the call; failures of the gain settings or of the output device are
// only logged and the call goes on.
QCoro::Task<void> VoiceService::captureLocalAudio() {
    QPointer<VoiceService> self(this);
    // Has to finish before the constraints are built, since it may change webrtcNsFallback, which
    // they take as input.
    co_await syncNoiseSuppressAiEngine();
    if (!self) co_return;
    // The choice is copied so that the request, the log and _capturedMic name the same device even
    // if audioInputDeviceId changes while the microphone opens.
    const std::optional<QString> device = audioInputDeviceId;
    const QVariantMap constraints = microphoneConstraints(device, noiseSuppressAi, webrtcNsFallback);
    if (device) voice(QStringLiteral("Requesting input device: ") + *device);
    try {
        auto stream = co_await media::MediaDeviceNative::instance().getUserMedia(constraints);
        // The service ended while the microphone was opening, so no member will ever own this
        // stream. It is stopped here, or the microphone would stay in use.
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

// Starts an outgoing call: old media down, microphone, connection, tracks, then the offer. It
// returns the same text that was set as the local description. The result is empty if the service
// or the connection went away during an await, so callers must check for that; an exception ends
// the call and is thrown on.
QCoro::Task<QString> VoiceService::createOffer(QString peerId, QString callId) {
    QPointer<VoiceService> self(this);
    voice(QStringLiteral("Creating offer for %1 call=%2 withVideo=false").arg(peerId, callId));
    co_await teardownMedia();
    if (!self) co_return QString();
    // Set after the teardown, so that the peer and the candidate queue describe the new call
    // whatever the teardown does to the old one's state.
    _peerId = peerId;
    keepPendingCandidatesOf(callId);
    // C++ does not allow co_await inside a catch handler. The exception is therefore kept here and
    // dealt with after the block, where endCall can be awaited.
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
        // Recorded before setLocalDescription because that step starts the gathering of
        // candidates, and sendLocalIceCandidate stamps them with _localUfrag. Set later, the first
        // candidates could go out without it.
        _localUfrag = iceUfragOf(offer.sdp);
        // The adjusted text is both set locally and returned for sending, so the two sides
        // negotiate from the same description.
        adjusted = mungeOpusParams(offer.sdp, bitrate, stereo, [this](const QString& l) { writeLog(l); });
        const RTCSessionDescription local = described(adjusted, offer.type);
        co_await _pc->setLocalDescription(local);
        if (!self) co_return QString();
        _offerOpen = true;
        voice(QStringLiteral("Offer created, SDP length=%1").arg(adjusted.size()));
        dumpSdp(QStringLiteral("OFFER-OUT"), adjusted);
    } catch (...) {
        failure = std::current_exception();
    }
    if (failure) {
        // With the service gone there is nothing left to log through or to tear down, so the
        // exception is only passed on.
        if (!self) std::rethrow_exception(failure);
        voice(QStringLiteral("createOffer failed, tearing down: ") + whatOf(failure));
        co_await endCall();
        std::rethrow_exception(failure);
    }
    co_return adjusted;
}

// Answers an incoming call. It runs the same course as createOffer up to the tracks, then sets the
// peer's offer before it makes the answer. Results follow the same rule: empty if the service or
// connection went away, and an exception after endCall if a step failed.
QCoro::Task<QString> VoiceService::handleOffer(QString peerId, QString callId, QString sdp) {
    QPointer<VoiceService> self(this);
    voice(QStringLiteral("Handling offer from %1 call=%2").arg(peerId, callId));
    co_await teardownMedia();
    if (!self) co_return QString();
    _peerId = peerId;
    keepPendingCandidatesOf(callId);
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
        // The flag and the peer's ufrag must both be set before the flush. The flush selects
        // queued candidates by _remoteUfrag, and a connection takes candidates only once it has a
        // remote description.
        _remoteDescriptionSet = true;
        _remoteUfrag = iceUfragOf(sdp);
        co_await flushPendingCandidates();
        if (!self || !_pc) co_return QString();
        const RTCSessionDescription answer = co_await _pc->createAnswer();
        if (!self || !_pc) co_return QString();
        _localUfrag = iceUfragOf(answer.sdp);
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

// Completes an offer made earlier on the current connection. If setRemoteDescription throws, the
// exception goes to the caller and the members below keep their values, so the offer still counts
// as open; the call is not ended here.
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
    _offerOpen = false;
    _remoteUfrag = iceUfragOf(sdp);
    co_await flushPendingCandidates();
    if (!self) co_return;
    scheduleRemoteVideoCheck();
}

// The queue belongs to one call at a time. With three candidates waiting for call "A", passing "A"
// keeps all three, while passing "B" drops them and makes "B" the owner.
void VoiceService::keepPendingCandidatesOf(const QString& callId) {
    if (_pendingCallId == callId) return;
    _pendingCandidates.clear();
    _pendingCallId = callId;
}

// Sends a peer's candidate to the connection or queues it. With _remoteUfrag "x1", a candidate
// marked "x1" or carrying no ufrag is added at once, and one marked "y2" waits, since it may
// belong to an offer that has not been set yet. Before a remote description is set, each one
// waits.
QCoro::Task<void> VoiceService::handleIceCandidate(QString callId, QString candidate,
                                                   std::optional<QString> sdpMid,
                                                   std::optional<qint64> sdpMLineIndex, QString ufrag) {
    RTCIceCandidate ice{candidate, sdpMid, sdpMLineIndex};
    const bool forThisConnection = _remoteDescriptionSet && _pc && (ufrag.isEmpty() || ufrag == _remoteUfrag);
    if (!forThisConnection) {
        keepPendingCandidatesOf(callId);
        // At the limit the newcomer is dropped and those already queued stay. This bounds the
        // memory a peer can fill before its description arrives.
        if (_pendingCandidates.size() >= kMaxPendingCandidates) {
            voice(QStringLiteral("ICE candidate limit (%1) reached for call %2 — dropping")
                      .arg(kMaxPendingCandidates)
                      .arg(callId));
            co_return;
        }
        _pendingCandidates.emplace_back(std::move(ice), std::move(ufrag));
        co_return;
    }
    QPointer<VoiceService> self(this);
    try {
        co_await _pc->addCandidate(std::move(ice));
    } catch (const std::exception& e) {
        if (self) voice(QStringLiteral("Failed to add ICE candidate: ") + what(e));
    }
}

// Needs _remoteUfrag to be that of the description just set. With "x1" set and "x1", "y2" and an
// unmarked candidate queued, the first and third are added and "y2" stays queued.
QCoro::Task<void> VoiceService::flushPendingCandidates() {
    if (_pendingCandidates.empty() || !_pc) co_return;
    QPointer<VoiceService> self(this);
    // Those of the remote description just set go to the connection; those of another wait on.
    std::vector<RTCIceCandidate> queued;
    std::vector<std::pair<RTCIceCandidate, QString>> later;
    for (auto& [candidate, ufrag] : _pendingCandidates) {
        if (ufrag.isEmpty() || ufrag == _remoteUfrag)
            queued.push_back(std::move(candidate));
        else
            later.emplace_back(std::move(candidate), std::move(ufrag));
    }
    // The member is replaced before the first await. Candidates that arrive while this coroutine
    // is suspended can then be appended to it without disturbing the loop below, which walks a
    // local list.
    _pendingCandidates = std::move(later);
    if (queued.empty()) co_return;
    voice(QStringLiteral("Flushing %1 pending ICE candidates").arg(queued.size()));
    // Candidates that arrive during the flush go straight to the connection (the flag is set).
    for (auto& candidate : queued) {
        // Tested anew for each candidate, because the previous await may have outlasted the
        // service or the connection. A candidate that is refused is logged and the rest are still
        // tried.
        if (!self || !_pc) co_return;
        try {
            co_await _pc->addCandidate(candidate);
        } catch (const std::exception& e) {
            if (self) voice(QStringLiteral("Failed to add queued ICE candidate: ") + what(e));
        }
    }
}

// Looks for the type attribute of the candidate line for the log. Other types, such as "typ
// prflx", come out as "unknown".
QString VoiceService::candidateClass(const QString& candidate) {
    if (candidate.contains(QLatin1String("typ host"))) return QStringLiteral("host");
    if (candidate.contains(QLatin1String("typ srflx"))) return QStringLiteral("srflx");
    if (candidate.contains(QLatin1String("typ relay"))) return QStringLiteral("relay");
    return QStringLiteral("unknown");
}

void VoiceService::sendLocalIceCandidate(const QString& peerId, const QString& callId,
                                         const RTCIceCandidate& candidate) {
    // WebRTC uses an empty candidate to mark the end of gathering; it is not passed on to the
    // peer.
    if (candidate.candidate.isEmpty()) return;
    voice(QStringLiteral("ICE candidate: %1 mid=%2")
              .arg(candidateClass(candidate.candidate), text(candidate.sdpMid)));
    // The ufrag tells the receiving side which description the candidate belongs to, which is what
    // handleIceCandidate sorts by. It is read at the time of sending, not when the callback was
    // wired.
    const QString payload = signal::write(CallIceSignal{
        callId, candidate.candidate, candidate.sdpMid,
        candidate.sdpMLineIndex ? std::optional<qint64>(*candidate.sdpMLineIndex) : std::nullopt,
        _localUfrag.isEmpty() ? std::nullopt : std::optional<QString>(_localUfrag)});
    // When the hook is set it takes over the sending completely, and the API call below is not
    // made.
    if (sendSignal) {
        sendSignal(peerId, QStringLiteral("ice"), payload);
        return;
    }
    try {
        // The task is handed to the lambda as a parameter, not as a capture: parameters live in
        // the coroutine's frame, while captures would vanish with the temporary lambda at its
        // first suspension. The outer catch covers an exception thrown while the request is being
        // started.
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
            // Disconnected is reported like Closed and Failed although WebRTC may recover from it.
            // The handler can therefore run more than once per connection, and onConnected may
            // follow it.
            if (onDisconnected) onDisconnected(peerId);
            break;
        case RTCPeerConnectionState::Connected:
            // The replaced connection plays on until this one's sound plays (the path watch).
            startPathWatch();
            if (onConnected) onConnected(peerId);
            startDetached(logIceRoute(peerId), kLog(u"route log failed: "));
            break;
        default:
            break;
    }
}

// Only writes to the log. The probe gets a function that looks up _pc when called, not a pointer,
// because the connection may be replaced or closed while the probe waits.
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

// An event without a track has an empty kind and is only logged.
void VoiceService::onRemoteTrack(const QString& peerId, const RTCTrackEvent& event) {
    const MediaStreamTrackPtr& track = event.track;
    const QString kind = track ? track->kind() : QString();
    voice(QStringLiteral("Remote track: %1 id=%2 streams=%3")
              .arg(kind, track ? track->id() : QString())
              .arg(event.streams.size()));
    if (kind == QLatin1String("video"))
        startDetached(handleRemoteVideoTrack(peerId, event), kLog());
    else if (kind == QLatin1String("audio")) {
        // Remembered before the rebind so that a later rebind without a given receiver, as
        // onCryptorState starts, can use it again.
        _audioReceiver = event.receiver;
        startDetached(rebindSframeAudioReceiver(event.receiver), kLog());
    }
}

// ---- renegotiation ----

QCoro::Task<std::optional<QString>> VoiceService::createRenegotiationOffer() {
    // An empty result means that no offer can be made now, while a failure in WebRTC is thrown to
    // the caller and leaves the call running. Unlike createOffer, the description goes out as the
    // connection made it, without mungeOpusParams.
    if (!_pc) {
        voice(QStringLiteral("createRenegotiationOffer: no PC"));
        co_return std::nullopt;
    }
    QPointer<VoiceService> self(this);
    // webrtcbin cannot roll back the peer's offer being answered (it refuses "rollback"): no offer
    // until that answer is made.
    const auto signaling = _pc->signalingState();
    // The state is optional. An empty one equals neither value and lets the offer go ahead, so it
    // is dereferenced below only when it holds a state.
    if (signaling == RTCSignalingState::HaveRemoteOffer ||
        signaling == RTCSignalingState::HaveRemotePrAnswer) {
        voice(QStringLiteral("createRenegotiationOffer: signaling state %1 — the peer's offer is being "
                             "answered, no offer now")
                  .arg(media::toText(*signaling)));
        co_return std::nullopt;
    }
    const RTCSessionDescription offer = co_await _pc->createOffer();
    if (!self || !_pc) co_return std::nullopt;
    co_await _pc->setLocalDescription(offer);
    if (!self) co_return std::nullopt;
    _offerOpen = true;
    voice(QStringLiteral("Renegotiation offer created, SDP length=%1").arg(offer.sdp.size()));
    dumpSdp(QStringLiteral("RENEG-OFFER-OUT"), offer.sdp);
    co_return offer.sdp;
}

// Answers the peer's new offer on the existing connection. Unlike handleOffer, a failure does not
// end the call: the exception goes to the caller and the running media stay as they are.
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
        _remoteUfrag = iceUfragOf(sdp);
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
    // The connection keeps the offer (webrtcbin cannot roll it back); a retry sets it again.
    voice(QStringLiteral("Renegotiation answer failed: %1").arg(whatOf(failure)));
    std::rethrow_exception(failure);
}

// ---- crossed offers ----

bool VoiceService::localOfferOpen() const {
    // True from the moment an offer is set locally until handleAnswer takes the answer or
    // initPeerConnection starts afresh. It lets a caller recognise that an incoming offer has
    // crossed one of its own.
    return _pc && _offerOpen;
}

// Swaps in a new connection while the old one keeps playing from _retiring. The microphone and
// camera streams are reused, not opened again. _peerId must be set, which both callers check, and
// _pc may be null on return if the call ended meanwhile.
QCoro::Task<void> VoiceService::replaceConnection(QString callId) {
    QPointer<VoiceService> self(this);
    // A connection replaced before and still waiting for its successor goes now.
    co_await closeRetiringLeg();
    if (!self) co_return;
    stopPathWatch();
    // The current connection goes on carrying the sound, sealed and opened by its own cryptors,
    // until the new one connects; it speaks for the call no more. The key makes the new cryptors.
    if (_pc) {
        // The candidate and track callbacks do not compare the connection with _pc. Left in place,
        // a late candidate of the old connection would be sent with the _localUfrag of the new
        // one.
        _pc->onCandidate = nullptr;
        _pc->onTrack = nullptr;
        _pc->onConnectionState = nullptr;
        _pc->onIceConnectionState = nullptr;
        _pc->onIceGatheringState = nullptr;
    }
    // Moving _pc out leaves it null, so initPeerConnection finds nothing to close and the old
    // sound goes on. The cryptor moves with it: setSframeKey then creates another, and coroutines
    // still working with the old one notice that _cryptor has changed and stop.
    _retiring.pc = std::move(_pc);
    _retiring.cryptor = std::move(_cryptor);
    _cryptorReady = false;
    // This receiver belongs to the old connection. Kept, it would be picked by
    // rebindSframeAudioReceiver and the new cryptor would be bound to the wrong connection.
    _audioReceiver.reset();
    co_await initPeerConnection(*_peerId, callId);
    if (!self || !_pc) co_return;
    addLocalAudioTracks();
    if (_videoOn && _cameraStream) {
        // The camera tracks are awaited, so they are on the connection before the caller creates
        // its offer or answer.
        for (const auto& track : _cameraStream->videoTracks()) co_await _pc->addTrack(track, _cameraStream);
        if (!self || !_pc) co_return;
    }
}

// Makes a new offer within a running call. A call that is missing or ends on the way raises an
// exception, where createOffer would return an empty string, and nothing is torn down here.
QCoro::Task<QString> VoiceService::offerOnFreshConnection(QString callId) {
    if (!_pc || !_peerId) throw std::runtime_error("no call to offer anew");
    QPointer<VoiceService> self(this);
    voice(QStringLiteral("Offering on a fresh connection to %1 call=%2").arg(*_peerId, callId));
    co_await replaceConnection(callId);
    if (!self || !_pc) throw std::runtime_error("the call ended");
    const RTCSessionDescription offer = co_await _pc->createOffer();
    if (!self || !_pc) throw std::runtime_error("the call ended");
    _localUfrag = iceUfragOf(offer.sdp);
    const QString adjusted =
        mungeOpusParams(offer.sdp, bitrate, stereo, [this](const QString& l) { writeLog(l); });
    const RTCSessionDescription local = described(adjusted, offer.type);
    co_await _pc->setLocalDescription(local);
    if (!self) throw std::runtime_error("the call ended");
    _offerOpen = true;
    dumpSdp(QStringLiteral("FRESH-OFFER-OUT"), adjusted);
    co_return adjusted;
}

// The counterpart of offerOnFreshConnection for the side that receives the new offer; it reports
// an ended call by an exception in the same way.
QCoro::Task<QString> VoiceService::answerOnFreshConnection(QString callId, QString sdp) {
    if (!_pc || !_peerId) throw std::runtime_error("no call to answer anew");
    QPointer<VoiceService> self(this);
    voice(QStringLiteral("Answering on a fresh connection to %1 call=%2").arg(*_peerId, callId));
    // Candidates of the new offer wait from now on, not for the old connection.
    _remoteDescriptionSet = false;
    dumpSdp(QStringLiteral("FRESH-OFFER-IN"), sdp);
    // The queue passes through this step untouched if it belongs to callId, so candidates that
    // overtook the new offer are still there for the flush below.
    co_await replaceConnection(callId);
    if (!self || !_pc) throw std::runtime_error("the call ended");
    const RTCSessionDescription remote = described(sdp, QStringLiteral("offer"));
    co_await _pc->setRemoteDescription(remote);
    if (!self || !_pc) throw std::runtime_error("the call ended");
    _remoteDescriptionSet = true;
    _remoteUfrag = iceUfragOf(sdp);
    co_await flushPendingCandidates();
    if (!self || !_pc) throw std::runtime_error("the call ended");
    const RTCSessionDescription answer = co_await _pc->createAnswer();
    if (!self || !_pc) throw std::runtime_error("the call ended");
    _localUfrag = iceUfragOf(answer.sdp);
    const QString adjusted =
        mungeOpusParams(answer.sdp, bitrate, stereo, [this](const QString& l) { writeLog(l); });
    const RTCSessionDescription local = described(adjusted, answer.type);
    co_await _pc->setLocalDescription(local);
    if (!self) throw std::runtime_error("the call ended");
    dumpSdp(QStringLiteral("FRESH-ANSWER-OUT"), adjusted);
    scheduleRemoteVideoCheck();
    co_return adjusted;
}

}  // namespace tarvex
