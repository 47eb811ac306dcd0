// The call's video: the camera on and off, its codecs, device and renderer, and the other side's
// video track, its checks and its statistics.
#include "app/media/calls/voice_service.h"

#include <qcoro/qcorotimer.h>
#include <QPointer>
#include <QTimer>

#include <exception>

#include "binding/helper.h"
#include "binding/media_device_native.h"
#include "binding/rtc_factory_native.h"
#include "binding/video/rtc_video_renderer.h"
#include "binding/web_rtc.h"
#include "app/detached_task.h"
#include "app/media/transport/frame_cryptor_service.h"
#include "tarvex/log_area.h"
#include "app/models/qt_text.h"
#include "app/media/calls/voice_service_parts.h"

namespace tarvex {

using namespace voice_service_parts;

namespace {

media::RendererStream rendererStreamOf(const MediaStreamPtr& stream) {
    return media::RendererStream{stream->streamId(), stream->ownerTag()};
}

}  // namespace

// ---- video ----

QCoro::Task<bool> VoiceService::toggleVideo() {
    // This copy of the shared pointer keeps the lock alive for the whole coroutine, and it is
    // declared before the two objects that use it. Held gives the lock back on each way out,
    // including an exception, so the next operation in the queue gets its turn.
    const auto lock = _cameraLock;
    CameraLock::Acquire acquire{*lock};
    co_await acquire;
    CameraLock::Held held{lock};
    QPointer<VoiceService> self(this);
    if (!self || !_pc) co_return false;
    if (_videoOn) {
        co_await disableVideoDesktop();
        // The result is the state of the camera and not the success of the call: after a normal
        // switch-off it is false.
        co_return self ? _videoOn : false;
    }
    const bool enabled = co_await enableVideoDesktop();
    co_return (enabled && self && _videoOn);
}

// Captures the camera, adds its track to the connection, sets up encryption and codecs for it and
// then builds the preview. It runs under the camera lock taken by toggleVideo(). After each await
// the service may be gone, hence the repeated checks of self before a member is used.
QCoro::Task<bool> VoiceService::enableVideoDesktop() {
    QPointer<VoiceService> self(this);
    voice(QStringLiteral("Capturing camera for video enable"));
    try {
        const QVariantMap constraints = cameraConstraints(cameraDeviceId, _frontCamera);
        // A stream left from before is taken out of the member first, so nothing else picks it up
        // while its tracks are being stopped.
        if (auto left = std::exchange(_cameraStream, nullptr)) co_await stopTracksAndDispose(left);
        if (!self) co_return false;
        // setCameraDevice() stores its id without waiting for the lock, so cameraDeviceId can
        // change while getUserMedia() is pending. The copy keeps such a later choice out of
        // _capturedCamera, where it would make the switch to that device look already done.
        const std::optional<QString> device = cameraDeviceId;
        auto stream = co_await media::MediaDeviceNative::instance().getUserMedia(constraints);
        // The call ended while the camera was opening. No member holds the stream yet, so it has
        // to be stopped here or the camera would stay in use.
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
        // This catches its own failures, so a codec problem is logged and the video still goes on.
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

// Undoes enableVideoDesktop(): first the sender, then the capture, then the preview. A failure to
// remove the sender is logged and doesn't keep the camera from being released.
QCoro::Task<void> VoiceService::disableVideoDesktop() {
    QPointer<VoiceService> self(this);
    try {
        if (_pc) {
            const auto senders = co_await _pc->getSenders();
            for (const auto& sender : senders) {
                if (!isVideo(sender->track())) continue;
                // The connection can end while the senders are fetched, so it is checked again
                // before it is used.
                if (!self || !_pc) co_return;
                co_await _pc->removeTrack(sender);
                if (!self) co_return;
                voice(QStringLiteral("toggleVideo: removed video sender"));
                if (_cryptor && _peerId) co_await _cryptor->disableSender(*_peerId, QStringLiteral("video"));
                // One removal is enough, as enabling adds one camera track; the loop also stops
                // before it would go on over a list that no longer matches the connection.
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
    // Cleared last. While the awaits above run it still reads true, but another toggleVideo() or a
    // device switch waits at the lock and looks at it again afterwards.
    _videoOn = false;
    voice(QStringLiteral("Video disabled, camera released"));
}

// Narrows the codecs of the transceiver that sends the given track. It must run after addTrack(),
// because the transceiver is found by the id of its sender's track. Failures are logged and not
// passed on, so callers needn't handle them.
QCoro::Task<void> VoiceService::constrainCameraCodecs(QString trackId) {
    if (!_pc) co_return;
    QPointer<VoiceService> self(this);
    try {
        const auto capabilities = co_await media::getRtpSenderCapabilities(QStringLiteral("video"));
        if (!self || !_pc) co_return;
        const auto preference = cameraCodecPreference(capabilities);
        // With nothing preferred the transceiver keeps the codecs it has.
        if (preference.isEmpty()) co_return;
        auto transceivers = co_await _pc->getTransceivers();
        for (auto& transceiver : transceivers) {
            const auto& sender = transceiver.sender();
            // A transceiver may have no sender, or a sender without a track, as after
            // removeTrack(); both are passed over before the id is compared.
            if (!sender || !sender->track() || sender->track()->id() != trackId) continue;
            co_await transceiver.setCodecPreferences(preference);
            // The log gives kept and available codecs: a preference of 3 entries out of 7
            // capabilities reads "3/7 kept".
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

// The renderer is initialized before it gets its stream. If either step throws, the unfinished
// renderer is destroyed here and the caller's member is untouched, since callers store the result
// only after it is returned.
QCoro::Task<std::unique_ptr<RTCVideoRenderer>> VoiceService::boundRenderer(MediaStreamPtr stream) {
    auto renderer =
        std::make_unique<RTCVideoRenderer>(&media::WebRTC::invokeMethod, media::WebRTC::channels());
    co_await renderer->initialize();
    renderer->setSrcObject(rendererStreamOf(stream));
    co_return renderer;
}

// Replaces the preview with one for the present _cameraStream, so the caller must have stored the
// new stream first. The old renderer is moved out and disposed before the new one is built; if
// there is no stream, the preview simply stays empty.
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

// The choice is stored in any case, and the next enableVideoDesktop() uses it. False therefore
// covers both a failed switch and a call with nothing to switch, such as when the video is off or
// the device is already the captured one.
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
    // Checked again under the lock: an operation ahead in the queue may have turned the video off
    // or ended the call since setCameraDevice() looked.
    if (!_pc || !_videoOn) co_return false;
    QPointer<VoiceService> self(this);
    MediaStreamPtr stream;
    try {
        // The new camera is opened before anything of the old one is touched, so a device that
        // can't be opened leaves the running video as it was.
        stream = co_await media::MediaDeviceNative::instance().getUserMedia(
            cameraConstraints(deviceId, _frontCamera));
    } catch (const std::exception& e) {
        if (self) voice(QStringLiteral("Camera switch: getUserMedia failed: ") + what(e));
        co_return false;
    }
    // The new stream isn't stored anywhere yet, so it is released here. A failure of that changes
    // nothing for the caller, who gets false anyway.
    if (stream->videoTracks().isEmpty() || !self || !_pc) {
        try {
            co_await stopTracksAndDispose(stream);
        } catch (const std::exception&) {
        }
        co_return false;
    }
    const MediaStreamTrackPtr track = stream->videoTracks().first();
    // The failure is kept and handled after the try block because a coroutine can't await inside a
    // catch handler, and the clean-up has to await.
    std::exception_ptr failure;
    try {
        const auto senders = co_await _pc->getSenders();
        for (const auto& sender : senders) {
            if (!isVideo(sender->track())) continue;
            // Throwing sends the end of the call down the same way as a failed swap, so the new
            // stream is stopped there too.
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
    // The new stream goes into the member first, because initLocalRenderer() reads it from there.
    // The old one is kept aside and stopped only after the preview has left it.
    MediaStreamPtr old = std::exchange(_cameraStream, stream);
    _capturedCamera = deviceId;
    co_await initLocalRenderer();
    if (!self) co_return false;
    try {
        co_await stopTracksAndDispose(old);
    } catch (const std::exception&) {
    }
    // The switch itself is done by now, so the answer is true even if the service went away during
    // the clean-up.
    if (!self) co_return true;
    voice(QStringLiteral("Camera switched live to ") + deviceId.value_or(QStringLiteral("default")));
    co_return true;
}

// Turns the running track to the other camera without a new capture or a change of sender. The
// side reported back is kept in _frontCamera, which also shapes the constraints of the next
// capture. With the video off, no camera is touched and the stored side is returned.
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

// Takes the other side's video from a track event to the screen: the receiver is bound to its
// cryptor, a stream is found or made, a renderer is bound to it, and then the new media replaces
// the old and the listener is told.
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
            // A renderer shows a stream and not a bare track, so a track that came without one is
            // wrapped in a local stream. Such a stream is marked synthetic, because this service
            // made it and must dispose of it later.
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
        // The new renderer, stream and mark are put in place together, with no await between them,
        // so other code never sees a mixed set. The old ones are disposed of afterwards, when no
        // member points at them any more.
        oldRenderer = std::exchange(_remoteRenderer, std::move(renderer));
        oldStream = std::exchange(_remoteVideoStream, stream);
        oldSynthetic = std::exchange(_remoteStreamSynthetic, synthetic);
        RTCVideoRenderer* bound = _remoteRenderer.get();
        // Release the replaced media.
        try {
            // A failure here is only logged, so the new video is still announced.
            co_await disposeRenderer(std::move(oldRenderer));
        } catch (const std::exception& e) {
            if (self) voice(QStringLiteral("Old renderer dispose failed (non-fatal): ") + what(e));
        }
        if (!self) co_return;
        // A stream that came with a track event isn't disposed of here; this is for the ones made
        // locally.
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
        // The stream is set on the renderer again 400 and 1200 ms after this point. The timers
        // belong to this object and are dropped with it.
        for (const int delayMs : {400, 1200}) {
            QTimer::singleShot(delayMs, this, [this, bound, stream] {
                // The raw pointer is used only if it is still the current renderer. Comparing the
                // stream as well covers a later renderer that happens to get the same address.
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

// Leaves a track event 150 ms to set up the renderer; if it has done so by then, the check returns
// at once.
void VoiceService::scheduleRemoteVideoCheck() {
    QTimer::singleShot(150, this, [this] { startDetached(checkRemoteVideoTrack(), kLog()); });
}

// The way to the other side's video when no track event set up a renderer. It goes through the
// receivers until one is adopted; false from one, for sound or a failed attempt, moves on to the
// next.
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

// Wraps the receiver's track in a synthetic stream and renders it. False means that this receiver
// wasn't taken. A failure to create the stream or the renderer isn't caught here: it ends the loop
// in checkRemoteVideoTrack().
QCoro::Task<bool> VoiceService::adoptOrphanRemoteVideoReceiver(RTCRtpReceiverNative receiver) {
    if (!isVideo(receiver.track)) co_return false;
    QPointer<VoiceService> self(this);
    voice(QStringLiteral("_checkRemoteVideoTrack: found video track %1 without renderer — creating manually")
              .arg(receiver.track->id()));
    MediaStreamPtr stream =
        co_await media::createLocalMediaStream(QStringLiteral("remote-video-") + receiver.track->id());
    if (!self) co_return false;
    // Kept as text so that the partial stream can be disposed of after the handler, where awaiting
    // is allowed.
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
    // handleRemoteVideoTrack() may have installed its own renderer during the awaits above, so
    // whatever is in the members now is taken out and released.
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
    // True, because the receiver was adopted; it also stops the caller's loop.
    if (!self) co_return true;
    voice(QStringLiteral("_checkRemoteVideoTrack: renderer created for track=%1, stream=%2")
              .arg(receiver.track->id(),
                   _remoteVideoStream ? _remoteVideoStream->streamId() : QStringLiteral("null")));
    co_await QCoro::sleepFor(std::chrono::milliseconds(100));
    // A receiver doesn't say whose it is, so the peer of the present call is named. If the call
    // ended during the pause there is none, and nothing is announced.
    if (self && _peerId && onRemoteVideoReady) onRemoteVideoReady(*_peerId);
    co_return true;
}

// Three single readings, 2, 6 and 12 seconds from now, show whether the numbers grow. Each reads
// the connection that is current when it fires and returns if there is none.
void VoiceService::scheduleVideoStatsProbes(const QString& label) {
    for (const int delayMs : {2000, 6000, 12000})
        QTimer::singleShot(delayMs, this,
                           [this, label] { startDetached(probeVideoStats(label), logs::videoStats()); });
}

// Writes the video part of one statistics report to the log and changes nothing in the call. The
// label, "send" or "recv", tells which event asked for it; both directions are logged either way.
QCoro::Task<void> VoiceService::probeVideoStats(QString label) {
    if (!_pc) co_return;
    QPointer<VoiceService> self(this);
    const QString tag = logs::videoStats() + label;
    try {
        const auto stats = co_await _pc->getStats();
        if (!self) co_return;
        for (const auto& entry : stats) {
            const QVariantMap& v = entry.values;
            // A missing or empty value is written as "null", so each line keeps its fields:
            // without a decoder name it reads " decoder=null".
            const auto get = [&v](const char* key) {
                const auto it = v.constFind(QLatin1String(key));
                return it == v.constEnd() || it->isNull() ? QStringLiteral("null") : it->toString();
            };
            if (entry.type == QLatin1String("codec")) {
                // "video/VP8" is logged and "audio/opus" is not. The id written here is what
                // codecId in the lines below refers to.
                const QString mime = v.value(QStringLiteral("mimeType")).toString();
                if (mime.toLower().startsWith(QLatin1String("video")))
                    writeLog(QStringLiteral("%1 codec id=%2: %3 payloadType=%4 fmtp=%5")
                                 .arg(tag, entry.id, mime, get("payloadType"), get("sdpFmtpLine")));
                continue;
            }
            if (entry.type != QLatin1String("inbound-rtp") && entry.type != QLatin1String("outbound-rtp"))
                continue;
            // Entries without "kind" are told apart by "mediaType" instead.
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
