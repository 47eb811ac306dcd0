/*
 * Runs one voice channel's media from microphone capture to teardown: it reacts to connection
 * states and received tracks, re-dials dropped paths and closes what it opened. A member's
 * connection lives in a Leg in _legs, and the handlers look it up there again after suspending, so
 * taking a Leg out of the table also cancels work still in flight for it. startAudio sets up the
 * channel ids, the cryptor, the local stream and the poll timer; closeAll raises _closed first and
 * then takes them down. Coroutines here hold a QPointer to the service and test it after a
 * co_await, since the object may be destroyed while they are suspended. Work that is not awaited
 * goes through startDetached with a log prefix, or through ignoreFailure, which drops the error.
 */
#include "app/media/voice_channels/voice_channel_service.h"

#include <qcoro/qcorosignal.h>
#include <qcoro/qcorotimer.h>

#include <exception>
#include <stdexcept>

#include "binding/helper.h"
#include "binding/media_device_native.h"
#include "binding/native_audio_management.h"
#include "binding/ice_route.h"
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
#include "app/media/voice_channels/voice_channel_service_parts.h"

namespace tarvex {

namespace voice_channel_service_parts {

// A null track matches no kind, so callers can pass an event's track unchecked.
bool isKind(const MediaStreamTrackPtr& track, const char* kind) {
    return track && track->kind() == QLatin1String(kind);
}

// The stream is taken by value, so the coroutine frame keeps its own pointer while the tracks stop
// one after another and the stream is then disposed. Null is a no-op, which lets closeAll pass on
// whatever std::exchange returned.
QCoro::Task<void> stopAndDispose(MediaStreamPtr stream) {
    if (!stream) co_return;
    for (const auto& track : stream->getTracks()) co_await track->stop();
    co_await stream->dispose();
}

// The renderer is told its source by stream id and owner tag and does not receive the pointer. The
// caller keeps the stream, as handleRemoteVideoTrack does by storing it in the leg beside the
// renderer.
QCoro::Task<std::unique_ptr<RTCVideoRenderer>> boundRenderer(MediaStreamPtr stream) {
    auto renderer =
        std::make_unique<RTCVideoRenderer>(&media::WebRTC::invokeMethod, media::WebRTC::channels());
    co_await renderer->initialize();
    renderer->setSrcObject(media::RendererStream{stream->streamId(), stream->ownerTag()});
    co_return renderer;
}

// The task is passed as a parameter of the inner coroutine and not captured: parameters move into
// the coroutine frame and live until it ends, while a capture would die with the temporary lambda
// at the end of this statement. The returned QCoro task is discarded, which leaves the coroutine
// running.
void ignoreFailure(QCoro::Task<void> task) {
    [](QCoro::Task<void> running) -> QCoro::Task<void> {
        try {
            co_await running;
        } catch (...) {
        }
    }(std::move(task));
}

}  // namespace voice_channel_service_parts

using namespace voice_channel_service_parts;

namespace {

// The member a received audio track was forwarded from; empty for the sender's own audio.
QString forwardedOrigin(const RTCTrackEvent& event) {
    // The first stream whose id carries the prefix decides; what follows the prefix is the
    // origin's peer id.
    for (const MediaStreamPtr& stream : event.streams)
        if (stream && stream->streamId().startsWith(kForwardedStreamPrefix))
            return stream->streamId().mid(kForwardedStreamPrefix.size());
    return {};
}

}  // namespace

VoiceChannelService::VoiceChannelService(QVariantMap iceConfiguration, QString selfPeerId, QObject* parent)
    : QObject(parent), _selfPeerId(std::move(selfPeerId)), _iceConfiguration(std::move(iceConfiguration)) {}

// Defined here and not in the header, where FrameCryptorService is only forward declared:
// destroying the unique_ptr to it needs the complete type.
VoiceChannelService::~VoiceChannelService() = default;

void VoiceChannelService::writeLog(const QString& line) const {
    if (log)
        log(line);
    else
        sendToCoreLog(line);
}

// Empty ids fall back to the joined channel. If either is still empty the signal is dropped, which
// is what happens to a signal without ids of its own before startAudio has set them or after
// closeAll has reset them.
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

// A linear search, as the table is a vector that keeps insertion order. Each Leg sits on the heap,
// so growth of the vector does not move it, but the pointer dies when the leg is closed; look it
// up again after a co_await.
VoiceChannelService::Leg* VoiceChannelService::legOf(const QString& peerId) {
    for (auto& [id, leg] : _legs)
        if (id == peerId) return leg.get();
    return nullptr;
}

// Besides finding a connection, this is the test for a stale one: handlers compare the result with
// the pointer they were started with and stop if it differs.
RTCPeerConnectionNative* VoiceChannelService::pcFor(const QString& peerId) const {
    for (const auto& [id, leg] : _legs)
        if (id == peerId) return leg->pc.get();
    return nullptr;
}

// Uses find, so asking about an unknown member gives 0 without creating an empty queue.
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
    // The ids are copied first because _legs can change while getReceivers is awaited. Each leg is
    // then looked up afresh, and a member who left meanwhile is skipped.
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

// The new mode and neighbours are stored before the two passes start, so both work from them. They
// run when gossip is switched off as well, since forwards and the volumes of forwarded copies
// depend on the mode.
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
    // The flag lets the signal out once per capture, although startAudio calls this directly and
    // its Settle guard calls it again on exit. It is cleared before the emit, so a slot that reads
    // it sees the capture as ended.
    if (!_capturingMicrophone) return;
    _capturingMicrophone = false;
    emit microphoneSettled();
}

// Prepares the cryptor and noise suppression, captures the microphone, applies gain and output
// device, and starts the poll last. A failed capture is logged and does not end the start: the
// session goes on without a local stream and can still play the others.
QCoro::Task<void> VoiceChannelService::startAudio(QString serverId, QString channelId) {
    QPointer<VoiceChannelService> self(this);
    // Raised before the first suspension, so an offer that arrives while the cryptor is still
    // initialising waits as well.
    _capturingMicrophone = true;
    // The destructor runs on early returns and on exceptions too, so offers waiting for the
    // microphone are released however startAudio ends.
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
    // The raw pointer identifies this run's cryptor after the wait. If closeAll moved it out or
    // another start replaced it, the comparison fails and this run stops.
    FrameCryptorService* cryptor = _cryptor.get();
    co_await cryptor->init();
    if (!self || _cryptor.get() != cryptor) co_return;
    cryptor->onCryptorState = [self](const QString& participant, const QString& kind, bool isReceiver,
                                     media::CryptorState state) {
        if (!self || !self->onFrameCryptorState) return;
        // The heal ladder follows each member's own media; forwarded audio is not theirs.
        if (kind.startsWith(kForwardKindPrefix)) return;
        QString id = participant;
        // The prefix is 7 characters long, so participant "screen:ab12" is reported as "ab12", the
        // same id as that member's other media.
        if (id.startsWith(QLatin1String("screen:"))) id = id.mid(7);
        self->onFrameCryptorState(id, kind, isReceiver, state);
    };
    auto syncing = syncNoiseSuppressAi();
    co_await syncing;
    if (!self) co_return;
    // Built only after syncNoiseSuppressAi has finished, because the constraints depend on
    // _webrtcNsFallback.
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
    // closeAll ran during the capture and found _localStream still empty, so nobody else would
    // stop this stream. Without this branch the microphone would stay open after the session
    // ended.
    if (stream && _closed) {
        ignoreFailure(stopAndDispose(stream));
        co_return;
    }
    if (stream) {
        _localStream = stream;
        _capturedMic = _settings.audioInputDeviceId;
    }
    // Comes after _localStream is set, so an offer released here finds the audio it should send.
    // Slots can run inside the emit and one may delete the service, hence the test of self that
    // follows.
    settleMicrophone();
    if (!self) co_return;
    if (stream) {
        writeLog(kLog(u"Got local audio, tracks=%1").arg(stream->audioTracks().size()));
        // Holds the first error text; empty means no failure so far. A failed gain skips the voice
        // enhancement, and one log line then reports either outcome.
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
    // Nothing suspends between the last test of _closed and the start of the timer, so no timer
    // can appear after closeAll has reset it.
    _pollTimer = std::make_unique<QTimer>();
    _pollTimer->setInterval(kSpeakingPollMs);
    connect(_pollTimer.get(), &QTimer::timeout, this,
            [this] { startDetached(pollSpeaking(), kLog(u"speaking poll failed: ")); });
    _pollTimer->start();
}

// ---- connection reports ----

void VoiceChannelService::onPeerConnectionState(const QString& peerId, RTCPeerConnectionNative* pc,
                                                RTCPeerConnectionState state) {
    if (pcFor(peerId) != pc) return;  // a replaced connection speaks for nobody
    writeLog(kLog(u"Connection state with %1: %2").arg(peerId, media::toText(state)));
    if (state == RTCPeerConnectionState::Connected) {
        // A connection that came up clears the count, so the next drop begins again with the 1 s
        // delay and the full number of attempts.
        _pathRepairs.erase(peerId);
        if (Leg* leg = legOf(peerId)) {
            // Silence is judged from this moment; noteReceipts ignores a leg that has not
            // connected yet. The value -1 means that no unheard report is standing.
            leg->watched = true;
            leg->receipts.reset();
            leg->unheardReportedMs = -1;
        }
        if (onPeerConnected) onPeerConnected(peerId);
        startDetached(logIceRoute(peerId, pc), kLog(u"route log failed: "));
    } else if (state == RTCPeerConnectionState::Failed || state == RTCPeerConnectionState::Closed) {
        // Closes this service makes itself left the leg table first, so this path was dropped.
        startDetached(repairPath(peerId), kLog(u"path repair failed: "));
    }
}

namespace {

// Made outside the coroutine below: GCC 12 cannot build string literals inside one.
QString routeLine(const QString& peerId, const std::optional<media::IceRoute>& route) {
    return logs::vc(u"ICE route to %1: %2")
        .arg(peerId, route ? route->toString() : QStringLiteral("no succeeded candidate pair found"));
}

std::vector<std::chrono::milliseconds> routeProbeDelays() {
    return {std::chrono::seconds(1), std::chrono::seconds(2), std::chrono::seconds(4)};
}

}  // namespace

// The selected candidate pair of a member's connection once it connected, as the call logs its own.
QCoro::Task<void> VoiceChannelService::logIceRoute(QString peerId, RTCPeerConnectionNative* pc) {
    QPointer<VoiceChannelService> self(this);
    // Hands out pc only while the leg table still holds it for this member. The captured pointer
    // is merely compared, so a connection destroyed between two probes yields null and is not
    // touched.
    const media::ConnectionGetter current = [self, peerId, pc]() -> RTCPeerConnectionNative* {
        return self && self->pcFor(peerId) == pc ? pc : nullptr;
    };
    const std::vector<std::chrono::milliseconds> delays = routeProbeDelays();
    const auto route = co_await media::probeIceRoute(current, delays);
    if (!self || pcFor(peerId) != pc) co_return;
    writeLog(routeLine(peerId, route));
}

// Turns the running packet count into a length of silence and acts at two thresholds:
// kUnheardAfterMs reports the member, repeatedly, and route_repair::kQuietMs drops the route, once
// per leg. Stats without a packet count change nothing, neither as sound nor as silence.
void VoiceChannelService::noteReceipts(const QString& peerId, const QList<media::StatsEntry>& stats) {
    Leg* leg = legOf(peerId);
    if (!leg || !leg->watched) return;
    const std::optional<qint64> packets = transportPacketsReceived(stats);
    if (!packets) return;
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    const qint64 quiet = leg->receipts.note(*packets, now);
    // Zero means packets arrived since the last look. Clearing the mark makes a later silence
    // count as a new one, reported without waiting out kUnheardAgainMs.
    if (quiet == 0) {
        leg->unheardReportedMs = -1;
        return;
    }
    if (quiet >= route_repair::kQuietMs && !leg->routeDropped) {
        // The route is gone (the member's program may be too, which its announcements tell).
        // The member is reported unheard at once: the repair closes this connection, whose
        // silence would otherwise be what tells the core that a member whose program ended is gone.
        leg->routeDropped = true;
        leg->unheardReportedMs = now;
        writeLog(logs::iceRepair(u"%1: heard nothing for %2 ms — the route dropped").arg(peerId).arg(quiet));
        writeLog(kLog(u"Heard nothing from %1 for %2 ms").arg(peerId).arg(quiet));
        if (onPeerUnheard) onPeerUnheard(peerId);
        // Asked with 0 earlier attempts, so the answer depends on which id dials. The side that
        // does not dial keeps its silent connection until the member's new offer replaces it.
        if (route_repair::stepFor(_selfPeerId, peerId, 0) == route_repair::Step::offerNewConnection)
            startDetached(repairPath(peerId), kLog(u"path repair failed: "));
        else
            writeLog(logs::iceRepair(u"%1: waiting for its new connection").arg(peerId));
        return;
    }
    if (quiet < kUnheardAfterMs) return;
    // Measured from the last report, not from the start of the silence: leaving the route drop
    // aside, a report at 2500 ms of silence is followed by one at the first call from 7500 ms on.
    if (leg->unheardReportedMs >= 0 && now - leg->unheardReportedMs < kUnheardAgainMs) return;
    leg->unheardReportedMs = now;
    writeLog(kLog(u"Heard nothing from %1 for %2 ms").arg(peerId).arg(quiet));
    if (onPeerUnheard) onPeerUnheard(peerId);
}

QCoro::Task<bool> VoiceChannelService::untilKeyed(QString peerId) {
    if (hasFrameKey()) co_return true;
    QPointer<VoiceChannelService> self(this);
    // The newest wait of a member wins. If a dial holds ticket 4 and an offer then takes ticket 5,
    // the map holds 5, lost() becomes true for the dial, and it returns false while the offer goes
    // on waiting.
    const unsigned ticket = ++_keyWaitSerial;
    _keyWaits[peerId] = ticket;
    writeLog(kLog(u"No frame key yet — %1 waits for it").arg(peerId));
    // This captures the bare this pointer, so the direct call below must stay behind the test of
    // self.
    const auto lost = [this, peerId, ticket] {
        const auto it = _keyWaits.find(peerId);
        return _closed || it == _keyWaits.end() || it->second != ticket;
    };
    const bool keyed = co_await _keyWaiters.until(
        this, [this] { return hasFrameKey(); }, lost);
    if (!self) co_return false;
    // Tested even if the key has arrived: the wait may have been replaced or cancelled before this
    // coroutine resumed, and the erase below would then remove the newer wait's entry.
    if (lost()) co_return false;
    _keyWaits.erase(peerId);
    co_return keyed;
}

// Closes the dead connection, then re-dials if this side is the one that dials. When the new
// connection fails too, its state report leads back here, and so the attempts count up until
// stepFor says to give up.
QCoro::Task<void> VoiceChannelService::repairPath(QString peerId) {
    QPointer<VoiceChannelService> self(this);
    co_await closePeer(peerId);
    if (!self || _closed) co_return;
    // The call's rule: only the lower id dials; the other side answers its new offer, which
    // replaces the dead connection there too.
    const route_repair::Step step = route_repair::stepFor(_selfPeerId, peerId, _pathRepairs[peerId]);
    if (step == route_repair::Step::awaitPeer) co_return;
    // The entry is both the attempt count and the mark that the re-dial is still wanted;
    // onPeerLeftMyChannel and a successful connection erase it.
    const int attempt = ++_pathRepairs[peerId];
    if (step == route_repair::Step::giveUp) {
        writeLog(logs::iceRepair(u"%1: path still down after %2 re-dials — giving up")
                     .arg(peerId)
                     .arg(kMaxPathRepairs));
        co_return;
    }
    writeLog(logs::iceRepair(u"%1: path dropped — re-dialling (attempt %2)").arg(peerId).arg(attempt));
    // The delay grows with the attempt: 1000 ms times 1, then times 2, then times 3.
    co_await QCoro::sleepFor(std::chrono::milliseconds(kPathRepairDelayMs * attempt));
    // The sleep may have outlived its purpose: the session closed, the member left or connected
    // (the entry is gone), or another connection to the member was made meanwhile.
    if (!self || _closed || !_pathRepairs.count(peerId) || legOf(peerId)) co_return;
    co_await onPeerJoinedMyChannel(peerId);
}

void VoiceChannelService::onPeerTrack(const QString& peerId, RTCPeerConnectionNative* pc,
                                      const RTCTrackEvent& event) {
    // A track of a replaced connection must not be stored in the leg of its successor.
    if (pcFor(peerId) != pc) return;
    Leg* leg = legOf(peerId);
    if (isKind(event.track, "audio")) {
        // Tested before the track can become ownAudio; otherwise a forwarded voice could be taken
        // for the neighbour's own and passed on as theirs.
        if (const QString origin = forwardedOrigin(event); !origin.isEmpty()) {
            // Audio of another member that this neighbour forwards: sealed under the channel key
            // by the neighbour's own sender, opened by a cryptor of its own; played once.
            writeLog(kLog(u"Gossip: receiving audio of %1 through %2").arg(origin, peerId));
            leg->forwardedTracks[event.track->id()] = Leg::Forwarded{origin, event.receiver};
            startDetached(bindForwardCryptors(peerId), kLog());
            startDetached(applyAllPeerVolumes(), kLog());
            return;
        }
        // The first audio track stays the member's own; a later one does not replace it as the
        // source for forwarding.
        if (!leg->ownAudio) leg->ownAudio = event.track;
        startDetached(rebindSframeReceiver(peerId, event.receiver), kLog());
        // A deafened user hears no newcomer, and a member keeps the volume chosen for them.
        if (_deafened || _peerVolumes.count(peerId)) startDetached(applyPeerVolumes(peerId), kLog());
        // The logged count leaves out the member the audio came from: 4 neighbours give 3, and an
        // empty set gives 0 instead of -1.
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
    // Tells who disposes the stream. One that came with the event is left to the connection, while
    // one made here to wrap a bare track has to be disposed when the leg drops it.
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
    // Looked up only now, as the member may have left during the waits above. Nothing has been
    // stored in a leg yet, so the renderer and any owned stream would be left over if they were
    // not released here.
    Leg* leg = legOf(peerId);
    if (!leg) {
        writeLog(kLog(u"%1 left during video track setup — discarding orphan renderer/stream").arg(peerId));
        ignoreFailure(RTCVideoRenderer::release(std::move(renderer)));
        if (owned) ignoreFailure(stream->dispose());
        co_return;
    }
    // Renderer, stream and ownership flag are swapped without a suspension in between, so no other
    // coroutine sees the new renderer beside the old stream. The old ones are released afterwards.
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
    // A newer track may have replaced the renderer during the waits. The pointer comparison makes
    // sure that only the one the leg still holds is announced.
    if (leg && leg->renderer.get() == bound && onRemoteVideo) onRemoteVideo(peerId, bound);
}

// ---- closing ----

QCoro::Task<void> VoiceChannelService::closePeer(QString peerId) {
    co_await closeLeg(std::move(peerId), false);
}

// Cleans up even when no leg exists, since a member may have queued candidates or a dial waiting
// for the key without having a connection. Errors from closing the connection are logged and the
// rest of the cleanup continues.
QCoro::Task<void> VoiceChannelService::closeLeg(QString peerId, bool keepCandidates) {
    QPointer<VoiceChannelService> self(this);
    std::unique_ptr<Leg> leg;
    for (auto it = _legs.begin(); it != _legs.end(); ++it) {
        if (it->first != peerId) continue;
        // Taken out of the table before the close is awaited. State changes caused by the close
        // then match no current connection and start no repair, and a second close of the same
        // member finds no leg to close again.
        leg = std::move(it->second);
        _legs.erase(it);
        break;
    }
    if (!keepCandidates) _candidateQueues.erase(peerId);
    _energyMemory.erase(QStringLiteral("in-") + peerId);
    // Erasing the entry makes the waiting dial or offer count as lost; the wake lets it notice at
    // once instead of when the key comes.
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
            // A null renderer tells the listener that the member's video is gone.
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
    // Set before anything is awaited, so coroutines that resume during the teardown see it and
    // stop, and closeLeg starts no new forwarding passes as the members go one by one.
    _closed = true;
    _keyWaiters.wake();
    _pollTimer.reset();
    _dialling.clear();
    _cameraOn = false;
    _currentCameraDevice.reset();
    try {
        // The exchange empties the member before the wait, so other code no longer finds a camera
        // stream that is being stopped.
        co_await stopAndDispose(std::exchange(_cameraStream, nullptr));
    } catch (const std::exception&) {
    }
    if (!self) co_return;
    ignoreFailure(RTCVideoRenderer::release(std::move(_localRenderer)));
    QStringList peers;
    for (const auto& [id, leg] : _legs) peers << id;
    // Goes through copied ids, because closePeer removes entries from _legs and suspends.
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
    // The mute is lifted in the engine as well as in the flag: the call is static and not tied to
    // this service, so a mute left on could carry over into the next capture.
    ignoreFailure(media::NativeAudioManagement::setCaptureMuted(false));
    // Reset only after the connections are closed; from here on send drops signals that name no
    // channel.
    _serverId.reset();
    _channelId.reset();
    _speaking = {};
    _energyMemory.clear();
    _detector.reset();
    _gossipMode = false;
    _gossipNeighbors = {};
    // Disposed last, because closePeer still uses the cryptor for each member. The local variable
    // keeps it alive until dispose has finished, while _cryptor is already empty for everyone
    // else.
    if (auto cryptor = std::move(_cryptor)) co_await cryptor->dispose();
}

}  // namespace tarvex

#include "moc_voice_channel_service.cpp"
