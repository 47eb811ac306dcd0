// The member's camera in a joined channel: started and stopped on every member's connection,
// switched to another device while it runs, its codecs held to VP8, and every one of these
// operations run strictly one after another under the camera lock.
//
// The camera's sender is added to a connection only in an offer of ours (see addOwnSections):
// starting or switching marks each connection for a renegotiation, which adds the track when the
// connection's turn comes; a connection still negotiating gets it after that negotiation ends.
#include "app/media/voice_channels/voice_channel_service.h"

#include <QPointer>
#include <QTimer>

#include <exception>

#include "binding/media_device_native.h"
#include "binding/rtc_factory_native.h"
#include "binding/rtc_rtp_sender_native.h"
#include "binding/rtc_rtp_transceiver_native.h"
#include "binding/video/rtc_video_renderer.h"
#include "app/media/transport/frame_cryptor_service.h"
#include "app/media/calls/voice_service.h"
#include "tarvex/log_area.h"
#include "app/models/qt_text.h"
#include "app/media/voice_channels/voice_channel_service_parts.h"

namespace tarvex {

using namespace voice_channel_service_parts;

// ---- the camera lock ----

// Held by the camera operation that runs; its end lets the next one in call order run.
struct VoiceChannelService::CameraTurn {
    // A QPointer, since a turn can outlive the service: the destructor then has no counter to
    // advance and does nothing.
    QPointer<VoiceChannelService> service;
    explicit CameraTurn(QPointer<VoiceChannelService> s) : service(std::move(s)) {}
    CameraTurn(const CameraTurn&) = delete;
    CameraTurn& operator=(const CameraTurn&) = delete;
    // The turn is a local of the operation's coroutine, so the lock passes on at every way out of
    // it: an early co_return, an exception or the normal end.
    ~CameraTurn() {
        if (service) service->endCameraTurn();
    }
};

// Suspends its coroutine unconditionally and parks the handle in _cameraWaiters; endCameraTurn is
// what resumes it.
struct VoiceChannelService::CameraWait {
    VoiceChannelService* service;
    bool await_ready() const noexcept { return false; }
    void await_suspend(std::coroutine_handle<> waiter) { service->_cameraWaiters.push_back(waiter); }
    void await_resume() const noexcept {}
};

// A ticket lock: _cameraTickets numbers the callers and _cameraServing names the one that may run.
// With both at 5, three calls draw 5, 6 and 7; 5 runs at once, and its end sets serving to 6, so 6
// proceeds and 7 waits again. The result is null when the service died meanwhile, so callers test
// it before anything else.
QCoro::Task<std::unique_ptr<VoiceChannelService::CameraTurn>> VoiceChannelService::takeCameraTurn() {
    QPointer<VoiceChannelService> self(this);
    const quint64 ticket = _cameraTickets++;
    // A loop rather than a single test, because the end of a turn wakes all waiters and just one
    // of them holds the next ticket.
    while (_cameraServing != ticket) {
        CameraWait wait{this};  // named: GCC 12 may end a temporary's life inside co_await
        co_await wait;          // woken only while this service lives
        if (!self) co_return std::unique_ptr<CameraTurn>();
    }
    co_return std::make_unique<CameraTurn>(self);
}

// The list is emptied before anyone resumes, so a waiter whose turn has not come can park itself
// in the fresh list. Resuming through a timer keeps the next operation from running inside the
// destructor of the one that ends, and with the service as context the timer does not fire once
// the service is destroyed.
void VoiceChannelService::endCameraTurn() {
    ++_cameraServing;
    for (const std::coroutine_handle<> waiter : std::exchange(_cameraWaiters, {}))
        QTimer::singleShot(0, this, [waiter] { waiter.resume(); });
}

// ---- start, stop, switch ----

QCoro::Task<bool> VoiceChannelService::startCamera() {
    QPointer<VoiceChannelService> self(this);
    auto turn = co_await takeCameraTurn();
    // Tested again after the wait, as the channel may have been closed while other operations held
    // the lock.
    if (!turn || !self || _closed) co_return false;
    // A second start queued behind the first finds the camera running and reports success without
    // capturing twice.
    if (_cameraOn && _cameraStream) co_return true;
    MediaStreamPtr stream;
    const QVariantMap constraints = VoiceService::cameraConstraints(_settings.cameraDeviceId, true);
    try {
        stream = co_await media::MediaDeviceNative::instance().getUserMedia(constraints);
    } catch (const std::exception& e) {
        if (self) writeLog(kLog(u"Failed to capture camera: ") + what(e));
        co_return false;
    }
    // The capture suspends, so the stream can arrive after the service has closed or gone. Nothing
    // else refers to it yet, so it has to be stopped here.
    if (!self || _closed || !stream || stream->videoTracks().isEmpty()) {
        if (self && stream) writeLog(kLog(u"Failed to capture camera: the stream has no video track"));
        if (stream) ignoreFailure(stopAndDispose(stream));
        co_return false;
    }
    // The stream is stored before the offers below, because addCameraSender takes its track from
    // _cameraStream.
    _cameraStream = stream;
    _currentCameraDevice = _settings.cameraDeviceId;
    _cameraOn = true;
    writeLog(kLog(u"Camera started, tracks=%1").arg(stream->videoTracks().size()));
    // Kept in a local until the service is known to be alive; only then may the member be written.
    auto renderer = co_await boundRenderer(stream);
    if (!self) co_return false;
    _localRenderer = std::move(renderer);
    // Each member's connection takes the camera in the next offer of ours.
    for (const QString& peer : legPeers()) {
        co_await offerCameraChange(peer);
        if (!self) co_return false;
    }
    co_return true;
}

// Takes the picture off every connection first and only then releases the renderer and the stream.
// A closed service is not turned away here, unlike in startCamera, so the camera can still be
// stopped after closing.
QCoro::Task<void> VoiceChannelService::stopCamera() {
    QPointer<VoiceChannelService> self(this);
    auto turn = co_await takeCameraTurn();
    if (!turn || !self || !_cameraOn) co_return;
    // Cleared before the first suspension below: a setCameraDevice called meanwhile then just
    // stores its choice.
    _cameraOn = false;
    for (const QString& peer : legPeers()) {
        try {
            // The removal comes first so that the offer after it already describes the connection
            // without the camera.
            co_await removeVideoSenders(peer);
            if (!self) co_return;
            // The member's side drops the picture once the removal is negotiated.
            co_await sendRenegotiationOffer(peer);
        } catch (const std::exception& e) {
            // A failure at one member is logged and the loop goes on, so the others still lose the
            // picture.
            if (self) writeLog(kLog(u"Error removing video sender for %1: %2").arg(peer, what(e)));
        }
        if (!self) co_return;
    }
    co_await RTCVideoRenderer::release(std::move(_localRenderer));
    if (!self) co_return;
    if (_cameraStream) {
        // The member is emptied before the wait, so nobody picks up a stream that is being
        // disposed.
        co_await stopAndDispose(std::exchange(_cameraStream, nullptr));
        if (!self) co_return;
        writeLog(kLog(u"Camera stopped"));
    }
}

// The choice is stored in every case and startCamera reads it later; a live switch follows only if
// the camera runs on a different device.
QCoro::Task<void> VoiceChannelService::setCameraDevice(std::optional<QString> deviceId) {
    _settings.cameraDeviceId = deviceId;
    if (!_cameraOn || deviceId == _currentCameraDevice) co_return;
    QPointer<VoiceChannelService> self(this);
    auto turn = co_await takeCameraTurn();
    if (!turn || !self || !_cameraOn || _closed) co_return;
    MediaStreamPtr stream;
    try {
        QVariantMap constraints = VoiceService::cameraConstraints(deviceId, true);
        QVariantMap video = constraints.value(QStringLiteral("video")).toMap();
        // The way a camera faces must not compete with the chosen device. toMap gives a copy, so
        // the changed map has to be inserted again.
        video.remove(QStringLiteral("facingMode"));
        constraints.insert(QStringLiteral("video"), video);
        stream = co_await media::MediaDeviceNative::instance().getUserMedia(constraints);
    } catch (const std::exception& e) {
        if (self) writeLog(kLog(u"Camera switch: getUserMedia failed: ") + what(e));
        co_return;
    }
    // Up to here the old camera is untouched, so each failure leaves it running and disposes only
    // of the new stream.
    if (!self || !_cameraOn || _closed || !stream || stream->videoTracks().isEmpty()) {
        if (self && stream && stream->videoTracks().isEmpty())
            writeLog(kLog(u"Camera switch: the new stream has no video track — keeping the old camera"));
        if (stream) ignoreFailure(stopAndDispose(stream));
        co_return;
    }
    // Swapped before the loop, since the new senders take their track from _cameraStream; the old
    // stream is held until every connection has been visited.
    MediaStreamPtr old = std::exchange(_cameraStream, stream);
    _currentCameraDevice = deviceId;
    // The same renderer is pointed at the new stream instead of being replaced.
    if (_localRenderer)
        _localRenderer->setSrcObject(media::RendererStream{stream->streamId(), stream->ownerTag()});
    for (const QString& peer : legPeers()) {
        try {
            co_await removeVideoSenders(peer);
            if (!self) co_return;
            co_await offerCameraChange(peer);
        } catch (const std::exception& e) {
            if (self) writeLog(kLog(u"Camera switch: sender swap failed for %1: %2").arg(peer, what(e)));
        }
        if (!self) co_return;
    }
    // Stopped last, because until the loop is through some senders still carry its track.
    if (old) ignoreFailure(stopAndDispose(old));
    writeLog(kLog(u"Camera switched live to %1").arg(deviceId.value_or(QStringLiteral("default"))));
}

// ---- the connections ----

QStringList VoiceChannelService::legPeers() const {
    // A copy of the ids, as callers suspend while they walk it and _legs may change meanwhile. A
    // member who has left is caught later by the null check on the leg or connection.
    QStringList peers;
    for (const auto& [id, leg] : _legs) peers << id;
    return peers;
}

QCoro::Task<void> VoiceChannelService::offerCameraChange(QString peerId) {
    const Leg* leg = legOf(peerId);
    if (!leg) co_return;
    // This branch only logs; the request below goes out in both cases.
    if (leg->offerOpen || !leg->remoteDescriptionSet)
        writeLog(kLog(u"Skipping camera reneg for %1 — state: %2 (will reneg after stable)")
                     .arg(peerId, leg->remoteDescriptionSet ? QStringLiteral("have-local-offer")
                                                            : QStringLiteral("negotiating")));
    co_await sendRenegotiationOffer(peerId);
}

QCoro::Task<void> VoiceChannelService::addCameraSender(QString peerId) {
    RTCPeerConnectionNative* pc = pcFor(peerId);
    if (!pc || !_cameraStream) co_return;
    QPointer<VoiceChannelService> self(this);
    const MediaStreamPtr stream = _cameraStream;
    const auto tracks = stream->videoTracks();
    if (tracks.isEmpty()) co_return;
    const MediaStreamTrackPtr track = tracks.first();
    // Noted before the track is added, because preferVp8 finds the transceiver by this id.
    const QString trackId = track->id();
    co_await pc->addTrack(track, stream);
    // The connection may have been replaced during the wait. The old pointer is only compared
    // here, not followed.
    if (!self || pcFor(peerId) != pc) co_return;
    co_await preferVp8(peerId, trackId);
}

// Best effort: an exception is logged and goes no further, so the camera track stays added even
// when its codecs could not be restricted.
QCoro::Task<void> VoiceChannelService::preferVp8(QString peerId, QString trackId) {
    RTCPeerConnectionNative* pc = pcFor(peerId);
    if (!pc) co_return;
    QPointer<VoiceChannelService> self(this);
    try {
        const auto capabilities = co_await media::getRtpSenderCapabilities(kVideoKind);
        if (!self || pcFor(peerId) != pc) co_return;
        const auto preference = VoiceService::cameraCodecPreference(capabilities);
        // With nothing to prefer, the transceiver keeps its default codecs.
        if (preference.isEmpty()) co_return;
        auto transceivers = co_await pc->getTransceivers();
        if (!self || pcFor(peerId) != pc) co_return;
        for (auto& transceiver : transceivers) {
            const auto& sender = transceiver.sender();
            // A transceiver can have a sender without a track, for instance after removeTrack, so
            // both are tested before the id.
            if (!sender || !sender->track() || sender->track()->id() != trackId) continue;
            co_await transceiver.setCodecPreferences(preference);
            if (self)
                writeLog(kLog(u"Constrained camera codecs for track %1 (%2/%3 kept)")
                             .arg(trackId)
                             .arg(preference.size())
                             .arg(capabilities.size()));
            co_return;
        }
    } catch (const std::exception& e) {
        if (self) writeLog(kLog(u"_preferVp8ForVideoTrackOnPc failed: ") + what(e));
    }
}

QCoro::Task<void> VoiceChannelService::removeVideoSenders(QString peerId) {
    QPointer<VoiceChannelService> self(this);
    if (RTCPeerConnectionNative* pc = pcFor(peerId)) {
        const QList<media::RTCRtpSenderPtr> senders = co_await pc->getSenders();
        for (const auto& sender : senders) {
            if (!self) co_return;
            // Leaves the loop instead of returning, so the cryptor below is still disabled when
            // the connection was replaced.
            if (pcFor(peerId) != pc) break;
            if (isKind(sender->track(), "video")) co_await pc->removeTrack(sender);
        }
    }
    // Limited to the video kind, so that the microphone's sender keeps its encryption.
    if (self && _cryptor) co_await _cryptor->disableSender(peerId, kVideoKind);
}

}  // namespace tarvex
