#include "app/media/voice_channels/voice_channel_service.h"

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

#include <exception>
#include <stdexcept>

#include "binding/helper.h"
#include "binding/media_device_native.h"
#include "binding/native_audio_management.h"
#include "binding/rtc_factory_native.h"
#include "binding/rtc_rtp_sender_native.h"
#include "binding/rtc_states.h"
#include "binding/video/rtc_video_renderer.h"
#include "binding/web_rtc.h"
#include "bridge/api/network.h"
#include "app/models/voice_mesh_signals.h"
#include "app/detached_task.h"
#include "app/media/transport/frame_cryptor_service.h"
#include "app/media/calls/remote_track_volume.h"
#include "app/services/report_sink.h"
#include "app/media/calls/voice_service.h"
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
using media::RTCTrackEvent;
using media::RTCVideoRenderer;

namespace {

// Named, so that no temporary is handed to a coroutine (GCC 12 can end its life too early).
const QString kAudioKind = QStringLiteral("audio");
const QString kVideoKind = QStringLiteral("video");
// A forwarded track travels in a stream named after the member it comes from, and its cryptors
// carry that member in their kind.
const QString kForwardedStreamPrefix = QStringLiteral("gossip-");
const QString kForwardKindPrefix = QStringLiteral("gossip:");

// The member a received audio track was forwarded from; empty for the sender's own audio.
QString forwardedOrigin(const RTCTrackEvent& event) {
    for (const MediaStreamPtr& stream : event.streams)
        if (stream && stream->streamId().startsWith(kForwardedStreamPrefix))
            return stream->streamId().mid(kForwardedStreamPrefix.size());
    return {};
}

bool isKind(const MediaStreamTrackPtr& track, const char* kind) {
    return track && track->kind() == QLatin1String(kind);
}

QCoro::Task<void> stopAndDispose(MediaStreamPtr stream) {
    if (!stream) co_return;
    for (const auto& track : stream->getTracks()) co_await track->stop();
    co_await stream->dispose();
}

QCoro::Task<std::unique_ptr<RTCVideoRenderer>> boundRenderer(MediaStreamPtr stream) {
    auto renderer =
        std::make_unique<RTCVideoRenderer>(&media::WebRTC::invokeMethod, media::WebRTC::channels());
    co_await renderer->initialize();
    renderer->setSrcObject(media::RendererStream{stream->streamId(), stream->ownerTag()});
    co_return renderer;
}

void ignoreFailure(QCoro::Task<void> task) {
    [](QCoro::Task<void> running) -> QCoro::Task<void> {
        try {
            co_await running;
        } catch (...) {
        }
    }(std::move(task));
}

}  // namespace

// Held for one negotiation step of a member; ends the turn however the step ends.
struct VoiceChannelService::NegotiationTurn {
    QPointer<VoiceChannelService> service;
    QString peerId;
    NegotiationTurn(QPointer<VoiceChannelService> s, QString peer)
        : service(std::move(s)), peerId(std::move(peer)) {}
    NegotiationTurn(const NegotiationTurn&) = delete;
    NegotiationTurn& operator=(const NegotiationTurn&) = delete;
    ~NegotiationTurn() {
        if (service) service->endNegotiationTurn(peerId);
    }
};

VoiceChannelService::VoiceChannelService(QVariantMap iceConfiguration, QString selfPeerId, QObject* parent)
    : QObject(parent), _selfPeerId(std::move(selfPeerId)), _iceConfiguration(std::move(iceConfiguration)) {}

VoiceChannelService::~VoiceChannelService() = default;

void VoiceChannelService::writeLog(const QString& line) const {
    if (log)
        log(line);
    else
        sendToCoreLog(line);
}

void VoiceChannelService::send(const QString& peerId, const QString& type, const QString& payload,
                               const QString& serverId, const QString& channelId) {
    const QString server = serverId.isEmpty() ? _serverId.value_or(QString()) : serverId;
    const QString channel = channelId.isEmpty() ? _channelId.value_or(QString()) : channelId;
    if (server.isEmpty() || channel.isEmpty()) return;
    if (sendSignal) {
        sendSignal(server, channel, peerId, type, payload);
        return;
    }
    try {
        startDetached(
            api::voiceChannelSendSignal(server.toStdString(), channel.toStdString(), peerId.toStdString(),
                                        type.toStdString(), payload.toStdString()),
            kLog(u"signal send failed: "));
    } catch (const std::exception&) {
    }
}

VoiceChannelService::Leg* VoiceChannelService::legOf(const QString& peerId) {
    for (auto& [id, leg] : _legs)
        if (id == peerId) return leg.get();
    return nullptr;
}

RTCPeerConnectionNative* VoiceChannelService::pcFor(const QString& peerId) const {
    for (const auto& [id, leg] : _legs)
        if (id == peerId) return leg->pc.get();
    return nullptr;
}

std::size_t VoiceChannelService::queuedCandidates(const QString& peerId) const {
    const auto it = _candidateQueues.find(peerId);
    return it == _candidateQueues.end() ? 0 : it->second.size();
}

PeerSet VoiceChannelService::connectedPeerIds() const {
    PeerSet ids;
    for (const auto& [id, leg] : _legs) ids.insert(id);
    return ids;
}

QCoro::Task<QStringList> VoiceChannelService::remoteAudioTrackIds() {
    QPointer<VoiceChannelService> self(this);
    QStringList peers;
    for (const auto& [id, leg] : _legs) peers << id;
    QStringList ids;
    for (const QString& peer : peers) {
        Leg* leg = legOf(peer);
        if (!leg || !leg->pc) continue;
        const auto receivers = co_await leg->pc->getReceivers();
        if (!self) co_return QStringList();
        for (const auto& receiver : receivers)
            if (receiver.track && receiver.track->kind() == QLatin1String("audio") &&
                !receiver.track->id().isEmpty())
                ids << receiver.track->id();
    }
    co_return ids;
}

void VoiceChannelService::setGossip(bool on, PeerSet neighbours) {
    _gossipMode = on;
    _gossipNeighbors = std::move(neighbours);
    startDetached(syncGossipForwards(), kLog(u"gossip forwarding failed: "));
    startDetached(applyAllPeerVolumes(), kLog());
}

QString VoiceChannelService::adjust(const QString& sdp) const {
    return VoiceService::mungeOpusParams(sdp, _settings.bitrate, _settings.stereo);
}

// ---- audio start ----

void VoiceChannelService::settleMicrophone() {
    if (!_capturingMicrophone) return;
    _capturingMicrophone = false;
    emit microphoneSettled();
}

QCoro::Task<void> VoiceChannelService::startAudio(QString serverId, QString channelId) {
    QPointer<VoiceChannelService> self(this);
    _capturingMicrophone = true;
    struct Settle {
        QPointer<VoiceChannelService> service;
        ~Settle() {
            if (service) service->settleMicrophone();
        }
    } settle{self};
    _serverId = serverId;
    _channelId = channelId;
    _cryptor = std::make_unique<FrameCryptorService>();
    if (log) _cryptor->log = log;
    FrameCryptorService* cryptor = _cryptor.get();
    co_await cryptor->init();
    if (!self || _cryptor.get() != cryptor) co_return;
    cryptor->onCryptorState = [self](const QString& participant, const QString& kind, bool isReceiver,
                                     media::CryptorState state) {
        if (!self || !self->onFrameCryptorState) return;
        // The heal ladder follows each member's own media; forwarded audio is not theirs.
        if (kind.startsWith(kForwardKindPrefix)) return;
        QString id = participant;
        if (id.startsWith(QLatin1String("screen:"))) id = id.mid(7);
        self->onFrameCryptorState(id, kind, isReceiver, state);
    };
    auto syncing = syncNoiseSuppressAi();
    co_await syncing;
    if (!self) co_return;
    const QVariantMap constraints = VoiceService::microphoneConstraints(
        _settings.audioInputDeviceId, _settings.noiseSuppressAi, _webrtcNsFallback);
    if (_settings.audioInputDeviceId)
        writeLog(kLog(u"Requesting input device: ") + *_settings.audioInputDeviceId);
    media::MediaStreamPtr stream;
    try {
        stream = co_await media::MediaDeviceNative::instance().getUserMedia(constraints);
    } catch (const std::exception& e) {
        if (self) writeLog(kLog(u"Failed to capture audio: ") + what(e));
    }
    if (!self) co_return;
    if (stream && _closed) {
        ignoreFailure(stopAndDispose(stream));
        co_return;
    }
    if (stream) {
        _localStream = stream;
        _capturedMic = _settings.audioInputDeviceId;
    }
    settleMicrophone();
    if (!self) co_return;
    if (stream) {
        writeLog(kLog(u"Got local audio, tracks=%1").arg(stream->audioTracks().size()));
        QString failure;
        try {
            co_await media::NativeAudioManagement::setCaptureGain(_settings.micGain);
        } catch (const std::exception& e) {
            failure = what(e);
        }
        if (!self) co_return;
        if (failure.isEmpty()) {
            try {
                co_await media::NativeAudioManagement::setVoiceEnhance(
                    _settings.voiceEnhance, _settings.voiceEnhanceDynamic, _settings.voiceEnhanceMakeupDb);
            } catch (const std::exception& e) {
                failure = what(e);
            }
            if (!self) co_return;
        }
        if (failure.isEmpty())
            writeLog(kLog(u"Applied capture gain: %1 enhance=%2 makeup=%3dB dynamic=%4")
                         .arg(QString::number(_settings.micGain, 'f', 2), flag(_settings.voiceEnhance),
                              QString::number(_settings.voiceEnhanceMakeupDb, 'f', 1),
                              flag(_settings.voiceEnhanceDynamic)));
        else
            writeLog(kLog(u"Failed to apply capture gain: ") + failure);
    }
    if (!self || _closed) co_return;
    if (_settings.audioOutputDeviceId) {
        try {
            co_await media::Helper::selectAudioOutput(*_settings.audioOutputDeviceId);
        } catch (const std::exception&) {
        }
        if (!self || _closed) co_return;
    }
    _pollTimer = std::make_unique<QTimer>();
    _pollTimer->setInterval(kSpeakingPollMs);
    connect(_pollTimer.get(), &QTimer::timeout, this,
            [this] { startDetached(pollSpeaking(), kLog(u"speaking poll failed: ")); });
    _pollTimer->start();
}

// ---- dialling ----

QCoro::Task<void> VoiceChannelService::onPeerJoinedMyChannel(QString peerId) {
    if (peerId == _selfPeerId) {
        writeLog(kLog(u"Ignoring self id in participant dial: ") + peerId);
        co_return;
    }
    if (_gossipMode && !_gossipNeighbors.contains(peerId)) co_return;
    if (legOf(peerId) || _dialling.count(peerId)) co_return;
    if (static_cast<int>(_legs.size()) >= kMaxConnections) {
        writeLog(kLog(u"Voice PC cap reached (%1), skipping %2").arg(kMaxConnections).arg(peerId));
        co_return;
    }
    if (!(_selfPeerId < peerId)) co_return;  // the lower id dials
    QPointer<VoiceChannelService> self(this);
    _dialling.insert(peerId);
    std::exception_ptr failure;
    try {
        co_await connectToPeer(peerId);
    } catch (...) {
        failure = std::current_exception();
    }
    if (self) _dialling.erase(peerId);
    if (failure) std::rethrow_exception(failure);
}

QCoro::Task<void> VoiceChannelService::connectToPeer(QString peerId) {
    if (!_serverId || !_channelId) co_return;
    QPointer<VoiceChannelService> self(this);
    // A member reported inside while startAudio still captures the microphone is dialled once the
    // capture ends: an offer made before it carries no audio of ours, and nothing would ever be
    // sent on that path.
    while (_capturingMicrophone) {
        co_await qCoro(this, &VoiceChannelService::microphoneSettled);
        if (!self || _closed) co_return;
    }
    const bool keyed = co_await untilKeyed(peerId);
    if (!self || !keyed) co_return;
    // Neighbours and connections may have changed while the key was awaited.
    if (_gossipMode && !_gossipNeighbors.contains(peerId)) co_return;
    if (!legOf(peerId) && static_cast<int>(_legs.size()) >= kMaxConnections) {
        writeLog(kLog(u"Voice PC cap reached (%1), skipping %2").arg(kMaxConnections).arg(peerId));
        co_return;
    }
    auto turn = co_await takeNegotiationTurn(peerId);
    if (!turn) co_return;
    writeLog(kLog(u"Creating offer for peer ") + peerId);
    RTCPeerConnectionNative* pc = co_await createPeerConnection(peerId);
    if (!self || !pc) co_return;
    std::exception_ptr failure;
    try {
        addLocalAudioTracks(*pc);
        const bool sealed = co_await enableSframeSender(peerId, kAudioKind);
        if (!self || pcFor(peerId) != pc) co_return;
        if (!sealed) throw std::runtime_error("the microphone's frame encryption could not be set");
        const RTCSessionDescription offer = co_await pc->createOffer();
        if (!self || pcFor(peerId) != pc) co_return;
        const QString adjusted = adjust(offer.sdp);
        const RTCSessionDescription description1{adjusted, offer.type};
        co_await pc->setLocalDescription(description1);
        if (!self || pcFor(peerId) != pc) co_return;
        legOf(peerId)->offerOpen = true;
        send(peerId, QStringLiteral("sdp_offer"), signal::write(MeshSdpSignal{adjusted}));
    } catch (...) {
        failure = std::current_exception();
    }
    turn.reset();
    if (!failure) co_return;
    if (self) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            writeLog(kLog(u"connectToPeer(%1) failed, closing PC: %2").arg(peerId, what(e)));
        } catch (...) {
        }
        co_await closePeer(peerId);
    }
    std::rethrow_exception(failure);
}

QCoro::Task<RTCPeerConnectionNative*> VoiceChannelService::createPeerConnection(QString peerId) {
    QPointer<VoiceChannelService> self(this);
    co_await closePeer(peerId);
    if (!self || _closed) co_return nullptr;
    auto pc = co_await media::createPeerConnection(_iceConfiguration);
    // A second offer from the same peer may have made its leg while this one was created: one leg
    // per peer, the one already in use is kept.
    if (!self || _closed || legOf(peerId)) {
        if (pc) ignoreFailure(pc->dispose());
        co_return nullptr;
    }
    RTCPeerConnectionNative* raw = pc.get();
    pc->onCandidate = [self, peerId](const RTCIceCandidate& candidate) {
        if (self) self->onLocalIceCandidate(peerId, candidate);
    };
    pc->onConnectionState = [self, peerId, raw](RTCPeerConnectionState state) {
        if (self) self->onPeerConnectionState(peerId, raw, state);
    };
    pc->onTrack = [self, peerId, raw](const RTCTrackEvent& event) {
        if (self) self->onPeerTrack(peerId, raw, event);
    };
    auto leg = std::make_unique<Leg>();
    leg->pc = std::move(pc);
    _legs.emplace_back(peerId, std::move(leg));
    _candidateQueues[peerId];
    co_return raw;
}

void VoiceChannelService::addLocalAudioTracks(RTCPeerConnectionNative& pc) {
    if (!_localStream) return;
    for (const auto& track : _localStream->audioTracks())
        startDetached(pc.addTrack(track, _localStream), kLog(u"addTrack failed: "));
}

void VoiceChannelService::addLocalVideoTracks(RTCPeerConnectionNative& pc) {
    if (!_cameraStream || !_cameraOn) return;
    for (const auto& track : _cameraStream->videoTracks())
        startDetached(pc.addTrack(track, _cameraStream), kLog(u"addTrack failed: "));
}

// ---- signals ----

QCoro::Task<void> VoiceChannelService::handleSignal(QString from, QString type, QString payload,
                                                    QString serverId, QString channelId) {
    if (_closed) co_return;
    // A payload that is not its record changes nothing.
    std::optional<QString> refused;
    try {
        if (type == QLatin1String("sdp_offer"))
            co_await handleSdpOffer(from, payload, serverId, channelId);
        else if (type == QLatin1String("sdp_answer"))
            co_await handleSdpAnswer(from, payload);
        else if (type == QLatin1String("ice"))
            co_await handleIce(from, payload);
        else if (type == QLatin1String("reneg_offer"))
            co_await handleRenegOffer(from, payload, serverId, channelId);
        else if (type == QLatin1String("reneg_answer"))
            co_await handleRenegAnswer(from, payload);
        else if (type == QLatin1String("reneg_request"))
            co_await handleTurnRequest(from, payload);
        else if (type == QLatin1String("reneg_grant"))
            co_await handleTurnGrant(from, payload);
    } catch (const signal::BadSignal& e) {
        refused = QString::fromUtf8(e.what());
    }
    if (refused) writeLog(kLog(u"Ignored %1 from %2: %3").arg(type, from, *refused));
}

QCoro::Task<void> VoiceChannelService::handleSdpOffer(QString peerId, QString payload, QString serverId,
                                                      QString channelId) {
    const QString sdp = signal::read<MeshSdpSignal>(payload).sdp;
    if (sdp.isEmpty()) co_return;
    if (!legOf(peerId) && static_cast<int>(_legs.size()) >= kMaxConnections) {
        writeLog(kLog(u"Rejecting SDP offer from %1 — voice PC cap (%2) reached")
                     .arg(peerId)
                     .arg(kMaxConnections));
        co_return;
    }
    QPointer<VoiceChannelService> self(this);
    writeLog(kLog(u"Received SDP offer from ") + peerId);
    while (_capturingMicrophone) {
        co_await qCoro(this, &VoiceChannelService::microphoneSettled);
        if (!self || _closed) co_return;
    }
    const bool keyed = co_await untilKeyed(peerId);
    if (!self || !keyed) co_return;
    if (!legOf(peerId) && static_cast<int>(_legs.size()) >= kMaxConnections) {
        writeLog(kLog(u"Rejecting SDP offer from %1 — voice PC cap (%2) reached")
                     .arg(peerId)
                     .arg(kMaxConnections));
        co_return;
    }
    auto turn = co_await takeNegotiationTurn(peerId);
    if (!turn) co_return;
    RTCPeerConnectionNative* pc = co_await createPeerConnection(peerId);
    if (!self || !pc) co_return;
    std::exception_ptr failure;
    try {
        addLocalAudioTracks(*pc);
        const bool sealed = co_await enableSframeSender(peerId, kAudioKind);
        if (!self || pcFor(peerId) != pc) co_return;
        if (!sealed) throw std::runtime_error("the microphone's frame encryption could not be set");
        const RTCSessionDescription description2{sdp, QStringLiteral("offer")};
        co_await pc->setRemoteDescription(description2);
        if (!self || pcFor(peerId) != pc) co_return;
        legOf(peerId)->remoteDescriptionSet = true;
        co_await enableSframeReceiver(peerId, kAudioKind);
        if (!self || pcFor(peerId) != pc) co_return;
        co_await flushPendingCandidates(peerId);
        if (!self || pcFor(peerId) != pc) co_return;
        const RTCSessionDescription answer = co_await pc->createAnswer();
        if (!self || pcFor(peerId) != pc) co_return;
        const QString adjusted = adjust(answer.sdp);
        const RTCSessionDescription description3{adjusted, answer.type};
        co_await pc->setLocalDescription(description3);
        if (!self || pcFor(peerId) != pc) co_return;
        send(peerId, QStringLiteral("sdp_answer"), signal::write(MeshSdpSignal{adjusted}), serverId,
             channelId);
        if (_cameraOn && _cameraStream) {
            writeLog(kLog(u"Camera on — sending renegotiation to add video for %1 (answerer)").arg(peerId));
            legOf(peerId)->pendingReneg = true;
        }
    } catch (...) {
        failure = std::current_exception();
    }
    turn.reset();
    if (!failure) {
        if (pcFor(peerId) != pc) co_return;
        co_await renegotiateIfPending(peerId);
        if (self && _gossipMode) co_await syncGossipForwards();
        co_return;
    }
    if (self) {
        try {
            std::rethrow_exception(failure);
        } catch (const std::exception& e) {
            writeLog(kLog(u"_handleSdpOffer(%1) failed, closing PC: %2").arg(peerId, what(e)));
        } catch (...) {
        }
        co_await closePeer(peerId);
    }
    std::rethrow_exception(failure);
}

QCoro::Task<void> VoiceChannelService::handleSdpAnswer(QString peerId, QString payload) {
    const QString sdp = signal::read<MeshSdpSignal>(payload).sdp;
    if (!legOf(peerId) || sdp.isEmpty()) co_return;
    QPointer<VoiceChannelService> self(this);
    auto turn = co_await takeNegotiationTurn(peerId);
    if (!turn) co_return;
    Leg* leg = legOf(peerId);
    if (!leg) co_return;
    RTCPeerConnectionNative* pc = leg->pc.get();
    if (!leg->offerOpen) {
        writeLog(kLog(u"Ignoring SDP answer from %1 — PC already stable").arg(peerId));
        co_return;
    }
    writeLog(kLog(u"Received SDP answer from ") + peerId);
    const RTCSessionDescription description4{sdp, QStringLiteral("answer")};
    co_await pc->setRemoteDescription(description4);
    if (!self || pcFor(peerId) != pc) co_return;
    legOf(peerId)->remoteDescriptionSet = true;
    legOf(peerId)->offerOpen = false;
    co_await enableSframeReceiver(peerId, kAudioKind);
    if (!self || pcFor(peerId) != pc) co_return;
    co_await flushPendingCandidates(peerId);
    if (!self || pcFor(peerId) != pc) co_return;
    if (_cameraOn && _cameraStream) {
        writeLog(kLog(u"Camera on — sending renegotiation to add video for ") + peerId);
        legOf(peerId)->pendingReneg = true;
    }
    turn.reset();
    co_await renegotiateIfPending(peerId);
    if (self && _gossipMode) co_await syncGossipForwards();
}

void VoiceChannelService::onLocalIceCandidate(const QString& peerId, const RTCIceCandidate& candidate) {
    if (candidate.candidate.isEmpty() || !_serverId || !_channelId) return;
    send(peerId, QStringLiteral("ice"),
         signal::write(MeshIceSignal{candidate.candidate, candidate.sdpMLineIndex, candidate.sdpMid}));
}

QCoro::Task<void> VoiceChannelService::handleIce(QString peerId, QString payload) {
    const auto ice = signal::read<MeshIceSignal>(payload);
    RTCIceCandidate candidate;
    candidate.candidate = ice.candidate;
    if (candidate.candidate.isEmpty()) co_return;
    candidate.sdpMid = ice.sdpMid;
    candidate.sdpMLineIndex = ice.sdpMLineIndex;
    Leg* leg = legOf(peerId);
    if (!leg || !leg->remoteDescriptionSet) {
        auto& queue = _candidateQueues[peerId];
        if (static_cast<int>(queue.size()) >= kMaxQueuedCandidates) {
            writeLog(logs::security(u"ICE candidate limit (%1) reached for %2 — dropping")
                         .arg(kMaxQueuedCandidates)
                         .arg(peerId));
            co_return;
        }
        queue.push_back(std::move(candidate));
        co_return;
    }
    QPointer<VoiceChannelService> self(this);
    try {
        co_await leg->pc->addCandidate(std::move(candidate));
    } catch (const std::exception& e) {
        if (self) writeLog(kLog(u"addCandidate failed for %1: %2").arg(peerId, what(e)));
    }
}

QCoro::Task<void> VoiceChannelService::flushPendingCandidates(QString peerId) {
    auto node = _candidateQueues.extract(peerId);
    if (node.empty() || node.mapped().empty()) co_return;
    RTCPeerConnectionNative* pc = pcFor(peerId);
    if (!pc) co_return;
    QPointer<VoiceChannelService> self(this);
    writeLog(kLog(u"Flushing %1 pending ICE candidates for %2").arg(node.mapped().size()).arg(peerId));
    for (auto& candidate : node.mapped()) {
        if (!self || pcFor(peerId) != pc) co_return;
        try {
            co_await pc->addCandidate(candidate);
        } catch (const std::exception& e) {
            if (self) writeLog(kLog(u"addCandidate (flushed) failed: ") + what(e));
        }
    }
}

QCoro::Task<void> VoiceChannelService::sendRenegotiationOffer(QString peerId, bool iceRestart) {
    if (!pcFor(peerId) || !_serverId || !_channelId) co_return;
    QPointer<VoiceChannelService> self(this);
    const auto turn = co_await takeNegotiationTurn(peerId);
    if (!turn) co_return;
    Leg* leg = legOf(peerId);
    if (!leg) co_return;
    RTCPeerConnectionNative* pc = leg->pc.get();
    // An offer or answer still open: this one follows when that negotiation ends, with whatever
    // changed until then.
    if (leg->offerOpen || !leg->remoteDescriptionSet) {
        leg->pendingReneg = true;
        co_return;
    }
    // The lower id offers unless it gave the member a turn; the higher one only in a turn given.
    if (_selfPeerId < peerId ? leg->holdingForMember : !leg->turnGiven) {
        leg->pendingReneg = true;
        if (_selfPeerId < peerId || leg->turnAsked) co_return;
        leg->turnAsked = true;
        send(peerId, QStringLiteral("reneg_request"), signal::write(MeshTurnSignal{}));
        writeLog(kLog(u"Asked %1 for a renegotiation turn").arg(peerId));
        lapseTurnLater(peerId, false);
        co_return;
    }
    leg->turnGiven = false;
    leg->pendingReneg = false;
    try {
        // New sections are made here only, in an offer of ours: one made while the member's offer
        // is being answered could be paired with a section of that offer, whose direction this
        // engine then cannot settle (the answer fails).
        co_await addOwnSections(peerId);
        if (!self || pcFor(peerId) != pc) co_return;
        const RTCSessionDescription offer = co_await pc->createOffer();
        if (!self || pcFor(peerId) != pc) co_return;
        const QString adjusted = adjust(offer.sdp);
        const RTCSessionDescription description5{adjusted, offer.type};
        co_await pc->setLocalDescription(description5);
        if (!self || pcFor(peerId) != pc) co_return;
        legOf(peerId)->offerOpen = true;
        send(peerId, QStringLiteral("reneg_offer"),
             signal::write(MeshRenegOfferSignal{iceRestart, adjusted}));
        writeLog(kLog(u"Sent renegotiation offer to ") + peerId);
    } catch (const std::exception& e) {
        if (self) writeLog(kLog(u"Renegotiation offer failed for %1: %2").arg(peerId, what(e)));
    }
}

QCoro::Task<void> VoiceChannelService::renegotiateIfPending(QString peerId) {
    QPointer<VoiceChannelService> self(this);
    if (Leg* owing = legOf(peerId); owing && owing->turnOwed) {
        co_await giveTurn(peerId);
        if (!self) co_return;
    }
    Leg* leg = legOf(peerId);
    if (!leg || !leg->pendingReneg) co_return;
    co_await sendRenegotiationOffer(peerId);
}

QCoro::Task<void> VoiceChannelService::addOwnSections(QString peerId) {
    RTCPeerConnectionNative* pc = pcFor(peerId);
    if (!pc) co_return;
    QPointer<VoiceChannelService> self(this);
    if (_cameraOn && _cameraStream) {
        bool hasVideo = false;
        const auto senders = co_await pc->getSenders();
        if (!self || pcFor(peerId) != pc) co_return;
        for (const auto& sender : senders)
            if (isKind(sender->track(), "video")) hasVideo = true;
        if (!hasVideo) {
            writeLog(kLog(u"Sending pending camera renegotiation for ") + peerId);
            addLocalVideoTracks(*pc);
            co_await enableSframeSender(peerId, kVideoKind);
            if (!self || pcFor(peerId) != pc) co_return;
        }
    }
    co_await applyForwardsTo(peerId);
}

// ---- renegotiation turns between the two members ----

QCoro::Task<void> VoiceChannelService::handleTurnRequest(QString peerId, QString payload) {
    signal::read<MeshTurnSignal>(payload);
    if (!legOf(peerId)) co_return;
    if (!(_selfPeerId < peerId)) {
        writeLog(kLog(u"Ignored reneg_request from %1: it offers without asking").arg(peerId));
        co_return;
    }
    co_await giveTurn(peerId);
}

QCoro::Task<void> VoiceChannelService::giveTurn(QString peerId) {
    const auto turn = co_await takeNegotiationTurn(peerId);
    if (!turn) co_return;
    Leg* leg = legOf(peerId);
    if (!leg) co_return;
    // An offer of ours still open: the member's turn comes once it is answered.
    if (leg->offerOpen || !leg->remoteDescriptionSet) {
        leg->turnOwed = true;
        co_return;
    }
    leg->turnOwed = false;
    leg->holdingForMember = true;
    send(peerId, QStringLiteral("reneg_grant"), signal::write(MeshTurnSignal{}));
    writeLog(kLog(u"Gave %1 a renegotiation turn").arg(peerId));
    lapseTurnLater(peerId, true);
}

QCoro::Task<void> VoiceChannelService::handleTurnGrant(QString peerId, QString payload) {
    signal::read<MeshTurnSignal>(payload);
    Leg* leg = legOf(peerId);
    if (!leg) co_return;
    if (_selfPeerId < peerId) {
        writeLog(kLog(u"Ignored reneg_grant from %1: it has no turn to give").arg(peerId));
        co_return;
    }
    // The turn is used at once, with whatever changed meanwhile, or nothing: the member holds its
    // own offers until ours comes.
    leg->turnAsked = false;
    leg->turnGiven = true;
    leg->pendingReneg = true;
    co_await renegotiateIfPending(peerId);
}

void VoiceChannelService::lapseTurnLater(const QString& peerId, bool given) {
    Leg* leg = legOf(peerId);
    if (!leg) return;
    const unsigned round = ++leg->turnRound;
    const RTCPeerConnectionNative* pc = leg->pc.get();
    QTimer::singleShot(kTurnLapseMs, this, [this, peerId, pc, round, given] {
        Leg* leg = legOf(peerId);
        if (!leg || leg->pc.get() != pc || leg->turnRound != round) return;
        if (given ? !leg->holdingForMember : !leg->turnAsked) return;
        if (given) {
            leg->holdingForMember = false;
            writeLog(kLog(u"Renegotiation turn of %1 lapsed unused").arg(peerId));
        } else {
            leg->turnAsked = false;
            writeLog(kLog(u"No renegotiation turn from %1 — asking again").arg(peerId));
        }
        startDetached(renegotiateIfPending(peerId), kLog(u"renegotiation failed: "));
    });
}

// ---- negotiation turns ----

// Waits until a turn of the member ends. Each waiter is woken once, from the event loop (a signal
// with a queued connection may wake one waiter twice when two turns end before it runs).
struct VoiceChannelService::TurnWait {
    VoiceChannelService* service;
    QString peerId;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiter) { service->_turnWaiters[peerId].push_back(waiter); }
    void await_resume() const noexcept {}
};

QCoro::Task<std::unique_ptr<VoiceChannelService::NegotiationTurn>> VoiceChannelService::takeNegotiationTurn(
    QString peerId) {
    QPointer<VoiceChannelService> self(this);
    while (_negotiating.count(peerId)) {
        TurnWait wait{this, peerId};  // named: GCC 12 may end a temporary's life inside co_await
        co_await wait;                // woken only while this service lives
        if (!self) co_return std::unique_ptr<NegotiationTurn>();
    }
    if (_closed) co_return std::unique_ptr<NegotiationTurn>();
    _negotiating.insert(peerId);
    co_return std::make_unique<NegotiationTurn>(self, peerId);
}

void VoiceChannelService::endNegotiationTurn(const QString& peerId) {
    _negotiating.erase(peerId);
    auto waiting = _turnWaiters.extract(peerId);
    if (waiting.empty()) return;
    for (const std::coroutine_handle<> waiter : waiting.mapped())
        QTimer::singleShot(0, this, [waiter] { waiter.resume(); });
}

QCoro::Task<void> VoiceChannelService::handleRenegOffer(QString peerId, QString payload, QString serverId,
                                                        QString channelId) {
    const QString sdp = signal::read<MeshRenegOfferSignal>(payload).sdp;
    if (!pcFor(peerId) || sdp.isEmpty()) co_return;
    QPointer<VoiceChannelService> self(this);
    auto turn = co_await takeNegotiationTurn(peerId);
    if (!turn) co_return;
    RTCPeerConnectionNative* pc = pcFor(peerId);
    if (!pc) co_return;
    // Both offered at once after all (a turn that lapsed while its offer travelled): this engine
    // cannot roll an offer back, so the lower id dials the connection anew, which the other side's
    // answer to the new offer replaces there too.
    if (legOf(peerId)->offerOpen) {
        if (!(_selfPeerId < peerId)) {
            writeLog(kLog(u"Reneg glare with %1: both offered — %1 dials anew").arg(peerId));
            co_return;
        }
        writeLog(kLog(u"Reneg glare with %1: both offered — dialling anew").arg(peerId));
        turn.reset();
        co_await closePeer(peerId);
        if (!self || _closed) co_return;
        co_await onPeerJoinedMyChannel(peerId);
        co_return;
    }
    writeLog(kLog(u"Received renegotiation offer from ") + peerId);
    const RTCSessionDescription description7{sdp, QStringLiteral("offer")};
    co_await pc->setRemoteDescription(description7);
    if (!self || pcFor(peerId) != pc) co_return;
    const RTCSessionDescription answer = co_await pc->createAnswer();
    if (!self || pcFor(peerId) != pc) co_return;
    const QString adjusted = adjust(answer.sdp);
    const RTCSessionDescription description8{adjusted, answer.type};
    co_await pc->setLocalDescription(description8);
    if (!self || pcFor(peerId) != pc) co_return;
    send(peerId, QStringLiteral("reneg_answer"), signal::write(MeshSdpSignal{adjusted}), serverId, channelId);
    legOf(peerId)->holdingForMember = false;  // the member's turn is used
    turn.reset();
    co_await renegotiateIfPending(peerId);
}

QCoro::Task<void> VoiceChannelService::handleRenegAnswer(QString peerId, QString payload) {
    const QString sdp = signal::read<MeshSdpSignal>(payload).sdp;
    if (!pcFor(peerId) || sdp.isEmpty()) co_return;
    QPointer<VoiceChannelService> self(this);
    auto turn = co_await takeNegotiationTurn(peerId);
    if (!turn) co_return;
    RTCPeerConnectionNative* pc = pcFor(peerId);
    if (!pc) co_return;
    // An answer to an offer that was rolled back (or answered already) belongs to nothing.
    if (!legOf(peerId)->offerOpen) {
        writeLog(kLog(u"Ignoring renegotiation answer from %1 — no offer open").arg(peerId));
        co_return;
    }
    writeLog(kLog(u"Received renegotiation answer from ") + peerId);
    const RTCSessionDescription description9{sdp, QStringLiteral("answer")};
    co_await pc->setRemoteDescription(description9);
    if (!self || pcFor(peerId) != pc) co_return;
    legOf(peerId)->offerOpen = false;
    turn.reset();
    co_await renegotiateIfPending(peerId);
}

// ---- connection reports ----

void VoiceChannelService::onPeerConnectionState(const QString& peerId, RTCPeerConnectionNative* pc,
                                                RTCPeerConnectionState state) {
    if (pcFor(peerId) != pc) return;  // a replaced connection speaks for nobody
    writeLog(kLog(u"Connection state with %1: %2").arg(peerId, media::toText(state)));
    if (state == RTCPeerConnectionState::Connected) {
        _pathRepairs.erase(peerId);
        if (onPeerConnected) onPeerConnected(peerId);
    } else if (state == RTCPeerConnectionState::Failed || state == RTCPeerConnectionState::Closed) {
        // Closes this service makes itself left the leg table first, so this path was dropped.
        startDetached(repairPath(peerId), kLog(u"path repair failed: "));
    }
}

QCoro::Task<bool> VoiceChannelService::untilKeyed(QString peerId) {
    if (hasFrameKey()) co_return true;
    QPointer<VoiceChannelService> self(this);
    const unsigned ticket = ++_keyWaitSerial;
    _keyWaits[peerId] = ticket;
    writeLog(kLog(u"No frame key yet — %1 waits for it").arg(peerId));
    const auto lost = [this, peerId, ticket] {
        const auto it = _keyWaits.find(peerId);
        return _closed || it == _keyWaits.end() || it->second != ticket;
    };
    const bool keyed = co_await _keyWaiters.until(
        this, [this] { return hasFrameKey(); }, lost);
    if (!self) co_return false;
    if (lost()) co_return false;
    _keyWaits.erase(peerId);
    co_return keyed;
}

QCoro::Task<void> VoiceChannelService::repairPath(QString peerId) {
    QPointer<VoiceChannelService> self(this);
    co_await closePeer(peerId);
    if (!self || _closed) co_return;
    // As for a first connection only the lower id dials; the other side answers its new offer,
    // which replaces the dead connection there too.
    if (!(_selfPeerId < peerId)) co_return;
    const int attempt = ++_pathRepairs[peerId];
    if (attempt > kMaxPathRepairs) {
        writeLog(logs::iceRepair(u"%1: path still down after %2 re-dials — giving up")
                     .arg(peerId)
                     .arg(kMaxPathRepairs));
        co_return;
    }
    writeLog(logs::iceRepair(u"%1: path dropped — re-dialling (attempt %2)").arg(peerId).arg(attempt));
    co_await QCoro::sleepFor(std::chrono::milliseconds(kPathRepairDelayMs * attempt));
    if (!self || _closed || !_pathRepairs.count(peerId) || legOf(peerId)) co_return;
    co_await onPeerJoinedMyChannel(peerId);
}

void VoiceChannelService::onPeerTrack(const QString& peerId, RTCPeerConnectionNative* pc,
                                      const RTCTrackEvent& event) {
    if (pcFor(peerId) != pc) return;
    Leg* leg = legOf(peerId);
    if (isKind(event.track, "audio")) {
        if (const QString origin = forwardedOrigin(event); !origin.isEmpty()) {
            // Audio of another member that this neighbour forwards: sealed under the channel key
            // by the neighbour's own sender, opened by a cryptor of its own; played once.
            writeLog(kLog(u"Gossip: receiving audio of %1 through %2").arg(origin, peerId));
            leg->forwardedTracks[event.track->id()] = Leg::Forwarded{origin, event.receiver};
            startDetached(bindForwardCryptors(peerId), kLog());
            startDetached(applyAllPeerVolumes(), kLog());
            return;
        }
        if (!leg->ownAudio) leg->ownAudio = event.track;
        startDetached(rebindSframeReceiver(peerId, event.receiver), kLog());
        // A deafened user hears no newcomer, and a member keeps the volume chosen for them.
        if (_deafened || _peerVolumes.count(peerId)) startDetached(applyPeerVolumes(peerId), kLog());
        if (_gossipMode) {
            writeLog(kLog(u"Gossip: received audio track from %1 — forwarding to %2 neighbors")
                         .arg(peerId)
                         .arg(std::max<qsizetype>(0, _gossipNeighbors.size() - 1)));
            startDetached(syncGossipForwards(), kLog(u"gossip forwarding failed: "));
        }
        // Copies of this member forwarded by others fall silent now that it is heard directly.
        startDetached(applyAllPeerVolumes(), kLog());
    } else if (isKind(event.track, "video"))
        startDetached(handleRemoteVideoTrack(peerId, event), kLog());
}

QCoro::Task<void> VoiceChannelService::handleRemoteVideoTrack(QString peerId, RTCTrackEvent event) {
    QPointer<VoiceChannelService> self(this);
    writeLog(kLog(u"Received video track from ") + peerId);
    MediaStreamPtr stream;
    bool owned = false;
    if (!event.streams.isEmpty()) {
        stream = event.streams.first();
    } else {
        const QString label = QStringLiteral("video-") + peerId;
        stream = co_await media::createLocalMediaStream(label);
        if (!self) co_return;
        co_await stream->addTrack(event.track);
        if (!self) co_return;
        owned = true;
    }
    auto renderer = co_await boundRenderer(stream);
    if (!self) co_return;
    Leg* leg = legOf(peerId);
    if (!leg) {
        writeLog(kLog(u"%1 left during video track setup — discarding orphan renderer/stream").arg(peerId));
        ignoreFailure(RTCVideoRenderer::release(std::move(renderer)));
        if (owned) ignoreFailure(stream->dispose());
        co_return;
    }
    auto oldRenderer = std::exchange(leg->renderer, std::move(renderer));
    MediaStreamPtr oldStream = std::exchange(leg->videoStream, stream);
    const bool oldOwned = std::exchange(leg->ownsVideoStream, owned);
    RTCVideoRenderer* bound = leg->renderer.get();
    ignoreFailure(RTCVideoRenderer::release(std::move(oldRenderer)));
    if (oldOwned && oldStream) ignoreFailure(oldStream->dispose());
    co_await enableSframeReceiver(peerId, kVideoKind);
    if (!self) co_return;
    co_await QCoro::sleepFor(std::chrono::milliseconds(100));
    if (!self) co_return;
    leg = legOf(peerId);
    if (leg && leg->renderer.get() == bound && onRemoteVideo) onRemoteVideo(peerId, bound);
}

// ---- gossip forwarding ----

QCoro::Task<void> VoiceChannelService::syncGossipForwards() {
    if (_syncingForwards) {
        _forwardsDirty = true;
        co_return;
    }
    QPointer<VoiceChannelService> self(this);
    _syncingForwards = true;
    do {
        _forwardsDirty = false;
        QStringList peers;
        for (const auto& [id, leg] : _legs) peers << id;
        for (const QString& peer : peers) {
            co_await syncForwardsTo(peer);
            if (!self) co_return;
        }
    } while (_forwardsDirty && !_closed);
    _syncingForwards = false;
}

std::map<QString, MediaStreamTrackPtr> VoiceChannelService::wantedForwardsTo(const QString& target) const {
    std::map<QString, MediaStreamTrackPtr> wanted;
    const auto leg =
        std::find_if(_legs.begin(), _legs.end(), [&](const auto& l) { return l.first == target; });
    if (!_gossipMode || _closed || leg == _legs.end() || !leg->second->remoteDescriptionSet ||
        !_gossipNeighbors.contains(target))
        return wanted;
    for (const auto& [origin, other] : _legs)
        if (origin != target && _gossipNeighbors.contains(origin) && other->ownAudio)
            wanted[origin] = other->ownAudio;
    return wanted;
}

QCoro::Task<void> VoiceChannelService::syncForwardsTo(QString peerId) {
    const Leg* leg = legOf(peerId);
    if (!leg) co_return;
    const auto wanted = wantedForwardsTo(peerId);
    bool inPlace = leg->forwards.size() == wanted.size();
    for (const auto& [origin, track] : wanted) {
        const auto it = leg->forwards.find(origin);
        if (it == leg->forwards.end() || !it->second->track() || it->second->track()->id() != track->id())
            inPlace = false;
    }
    if (inPlace) co_return;
    // The senders change in an offer of ours, now or once this side may offer.
    co_await sendRenegotiationOffer(peerId);
}

QCoro::Task<void> VoiceChannelService::applyForwardsTo(QString peerId) {
    Leg* leg = legOf(peerId);
    if (!leg) co_return;
    QPointer<VoiceChannelService> self(this);
    RTCPeerConnectionNative* pc = leg->pc.get();
    const auto wanted = wantedForwardsTo(peerId);
    bool added = false;
    try {
        // Senders of members gone, or of a member whose connection was made anew, stop first.
        for (auto it = leg->forwards.begin(); it != leg->forwards.end();) {
            const auto want = wanted.find(it->first);
            if (want != wanted.end() && it->second->track() &&
                it->second->track()->id() == want->second->id()) {
                ++it;
                continue;
            }
            const QString origin = it->first;
            const media::RTCRtpSenderPtr sender = it->second;
            it = leg->forwards.erase(it);
            co_await pc->removeTrack(sender);
            if (!self || pcFor(peerId) != pc) co_return;
            if (_cryptor) co_await _cryptor->disableSender(peerId, kForwardKindPrefix + origin);
            if (!self || pcFor(peerId) != pc) co_return;
            leg = legOf(peerId);
            it = leg->forwards.begin();
            writeLog(kLog(u"Gossip: stopped forwarding audio from %1 to %2").arg(origin, peerId));
        }
        for (const auto& [origin, track] : wanted) {
            if (leg->forwards.count(origin)) continue;
            const MediaStreamPtr stream = std::make_shared<media::MediaStreamNative>(
                kForwardedStreamPrefix + origin, QStringLiteral("local"));
            const media::RTCRtpSenderPtr sender = co_await pc->addTrack(track, stream);
            if (!self || pcFor(peerId) != pc) co_return;
            leg = legOf(peerId);
            leg->forwards[origin] = sender;
            added = true;
            writeLog(kLog(u"Gossip: forwarded audio from %1 to %2").arg(origin, peerId));
        }
    } catch (const std::exception& e) {
        if (self) writeLog(kLog(u"Gossip: forwarding to %1 failed: %2").arg(peerId, what(e)));
    }
    if (!self || pcFor(peerId) != pc || !added) co_return;
    co_await bindForwardCryptors(peerId);
}

QCoro::Task<void> VoiceChannelService::bindForwardCryptors(QString peerId) {
    Leg* leg = legOf(peerId);
    if (!leg || !hasFrameKey()) co_return;
    QPointer<VoiceChannelService> self(this);
    // Each forwarding sender is sealed as the member it forwards, each forwarded track received as
    // itself; the member's own media is sealed by the other seals.
    std::map<QString, QString> senders;  // sender id -> kind
    for (const auto& [origin, sender] : leg->forwards)
        senders[sender->senderId()] = kForwardKindPrefix + origin;
    std::set<QString> tracks;
    for (const auto& [trackId, forwarded] : leg->forwardedTracks) tracks.insert(trackId);
    const SealKindOf senderKind = [senders](const MediaStreamTrackPtr&, const QString& id) {
        const auto it = senders.find(id);
        return it == senders.end() ? QString() : it->second;
    };
    const SealKindOf receiverKind = [tracks](const MediaStreamTrackPtr& track, const QString&) {
        return track && tracks.count(track->id()) ? kForwardKindPrefix + track->id() : QString();
    };
    RTCPeerConnectionNative* pc = leg->pc.get();
    try {
        if (!senders.empty()) co_await sealConnection(_cryptor.get(), pc, peerId, true, senderKind);
        if (!self || pcFor(peerId) != pc) co_return;
        if (!tracks.empty()) co_await sealConnection(_cryptor.get(), pc, peerId, false, receiverKind);
    } catch (const std::exception& e) {
        if (self) writeLog(kLog(u"Failed to seal forwarded audio for %1: %2").arg(peerId, what(e)));
    }
}

bool VoiceChannelService::playsForwardedCopy(const QString& peerId, const QString& trackId) const {
    const auto self =
        std::find_if(_legs.begin(), _legs.end(), [&](const auto& l) { return l.first == peerId; });
    if (self == _legs.end()) return false;
    const auto mine = self->second->forwardedTracks.find(trackId);
    if (mine == self->second->forwardedTracks.end()) return true;
    const QString& origin = mine->second.origin;
    // Outside gossip nobody forwards, and this user's own voice never comes back to them.
    if (!_gossipMode || origin == _selfPeerId) return false;
    for (const auto& [id, leg] : _legs) {
        if (id == origin && leg->ownAudio) return false;  // heard directly
    }
    for (const auto& [id, leg] : _legs) {
        for (const auto& [track, forwarded] : leg->forwardedTracks)
            if (forwarded.origin == origin) return id == peerId && track == trackId;
    }
    return true;
}

// ---- frame encryption ----

bool VoiceChannelService::hasFrameKey() const {
    return _cryptor && _cryptor->keyActive();
}

QCoro::Task<bool> VoiceChannelService::enableSframeSender(QString peerId, QString kind) {
    RTCPeerConnectionNative* pc = pcFor(peerId);
    if (!pc || !hasFrameKey()) co_return false;
    QPointer<VoiceChannelService> self(this);
    // The first sender of the kind: the microphone or the camera (forwarded audio comes later).
    const QString trackKind = kind == kVideoKind ? kVideoKind : kAudioKind;
    auto taken = std::make_shared<bool>(false);
    const SealKindOf kindOf = [trackKind, kind, taken](const MediaStreamTrackPtr& track, const QString&) {
        if (*taken || !track || track->kind() != trackKind) return QString();
        *taken = true;
        return kind;
    };
    bool sealed = false;
    try {
        sealed = co_await sealConnection(_cryptor.get(), pc, peerId, true, kindOf);
    } catch (const std::exception& e) {
        if (self) writeLog(kLog(u"Failed to enable SFrame sender: ") + what(e));
    }
    co_return sealed || !*taken;  // nothing of the kind to send is nothing left open
}

QCoro::Task<void> VoiceChannelService::enableSframeReceiver(QString peerId, QString kind) {
    RTCPeerConnectionNative* pc = pcFor(peerId);
    const Leg* leg = legOf(peerId);
    if (!pc || !leg || !hasFrameKey()) co_return;
    QPointer<VoiceChannelService> self(this);
    // The member's own audio is its first audio section; later ones are forwarded.
    std::set<QString> forwarded;
    for (const auto& [trackId, f] : leg->forwardedTracks) forwarded.insert(trackId);
    const QString trackKind = kind == kVideoKind ? kVideoKind : kAudioKind;
    auto chosen = std::make_shared<QString>();  // the receiver's id
    const SealKindOf kindOf = [trackKind, kind, forwarded, chosen](const MediaStreamTrackPtr& track,
                                                                   const QString& id) {
        if (!chosen->isEmpty() || !track || track->kind() != trackKind || forwarded.count(track->id()))
            return QString();
        *chosen = id;
        return kind;
    };
    try {
        const bool sealed = co_await sealConnection(_cryptor.get(), pc, peerId, false, kindOf);
        if (!self || pcFor(peerId) != pc) co_return;
        if (Leg* bound = legOf(peerId); bound && sealed && kind == kAudioKind)
            bound->audioReceiverId = *chosen;
    } catch (const std::exception& e) {
        if (self) writeLog(kLog(u"Failed to enable SFrame receiver: ") + what(e));
    }
}

QCoro::Task<void> VoiceChannelService::rebindSframeReceiver(QString peerId,
                                                            std::optional<RTCRtpReceiverNative> receiver) {
    if (!_cryptor || !_cryptor->keyActive()) co_return;
    QPointer<VoiceChannelService> self(this);
    FrameCryptorService* cryptor = _cryptor.get();
    // The receiver already decrypting keeps its cryptor: a gap would hand sealed frames to the
    // decoder.
    const Leg* bound = legOf(peerId);
    if (receiver && bound && receiver->receiverId == bound->audioReceiverId &&
        cryptor->hasReceiverCryptor(peerId)) {
        co_await cryptor->setKeyIndexForPeer(peerId, _keyIndex);
        co_return;
    }
    try {
        co_await cryptor->disableReceiver(peerId);
        if (!self || _cryptor.get() != cryptor) co_return;
        if (!receiver) {
            RTCPeerConnectionNative* pc = pcFor(peerId);
            if (!pc) co_return;
            const auto receivers = co_await pc->getReceivers();
            if (!self) co_return;
            for (const auto& r : receivers)
                if (isKind(r.track, "audio")) {
                    receiver = r;  // the member's own audio: the first audio section
                    break;
                }
            if (!receiver) co_return;
        }
        co_await cryptor->enableForReceiver(peerId, *receiver);
        if (!self || _cryptor.get() != cryptor) co_return;
        if (Leg* leg = legOf(peerId)) leg->audioReceiverId = receiver->receiverId;
        co_await cryptor->setKeyIndexForPeer(peerId, _keyIndex);
        if (self) writeLog(kLog(u"SFrame receiver re-bound for ") + peerId);
    } catch (const std::exception& e) {
        if (self) writeLog(kLog(u"SFrame receiver rebind failed for %1: %2").arg(peerId, what(e)));
    }
}

QCoro::Task<void> VoiceChannelService::rebindReceiversFor(QString peerId) {
    if (!pcFor(peerId) || !_cryptor) co_return;
    QPointer<VoiceChannelService> self(this);
    co_await rebindSframeReceiver(peerId, std::nullopt);
    if (!self || !_cryptor) co_return;
    Leg* leg = legOf(peerId);
    if (leg && leg->renderer) {
        co_await _cryptor->disableReceiver(peerId, kVideoKind);
        if (!self) co_return;
        co_await enableSframeReceiver(peerId, kVideoKind);
    }
}

QCoro::Task<void> VoiceChannelService::setSframeKey(std::int64_t epoch, QByteArray key) {
    if (!_cryptor) co_return;
    QPointer<VoiceChannelService> self(this);
    FrameCryptorService* cryptor = _cryptor.get();
    _keyIndex = static_cast<int>(epoch & 15);
    co_await cryptor->rotateKey(_keyIndex, std::move(key));
    if (!self || _cryptor.get() != cryptor) co_return;
    QStringList peers;
    for (const auto& [id, leg] : _legs) peers << id;
    for (const QString& peer : peers) {
        if (!self || _cryptor.get() != cryptor) co_return;
        co_await enableSframeSender(peer, kAudioKind);
        co_await enableSframeReceiver(peer, kAudioKind);
        if (!self) co_return;
        if (_cameraOn) co_await enableSframeSender(peer, kVideoKind);
        if (!self) co_return;
        if (Leg* leg = legOf(peer); leg && leg->renderer) co_await enableSframeReceiver(peer, kVideoKind);
        if (!self) co_return;
        co_await bindForwardCryptors(peer);
    }
    if (!self) co_return;
    writeLog(kLog(u"SFrame key set for epoch %1, enabled on %2 PCs").arg(epoch).arg(peers.size()));
    _keyWaiters.wake();  // dials and offers that waited for the key
}

// ---- audio controls ----

void VoiceChannelService::setMuted(bool gated) {
    ignoreFailure(media::NativeAudioManagement::setCaptureMuted(gated));
    if (!_localStream) {
        writeLog(kLog(u"setMuted(%1) skipped — no local stream yet").arg(flag(gated)));
        return;
    }
    _muted = gated;
    for (const auto& track : _localStream->audioTracks()) track->setEnabled(!gated);
    writeLog(kLog(u"setMuted(%1) applied to %2 track(s)")
                 .arg(flag(gated))
                 .arg(_localStream->audioTracks().size()));
}

QCoro::Task<void> VoiceChannelService::setDeafened(bool deafened) {
    QPointer<VoiceChannelService> self(this);
    _deafened = deafened;
    QStringList peers;
    for (const auto& [id, leg] : _legs) peers << id;
    for (const QString& peer : peers) {
        const QString failure = co_await applyPeerVolumes(peer);
        if (!self) co_return;
        if (!failure.isEmpty()) writeLog(kLog(u"Deafen skipped for %1: %2").arg(peer, failure));
    }
}

QCoro::Task<QString> VoiceChannelService::applyPeerVolumes(QString peerId) {
    RTCPeerConnectionNative* pc = pcFor(peerId);
    if (!pc) co_return QString();
    QPointer<VoiceChannelService> self(this);
    QList<RTCRtpReceiverNative> receivers;
    try {
        receivers = co_await pc->getReceivers();
    } catch (const std::exception& e) {
        co_return what(e);
    }
    bool first = true;
    for (const auto& receiver : receivers) {
        if (!self) co_return QString();
        if (!isKind(receiver.track, "audio")) continue;
        const auto chosen = _peerVolumes.find(peerId);
        const double own = chosen == _peerVolumes.end() ? 1.0 : chosen->second;
        const double forwarded = playsForwardedCopy(peerId, receiver.track->id()) ? 1.0 : 0.0;
        const double volume = _deafened ? 0.0 : (first ? own : forwarded);
        first = false;
        co_await setRemoteTrackVolume(receiver.track, volume);
    }
    co_return QString();
}

QCoro::Task<void> VoiceChannelService::applyAllPeerVolumes() {
    QPointer<VoiceChannelService> self(this);
    QStringList peers;
    for (const auto& [id, leg] : _legs)
        if (!leg->forwardedTracks.empty() || _deafened || _peerVolumes.count(id)) peers << id;
    for (const QString& peer : peers) {
        co_await applyPeerVolumes(peer);
        if (!self) co_return;
    }
}

QCoro::Task<void> VoiceChannelService::setRemoteVolume(QString peerId, double volume) {
    _peerVolumes[peerId] = volume;
    co_await applyPeerVolumes(peerId);
}

QCoro::Task<void> VoiceChannelService::setAudioInputDevice(std::optional<QString> deviceId) {
    _settings.audioInputDeviceId = deviceId;
    if (!_localStream || _localStream->audioTracks().isEmpty() || _capturedMic == deviceId) co_return;
    QPointer<VoiceChannelService> self(this);
    // The engine swaps the source under every member's sender where it can: no renegotiation, the
    // cryptors stay. Otherwise the microphone is captured anew on new senders.
    const MediaStreamTrackPtr track = _localStream->audioTracks().first();
    try {
        auto switching = switchMicInPlace ? switchMicInPlace(track, deviceId)
                                          : media::NativeAudioManagement::switchAudioDevice(track, deviceId);
        co_await switching;
        if (!self) co_return;
        _capturedMic = deviceId;
        writeLog(kLog(u"Mic switched live to ") + deviceId.value_or(QStringLiteral("default")));
        co_return;
    } catch (const std::exception& e) {
        if (!self) co_return;
        writeLog(kLog(u"Mic switch in place failed: ") + what(e));
    }
    co_await recaptureMic(deviceId);
}

QCoro::Task<void> VoiceChannelService::recaptureMic(std::optional<QString> deviceId) {
    QPointer<VoiceChannelService> self(this);
    MediaStreamPtr stream;
    try {
        stream = co_await media::MediaDeviceNative::instance().getUserMedia(
            VoiceService::microphoneConstraints(deviceId, _settings.noiseSuppressAi, _webrtcNsFallback));
    } catch (const std::exception& e) {
        if (self) writeLog(kLog(u"Mic switch: getUserMedia failed: ") + what(e));
        co_return;
    }
    if (!self || _closed || stream->audioTracks().isEmpty()) {
        ignoreFailure(stopAndDispose(stream));
        co_return;
    }
    const MediaStreamTrackPtr track = stream->audioTracks().first();
    track->setEnabled(!_muted);
    MediaStreamPtr old = std::exchange(_localStream, stream);
    _capturedMic = deviceId;
    try {
        co_await media::NativeAudioManagement::setCaptureGain(_settings.micGain);
        if (!self) co_return;
        co_await media::NativeAudioManagement::setVoiceEnhance(
            _settings.voiceEnhance, _settings.voiceEnhanceDynamic, _settings.voiceEnhanceMakeupDb);
    } catch (const std::exception&) {
    }
    if (!self) co_return;
    QStringList peers;
    for (const auto& [id, leg] : _legs) peers << id;
    for (const QString& peer : peers) {
        RTCPeerConnectionNative* pc = pcFor(peer);
        if (!pc) continue;
        try {
            const auto senders = co_await pc->getSenders();
            if (!self) co_return;
            if (pcFor(peer) != pc) continue;
            for (const auto& sender : senders) {
                if (!isKind(sender->track(), "audio")) continue;
                co_await pc->removeTrack(sender);
                break;
            }
            if (!self) co_return;
            if (pcFor(peer) != pc) continue;
            co_await pc->addTrack(track, stream);
            if (!self) co_return;
            if (_cryptor) co_await _cryptor->disableSender(peer);
            if (!self) co_return;
            co_await enableSframeSender(peer, kAudioKind);
            if (!self) co_return;
            if (pcFor(peer) != pc) continue;
            co_await sendRenegotiationOffer(peer);
        } catch (const std::exception& e) {
            if (self) writeLog(kLog(u"Mic switch: sender swap failed for %1: %2").arg(peer, what(e)));
        }
        if (!self) co_return;
    }
    if (old) ignoreFailure(stopAndDispose(old));
    writeLog(kLog(u"Mic switched live to ") + deviceId.value_or(QStringLiteral("default")));
}

QCoro::Task<void> VoiceChannelService::setAudioOutputDevice(std::optional<QString> deviceId) {
    _settings.audioOutputDeviceId = deviceId;
    if (!deviceId) co_return;
    QPointer<VoiceChannelService> self(this);
    try {
        co_await media::Helper::selectAudioOutput(*deviceId);
        if (self) writeLog(kLog(u"Audio output switched live to ") + *deviceId);
    } catch (const std::exception& e) {
        if (self) writeLog(kLog(u"Audio output switch failed: ") + what(e));
    }
}

QCoro::Task<void> VoiceChannelService::updateMicGain(double gain) {
    _settings.micGain = gain;
    QPointer<VoiceChannelService> self(this);
    auto setting = media::NativeAudioManagement::setCaptureGain(gain);
    co_await setting;
    if (self) writeLog(kLog(u"Updated capture gain: ") + QString::number(gain, 'f', 2));
}

QCoro::Task<void> VoiceChannelService::applyVoiceEnhance(QString updated) {
    QPointer<VoiceChannelService> self(this);
    auto setting = media::NativeAudioManagement::setVoiceEnhance(
        _settings.voiceEnhance, _settings.voiceEnhanceDynamic, _settings.voiceEnhanceMakeupDb);
    co_await setting;
    if (self) writeLog(kLog(u"Updated voice enhance") + updated);
}

QCoro::Task<void> VoiceChannelService::updateVoiceEnhance(bool on) {
    _settings.voiceEnhance = on;
    auto applying = applyVoiceEnhance(QStringLiteral(": ") + flag(on));
    co_await applying;
}

QCoro::Task<void> VoiceChannelService::updateVoiceEnhanceStrength(double makeupDb) {
    _settings.voiceEnhanceMakeupDb = makeupDb;
    auto applying =
        applyVoiceEnhance(QStringLiteral(" strength: %1dB").arg(QString::number(makeupDb, 'f', 1)));
    co_await applying;
}

QCoro::Task<void> VoiceChannelService::updateVoiceEnhanceDynamic(bool on) {
    _settings.voiceEnhanceDynamic = on;
    auto applying = applyVoiceEnhance(QStringLiteral(" dynamic: ") + flag(on));
    co_await applying;
}

QCoro::Task<void> VoiceChannelService::syncNoiseSuppressAi() {
    QPointer<VoiceChannelService> self(this);
    auto syncing = VoiceService::syncNoiseSuppressAi(_settings.noiseSuppressAi, _settings.noiseSuppressEngine,
                                                     [self](const QString& line) {
                                                         if (self) self->writeLog(kLog(line));
                                                     });
    const std::optional<bool> fallback = co_await syncing;
    if (self && fallback) _webrtcNsFallback = *fallback;
}

QCoro::Task<void> VoiceChannelService::updateNoiseSuppressAi(bool on) {
    // The same value read again (a reload of the setting) captures nothing anew.
    if (on == _settings.noiseSuppressAi) co_return;
    QPointer<VoiceChannelService> self(this);
    _settings.noiseSuppressAi = on;
    _webrtcNsFallback = false;
    auto syncing = syncNoiseSuppressAi();
    co_await syncing;
    if (!self) co_return;
    writeLog(kLog(u"Updated AI noise suppression: ") + flag(on));
    if (!_localStream || _closed) co_return;
    auto capturing = recaptureMic(_capturedMic);
    co_await capturing;
}

QCoro::Task<void> VoiceChannelService::updateNoiseSuppressEngine(int engine) {
    if (engine == _settings.noiseSuppressEngine) co_return;
    _settings.noiseSuppressEngine = engine;
    if (!_settings.noiseSuppressAi) co_return;
    QPointer<VoiceChannelService> self(this);
    _webrtcNsFallback = false;
    auto syncing = syncNoiseSuppressAi();
    co_await syncing;
    if (self) writeLog(kLog(u"Updated AI-NS engine: %1").arg(engine));
}

QCoro::Task<void> VoiceChannelService::reconcileNoiseSuppressAi() {
    if (!_settings.noiseSuppressAi || _webrtcNsFallback) co_return;
    QPointer<VoiceChannelService> self(this);
    QVariantMap status;
    try {
        auto reading = media::NativeAudioManagement::getNoiseSuppressAiActive();
        status = co_await reading;
    } catch (const std::exception&) {
        co_return;
    }
    if (!self) co_return;
    writeLog(kLog(u"AI-NS reconcile status: ") + VoiceService::mapText(status));
    if (status.isEmpty() || !VoiceService::fallbackFor(status)) co_return;
    _webrtcNsFallback = true;
    writeLog(kLog(u"DFN cannot run here — falling back to WebRTC NS"));
    if (!_localStream || _closed) co_return;
    auto capturing = recaptureMic(_capturedMic);
    co_await capturing;
}

// ---- camera ----

QCoro::Task<bool> VoiceChannelService::startCamera() {
    if (_cameraOn || _closed) co_return _cameraOn;
    QPointer<VoiceChannelService> self(this);
    MediaStreamPtr stream;
    const QVariantMap cameraConstraints = VoiceService::cameraConstraints(_settings.cameraDeviceId, true);
    try {
        stream = co_await media::MediaDeviceNative::instance().getUserMedia(cameraConstraints);
    } catch (const std::exception& e) {
        if (self) writeLog(kLog(u"Camera capture failed: ") + what(e));
        co_return false;
    }
    if (!self || _closed || !stream || stream->videoTracks().isEmpty()) {
        if (stream) ignoreFailure(stopAndDispose(stream));
        co_return false;
    }
    _cameraStream = stream;
    _cameraOn = true;
    auto renderer = co_await boundRenderer(stream);
    if (!self) co_return false;
    _localRenderer = std::move(renderer);
    QStringList peers;
    for (const auto& [id, leg] : _legs) peers << id;
    // Each member's connection takes the camera in the next offer of ours.
    for (const QString& peer : peers) {
        co_await sendRenegotiationOffer(peer);
        if (!self) co_return false;
    }
    co_return true;
}

QCoro::Task<void> VoiceChannelService::stopCamera() {
    QPointer<VoiceChannelService> self(this);
    _cameraOn = false;
    QStringList peers;
    for (const auto& [id, leg] : _legs) peers << id;
    for (const QString& peer : peers) {
        co_await removeVideoSenders(peer);
        if (!self) co_return;
        if (_cryptor) co_await _cryptor->disableSender(peer, kVideoKind);
        if (!self) co_return;
    }
    co_await RTCVideoRenderer::release(std::move(_localRenderer));
    if (!self) co_return;
    co_await stopAndDispose(std::exchange(_cameraStream, nullptr));
}

QCoro::Task<void> VoiceChannelService::removeVideoSenders(QString peerId) {
    RTCPeerConnectionNative* pc = pcFor(peerId);
    if (!pc) co_return;
    QPointer<VoiceChannelService> self(this);
    QList<media::RTCRtpSenderPtr> senders;
    try {
        senders = co_await pc->getSenders();
    } catch (const std::exception& e) {
        if (self) writeLog(kLog(u"Camera removal failed for %1: %2").arg(peerId, what(e)));
        co_return;
    }
    for (const auto& sender : senders) {
        if (!self || pcFor(peerId) != pc) co_return;
        if (isKind(sender->track(), "video")) co_await pc->removeTrack(sender);
    }
}

QCoro::Task<void> VoiceChannelService::setCameraDevice(std::optional<QString> deviceId) {
    _settings.cameraDeviceId = deviceId;
    if (!_cameraOn) co_return;
    QPointer<VoiceChannelService> self(this);
    co_await stopCamera();
    if (!self) co_return;
    co_await startCamera();
}

// ---- speaking ----

QCoro::Task<VoiceChannelService::StatsCheck> VoiceChannelService::checkStats(QString peerId,
                                                                             bool judgeLocal) {
    StatsCheck check;
    RTCPeerConnectionNative* pc = pcFor(peerId);
    if (!pc) co_return check;
    QPointer<VoiceChannelService> self(this);
    QList<media::StatsEntry> stats;
    try {
        stats = co_await pc->getStats();
    } catch (const std::exception&) {
        co_return StatsCheck{};
    }
    if (!self) co_return StatsCheck{};
    const Leg* leg = legOf(peerId);
    for (const auto& entry : stats) {
        if (entry.values.value(QStringLiteral("kind")).toString() != QLatin1String("audio")) continue;
        if (entry.type == QLatin1String("inbound-rtp")) {
            // Audio a neighbour forwards speaks for the member it comes from.
            const QString track = entry.values.value(QStringLiteral("trackIdentifier")).toString();
            const auto forwarded =
                leg ? leg->forwardedTracks.find(track) : decltype(leg->forwardedTracks.end()){};
            if (leg && forwarded != leg->forwardedTracks.end()) {
                if (playsForwardedCopy(peerId, track) &&
                    VoiceService::detectSpeech(entry.values,
                                               QStringLiteral("in-") + peerId + QLatin1Char('/') + track,
                                               _energyMemory))
                    check.forwardedSpeakers << forwarded->second.origin;
                continue;
            }
            if (VoiceService::detectSpeech(entry.values, QStringLiteral("in-") + peerId, _energyMemory))
                check.remote = true;
        }
        if (judgeLocal &&
            (entry.type == QLatin1String("media-source") || entry.type == QLatin1String("outbound-rtp"))) {
            check.localReported = true;
            const QString key = entry.type == QLatin1String("media-source") ? QStringLiteral("out-src")
                                                                            : QStringLiteral("out-rtp");
            if (VoiceService::detectSpeech(entry.values, key, _energyMemory)) check.local = true;
        }
    }
    co_return check;
}

QCoro::Task<void> VoiceChannelService::pollSpeaking() {
    if (_closed) co_return;
    QPointer<VoiceChannelService> self(this);
    const bool muted = _muted;
    bool local = co_await _detector.poll(muted);
    if (!self || _closed) co_return;
    bool judgeLocal = !muted && !_detector.nativeLevelSeen();
    PeerSet speakers;
    QStringList peers;
    for (const auto& [id, leg] : _legs) peers << id;
    for (const QString& peer : peers) {
        const StatsCheck check = co_await checkStats(peer, judgeLocal);
        if (!self || _closed) co_return;
        if (check.remote) speakers.insert(peer);
        for (const QString& origin : check.forwardedSpeakers) speakers.insert(origin);
        if (check.localReported) {
            local = local || check.local;
            judgeLocal = false;
        }
    }
    if (muted) local = false;
    if (local == _localSpeaking && speakers.sameMembers(_speaking)) co_return;
    _localSpeaking = local;
    _speaking = speakers;
    if (onSpeakingChanged) onSpeakingChanged(speakers, local);
}

// ---- closing ----

QCoro::Task<void> VoiceChannelService::closePeer(QString peerId) {
    QPointer<VoiceChannelService> self(this);
    std::unique_ptr<Leg> leg;
    for (auto it = _legs.begin(); it != _legs.end(); ++it) {
        if (it->first != peerId) continue;
        leg = std::move(it->second);
        _legs.erase(it);
        break;
    }
    _candidateQueues.erase(peerId);
    _energyMemory.erase(QStringLiteral("in-") + peerId);
    if (_keyWaits.erase(peerId)) _keyWaiters.wake();
    if (leg) {
        writeLog(kLog(u"Closing connection to ") + peerId);
        try {
            co_await leg->pc->close();
            co_await leg->pc->dispose();
        } catch (const std::exception& e) {
            if (self) writeLog(kLog(u"close of %1 failed: %2").arg(peerId, what(e)));
        }
        if (!self) co_return;
        if (leg->renderer) {
            ignoreFailure(RTCVideoRenderer::release(std::move(leg->renderer)));
            if (onRemoteVideo) onRemoteVideo(peerId, nullptr);
        }
        if (leg->ownsVideoStream && leg->videoStream) ignoreFailure(leg->videoStream->dispose());
    }
    if (_cryptor) co_await _cryptor->disableForPeer(peerId);
    if (!self || !leg) co_return;
    // Its audio is forwarded no more; a copy of another member it forwarded may now be played
    // through another neighbour.
    if (_gossipMode && !_closed) {
        startDetached(syncGossipForwards(), kLog(u"gossip forwarding failed: "));
        startDetached(applyAllPeerVolumes(), kLog());
    }
}

QCoro::Task<void> VoiceChannelService::onPeerLeftMyChannel(QString peerId) {
    _pathRepairs.erase(peerId);  // nobody re-dials a member who left
    co_await closePeer(peerId);
}

QCoro::Task<void> VoiceChannelService::closeAll() {
    QPointer<VoiceChannelService> self(this);
    writeLog(kLog(u"Closing all connections"));
    _closed = true;
    _keyWaiters.wake();
    _pollTimer.reset();
    _dialling.clear();
    _cameraOn = false;
    try {
        co_await stopAndDispose(std::exchange(_cameraStream, nullptr));
    } catch (const std::exception&) {
    }
    if (!self) co_return;
    ignoreFailure(RTCVideoRenderer::release(std::move(_localRenderer)));
    QStringList peers;
    for (const auto& [id, leg] : _legs) peers << id;
    for (const QString& peer : peers) {
        co_await closePeer(peer);
        if (!self) co_return;
    }
    try {
        co_await stopAndDispose(std::exchange(_localStream, nullptr));
    } catch (const std::exception&) {
    }
    if (!self) co_return;
    _muted = false;
    ignoreFailure(media::NativeAudioManagement::setCaptureMuted(false));
    _serverId.reset();
    _channelId.reset();
    _speaking = {};
    _energyMemory.clear();
    _detector.reset();
    _gossipMode = false;
    _gossipNeighbors = {};
    if (auto cryptor = std::move(_cryptor)) co_await cryptor->dispose();
}

}  // namespace tarvex

#include "moc_voice_channel_service.cpp"
