/*
 * Runs both directions of screen sharing inside a one-to-one call. The sharing side captures a
 * stream, announces it with screen_state and makes a send leg once the peer asks with
 * screen_watch; the watching side asks, answers the offer on a view leg and plays the sound
 * packets. Signals enter through handleSignal, and legs exchange offer, answer and candidates
 * through send. Since the coroutines can be overtaken at each co_await, they re-check a QPointer
 * to this object, a generation counter or the leg's address before going on. teardown ends
 * everything when the call does.
 */
#include "call_screen_share.h"

#include <QCoreApplication>
#include <QDebug>
#include <QJsonDocument>
#include <QPointer>

#include "binding/media_stream_track_native.h"
#include "binding/rtc_peer_connection_native.h"
#include "binding/video/rtc_video_renderer.h"
#include "call_notifier.h"
#include "core/models/ordered_json_writer.h"
#include "core/providers/base/detached_task.h"
#include "core/services/screen_share/screen_audio_renderer.h"
#include "core/services/screen_share/share_audio_level.h"

namespace tarvex {

namespace {

void console(const QString& line) {
    qInfo().noquote() << line;
}

// {"call_id", "candidate", "sdpMid", "sdpMLineIndex", "role"}, in that order.
QString icePayload(const QString& callId, const LegCandidate& c, const QString& role) {
    OrderedJsonWriter json;
    json.field(QStringLiteral("call_id"), callId).field(QStringLiteral("candidate"), c.candidate);
    // A missing value is written as an explicit null instead of being left out; handleScreenIce
    // reads null and absent alike as no value.
    if (c.sdpMid)
        json.field(QStringLiteral("sdpMid"), *c.sdpMid);
    else
        json.null(QStringLiteral("sdpMid"));
    if (c.sdpMLineIndex)
        json.number(QStringLiteral("sdpMLineIndex"), *c.sdpMLineIndex);
    else
        json.null(QStringLiteral("sdpMLineIndex"));
    return json.field(QStringLiteral("role"), role).object();
}

QString flag(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString what(const std::exception& e) {
    return QString::fromUtf8(e.what());
}

}  // namespace

CallScreenShare::CallScreenShare(CallNotifier& call) : _call(call) {
    _screenTrackPoller.setInterval(kTrackPollMs);
    // Polls for the end of the captured track. Without a stream the timer stops itself, so a
    // forgotten stop costs one tick at most.
    connect(&_screenTrackPoller, &QTimer::timeout, this, [this] {
        if (!_localScreenStream) {
            _screenTrackPoller.stop();
            return;
        }
        const auto& tracks = _localScreenStream->videoTracks();
        // An empty track list or a muted first track counts as ended. Stopping the poller before
        // the detached stop starts keeps the next tick from launching a second one.
        if (!tracks.isEmpty() && !tracks.first()->muted()) return;
        console(QStringLiteral("[TARVEX-CALL] Screen track ended — stopping share"));
        _screenTrackPoller.stop();
        startDetached(stopScreenShare(), QStringLiteral("[TARVEX-CALL] "));
    });
    _watchTimer.setSingleShot(true);
    connect(&_watchTimer, &QTimer::timeout, this, [this] {
        // The timeout matters only while the user still waits: if watching was cancelled or the
        // view leg already has a renderer, nothing is reverted.
        if (!_call.state().watchingRemoteShare || screenShareRenderer()) return;
        console(QStringLiteral("[TARVEX-CALL] Watch timed out — reverting"));
        startDetached(stopWatchingRemoteScreenShare(), QStringLiteral("[TARVEX-CALL] "));
        _call.toast(QStringLiteral("Couldn't connect to the screen share"), true);
    });
    makeReceiver = [] { return ScreenAudioReceiver::forPlatform(); };
}

// A destructor cannot await, so closing legs and releasing the capture is the work of teardown.
// The receiver is detached before it is stopped and destroyed, because ShareAudioLevel was given
// its raw pointer.
CallScreenShare::~CallScreenShare() {
    if (_shareAudioReceiver) {
        ShareAudioLevel::detach(_shareAudioReceiver.get());
        _shareAudioReceiver->stop();
    }
}

// Null while there is no view leg or the leg has no renderer yet, which is also how the watch
// timer tells that no picture has arrived.
media::RTCVideoRenderer* CallScreenShare::screenShareRenderer() const {
    return _shareViewLeg ? _shareViewLeg->remoteRenderer() : nullptr;
}

void CallScreenShare::log(const QString& line) const {
    console(line);
}

void CallScreenShare::send(const QString& type, const QString& payload) {
    const CallState& st = _call.state();
    // Without a peer the signal is dropped silently, so callers that may run after the call has
    // ended need no check of their own for it.
    if (!st.peerId) return;
    _call.send(*st.peerId, type, payload);
}

// False as well when no call is current or call_id is not a string, so a signal that outlives its
// call is ignored rather than applied to the next one.
bool CallScreenShare::forCall(const QJsonObject& o) const {
    const QJsonValue id = o.value(QLatin1String("call_id"));
    return id.isString() && _call.state().callId && id.toString() == *_call.state().callId;
}

QSize CallScreenShare::effectiveCap() const {
    return effectiveShareCap(QSize(_shareWidth, _shareHeight), QSize(_viewerWidth, _viewerHeight));
}

// Takes ownership, so the caller's member is already null when the close first suspends, and other
// code that runs meanwhile sees no leg. A close that throws is logged and swallowed, which lets
// the caller's remaining clean-up steps run.
QCoro::Task<void> CallScreenShare::closeLeg(std::unique_ptr<ScreenShareLeg> leg) {
    if (!leg) co_return;
    try {
        co_await leg->close();
    } catch (const std::exception& e) {
        console(QStringLiteral("[TARVEX-CALL] Share leg close failed: ") + what(e));
    }
}

// ---- the own share ----

QCoro::Task<void> CallScreenShare::startScreenShare(ScreenShareSelection selection) {
    // Starts the local share: capture, preview, state change, announcement, and an offer if the
    // peer already wants one. The call id is copied because the call may end or be replaced while
    // the capture is being opened.
    if (_call.state().status != CallStatus::active || _call.state().isScreenSharing) co_return;
    QPointer<CallScreenShare> self(this);
    const QString callId = *_call.state().callId;
    _shareWidth = int(selection.width);
    _shareHeight = int(selection.height);
    _shareFrameRate = int(selection.fps);
    _shareAudio = selection.shareAudio;
    _sharePid = selection.pid;
    _shareWindowHwnd = selection.windowHwnd;
    _shareProfile = selection.profile;
    // C++ forbids co_await inside a catch handler, so the error text is carried out of it and the
    // awaited clean-up happens below.
    std::optional<QString> failure;
    try {
        if (!capture) throw std::runtime_error("screen capture is not available");
        auto stream = co_await capture(selection.sourceId, _shareWidth, _shareHeight, _shareFrameRate);
        if (!self) co_return;
        // The call ended or changed during the capture. The stream is not yet in
        // _localScreenStream, so teardownCapture would not find it and it has to be released here.
        if (_call.state().callId != callId || _call.state().status != CallStatus::active) {
            if (releaseStream && stream) co_await releaseStream(stream);
            co_return;
        }
        _localScreenStream = stream;
        if (makePreview) {
            auto preview = co_await makePreview(stream);
            if (!self) co_return;
            _localScreenRenderer = std::move(preview);
        }
        const QString label = screenShareQualityLabel(_shareWidth, _shareHeight, _shareFrameRate);
        _call.setState(_call.state().copyWith({.isScreenSharing = true, .screenShareLabel = label}));
        streamSound(true);
        if (_shareAudio) ShareAudioLevel::setSendingShareAudio(true);
        send(QStringLiteral("screen_state"), OrderedJsonWriter()
                                                 .field(QStringLiteral("call_id"), callId)
                                                 .flag(QStringLiteral("enabled"), true)
                                                 .field(QStringLiteral("quality"), label)
                                                 .object());
        startTrackPoller();
        // A watch request that came before isScreenSharing was set was only remembered by
        // handleScreenWatch; its offer goes out here.
        if (_peerWantsShare) co_await sendScreenOffer();
    } catch (const std::exception& e) {
        failure = what(e);
    }
    if (failure) {
        if (!self) co_return;
        console(QStringLiteral("[TARVEX-CALL] Failed to start screen share: ") + *failure);
        // Undoes whichever steps had been reached. The clean-up methods accept parts that were
        // never set up, so a failure in capture and one in the offer can take the same path.
        ShareAudioLevel::setSendingShareAudio(false);
        co_await disarmVoiceRedirect();
        if (!self) co_return;
        co_await teardownCapture();
        if (!self) co_return;
        // An idle call has already been reset and must not be given share fields again.
        if (_call.state().status != CallStatus::idle)
            _call.setState(_call.state().copyWith({.isScreenSharing = false, .clearScreenShareLabel = true}));
    }
}

void CallScreenShare::startTrackPoller() {
    _screenTrackPoller.stop();
    _screenTrackPoller.start();
}

QCoro::Task<void> CallScreenShare::stopScreenShare() {
    QPointer<CallScreenShare> self(this);
    if (_call.state().isScreenSharing) streamSound(false);
    ShareAudioLevel::setSendingShareAudio(false);
    // The wish and viewer size belong to this share; the peer has to send screen_watch again for
    // the next one.
    _peerWantsShare = false;
    _viewerWidth = _viewerHeight = 0;
    // Makes a sendScreenOffer that is still waiting for its old leg to close give up. For example,
    // it took generation 4, this makes it 5, and the offer returns before it creates a leg.
    ++_sendGeneration;
    co_await closeLeg(std::move(_shareSendLeg));
    if (!self) co_return;
    co_await disarmVoiceRedirect();
    if (!self) co_return;
    co_await teardownCapture();
    if (!self) co_return;
    // Read again after the awaits, because the call may have ended meanwhile; an idle call gets
    // neither a state change nor a signal.
    const CallState& st = _call.state();
    if (st.status == CallStatus::idle) co_return;
    _call.setState(st.copyWith({.isScreenSharing = false, .clearScreenShareLabel = true}));
    if (_call.state().peerId && _call.state().callId)
        send(QStringLiteral("screen_state"), OrderedJsonWriter()
                                                 .field(QStringLiteral("call_id"), *_call.state().callId)
                                                 .flag(QStringLiteral("enabled"), false)
                                                 .object());
}

QCoro::Task<void> CallScreenShare::teardownCapture() {
    QPointer<CallScreenShare> self(this);
    _screenTrackPoller.stop();
    // The renderer is moved out of its member before the await, so that an overlapping teardown
    // does not dispose it a second time. It goes before the stream because it displays that
    // stream.
    if (auto renderer = std::move(_localScreenRenderer)) {
        try {
            if (!renderer->disposed() && renderer->textureId()) renderer->setSrcObject(std::nullopt);
            co_await renderer->dispose();
        } catch (const std::exception& e) {
            console(QStringLiteral("[TARVEX-CALL] Share preview dispose failed: ") + what(e));
        }
        if (!self) co_return;
    }
    // The exchange leaves the member null before the release suspends. That also makes the track
    // poller and sendScreenOffer treat the capture as gone.
    if (auto stream = std::exchange(_localScreenStream, nullptr)) {
        try {
            if (releaseStream) co_await releaseStream(stream);
        } catch (const std::exception& e) {
            console(QStringLiteral("[TARVEX-CALL] Share stream release failed: ") + what(e));
        }
    }
}

QVariantMap CallScreenShare::legConfiguration() const {
    QVariantMap configuration = iceConfiguration();
    // A call with a key asks for required frame encryption on both the send leg and the view leg,
    // since both are built from this configuration.
    if (!_call.state().sframeKey.isEmpty())
        configuration.insert(QStringLiteral("frameEncryption"), QStringLiteral("required"));
    return configuration;
}

QCoro::Task<void> CallScreenShare::sendScreenOffer() {
    const CallState& st = _call.state();
    if (st.status != CallStatus::active || !_localScreenStream || !makeLeg) co_return;
    QPointer<CallScreenShare> self(this);
    // The ids are copied out because the state may change during the awaits below. An active call
    // is expected to have both of them set.
    const QString callId = *st.callId;
    const QString peerId = *st.peerId;
    const quint64 generation = ++_sendGeneration;
    co_await closeLeg(std::move(_shareSendLeg));
    // Of several overlapping offers only the latest goes on: if two calls take generations 7 and
    // 8, the first sees 8 here and returns without making a leg.
    if (!self || generation != _sendGeneration) co_return;
    _shareSendLeg = makeLeg(legConfiguration());
    ScreenShareLeg* leg = _shareSendLeg.get();
    // The callback may fire after this object is gone or another call has begun, hence the guarded
    // pointer and the copied call id. The role names the side that found the candidate, so the
    // peer applies it to its view leg.
    leg->onIceCandidate = [self, callId](const LegCandidate& c) {
        if (!self || self->_call.state().callId != callId) return;
        self->send(QStringLiteral("screen_ice"), icePayload(callId, c, QStringLiteral("offerer")));
    };
    std::optional<QString> failure;
    try {
        const QSize cap = effectiveCap();
        const QString offer = co_await leg->createOfferFromStream(
            _localScreenStream, cap.width(), cap.height(), _shareFrameRate, _shareProfile, false);
        // The leg pointer is compared and not dereferenced: once another coroutine has moved the
        // leg out of the member, leg may point to a destroyed object.
        if (!self || _shareSendLeg.get() != leg) co_return;
        if (!_call.state().sframeKey.isEmpty()) {
            // A keyed call's share goes out sealed or not at all.
            if (!enableFrameEncryption)
                throw std::runtime_error("frame encryption is not available for the share");
            // Awaited before the offer is sent. If it throws, the failure path below closes the
            // leg and the peer receives no offer.
            co_await enableFrameEncryption(leg->connection(), peerId, true);
            if (!self || _shareSendLeg.get() != leg) co_return;
            console(QStringLiteral("[TARVEX-CALL] SFrame enabled on screen share (sender=true)"));
        }
        send(QStringLiteral("screen_offer"), OrderedJsonWriter()
                                                 .field(QStringLiteral("call_id"), callId)
                                                 .field(QStringLiteral("sdp"), offer)
                                                 .object());
        if (_shareAudio) co_await startShareSound();
    } catch (const std::exception& e) {
        failure = what(e);
    }
    if (failure) {
        if (!self) co_return;
        console(QStringLiteral("[TARVEX-CALL] Failed to send screen share offer: ") + *failure);
        co_await disarmVoiceRedirect();
        if (!self) co_return;
        // Closes the leg only if it is still the one made here; a newer offer may have put its own
        // leg into the member.
        if (_shareSendLeg.get() == leg) co_await closeLeg(std::move(_shareSendLeg));
    }
}

// Prepares and starts the share's sound in three steps: a data channel to the peer if there is
// none, a redirect of the call's voices for whole-screen shares, then the capture on the send leg.
// Trouble in the first two is logged and the capture still starts.
QCoro::Task<void> CallScreenShare::startShareSound() {
    QPointer<CallScreenShare> self(this);
    ScreenShareLeg* leg = _shareSendLeg.get();
    if (!leg || !_call.state().peerId) co_return;
    const QString peerId = *_call.state().peerId;
    const QString callId = _call.state().callId.value_or(QString());
    if (!hasPeerChannel(peerId) && connectToPeer) {
        _call.coreLog(QStringLiteral("[TARVEX-AU-SCREEN] Ensuring WebRtcService DC for ") + peerId);
        try {
            co_await connectToPeer(peerId);
        } catch (const std::exception& e) {
            if (self) _call.coreLog(QStringLiteral("[TARVEX-AU-SCREEN] Data channel failed: ") + what(e));
        }
        // Connecting may take long enough for the share to be stopped or offered again; the sound
        // then belongs to another leg and this run ends.
        if (!self || _shareSendLeg.get() != leg) co_return;
    }
    // Stays 0 unless a redirect is armed; the capture is then started without a process id to
    // exclude.
    qint64 exclude = 0;
    // A process id or a window handle marks a window share, and the redirect is skipped. With both
    // 0 the whole screen is captured, so the peer's own voice could otherwise be sent back.
    const bool window = _sharePid != 0 || _shareWindowHwnd != 0;
    if (!window && remoteAudioTrackIds) {
        try {
            const QStringList ids = co_await remoteAudioTrackIds();
            if (!self || _shareSendLeg.get() != leg) co_return;
            if (ids.isEmpty()) {
                _call.coreLog(
                    QStringLiteral("[TARVEX-AU-SCREEN] No remote audio tracks to redirect (voices will be "
                                   "excluded via the application's own process)"));
            } else if (voiceRedirectStart) {
                const qint64 pid = co_await voiceRedirectStart(ids);
                if (!self || _shareSendLeg.get() != leg) co_return;
                // A non-zero result is the process to leave out: a pid of 4312 sets exclude to
                // 4312 and arms the flag that disarmVoiceRedirect checks. Zero means the redirect
                // did not start and nothing has to be undone.
                if (pid != 0) {
                    _voiceRedirectArmed = true;
                    exclude = pid;
                    _call.coreLog(
                        QStringLiteral("[TARVEX-AU-SCREEN] Voice redirect armed (pid=%1, %2 track(s))")
                            .arg(pid)
                            .arg(ids.size()));
                } else {
                    _call.coreLog(QStringLiteral("[TARVEX-AU-SCREEN] Voice redirect did not start"));
                }
            }
        } catch (const std::exception& e) {
            if (!self) co_return;
            _call.coreLog(QStringLiteral("[TARVEX-AU-SCREEN] Voice redirect failed to arm: ") + what(e));
        }
    }
    _call.coreLog(QStringLiteral("[TARVEX-AU-SCREEN] Starting screen audio capture (stream=") +
                  (_localScreenStream ? _localScreenStream->streamId() : QStringLiteral("call_") + callId) +
                  ')');
    // The packet is a view of bytes owned by the capture, so it is copied before it is passed on.
    // The peer id is captured by value and does not follow later state changes.
    const auto forward = [self, peerId](QByteArrayView packet) {
        if (self) self->sendScreenAudio(peerId, packet.toByteArray());
    };
    co_await leg->startScreenAudioCapture(exclude, forward, _sharePid, _shareWindowHwnd);
}

QCoro::Task<void> CallScreenShare::disarmVoiceRedirect() {
    if (!_voiceRedirectArmed) co_return;
    // Cleared before the await, so that overlapping stops, such as the end of the share and of the
    // call, call voiceRedirectStop once per arming.
    _voiceRedirectArmed = false;
    if (!voiceRedirectStop) co_return;
    QPointer<CallScreenShare> self(this);
    try {
        co_await voiceRedirectStop();
        if (self) _call.coreLog(QStringLiteral("[TARVEX-AU-SCREEN] Voice redirect disarmed"));
    } catch (const std::exception& e) {
        if (self)
            _call.coreLog(QStringLiteral("[TARVEX-AU-SCREEN] Voice redirect disarm failed: ") + what(e));
    }
}

// ---- watching ----

QCoro::Task<void> CallScreenShare::watchRemoteScreenShare() {
    const CallState& st = _call.state();
    if (st.status != CallStatus::active || !st.remoteScreenSharing || st.watchingRemoteShare) co_return;
    // The flag is set before the request goes out, because handleScreenOffer refuses an offer that
    // arrives while it is false.
    _call.setState(st.copyWith({.watchingRemoteShare = true}));
    // The display size travels with the request, so the sharing side can work out its resolution
    // cap from what this viewer can show.
    const QSize display = largestDisplay();
    send(QStringLiteral("screen_watch"), OrderedJsonWriter()
                                             .field(QStringLiteral("call_id"), *_call.state().callId)
                                             .flag(QStringLiteral("want"), true)
                                             .number(QStringLiteral("viewer_width"), display.width())
                                             .number(QStringLiteral("viewer_height"), display.height())
                                             .object());
    // Bounds the wait for the peer: onRemoteStream stops the timer when the track arrives,
    // otherwise its timeout takes the request back.
    _watchTimer.start(watchTimeoutMs);
}

QCoro::Task<void> CallScreenShare::stopWatchingRemoteScreenShare() {
    if (!_call.state().watchingRemoteShare) co_return;
    QPointer<CallScreenShare> self(this);
    _watchTimer.stop();
    _call.setState(_call.state().copyWith({.watchingRemoteShare = false}));
    // Invalidates a handleScreenOffer that is still waiting for an older leg to close, so it
    // cannot open a view after the user has stopped watching.
    ++_viewGeneration;
    co_await closeLeg(std::move(_shareViewLeg));
    if (!self) co_return;
    if (_call.state().peerId && _call.state().callId)
        send(QStringLiteral("screen_watch"), OrderedJsonWriter()
                                                 .field(QStringLiteral("call_id"), *_call.state().callId)
                                                 .flag(QStringLiteral("want"), false)
                                                 .object());
}

// ---- signals ----

QCoro::Task<void> CallScreenShare::handleSignal(QString sender, QString type, QString payload) {
    // Parses the payload, drops signals of other calls and hands the rest to the handler for their
    // type; an unknown type does nothing. A malformed payload throws, here or in the handlers, so
    // the caller has to expect exceptions. The strings are taken by value because a coroutine's
    // reference parameters could dangle after a suspension.
    QJsonParseError error{};
    const QJsonDocument doc = QJsonDocument::fromJson(payload.toUtf8(), &error);
    if (error.error != QJsonParseError::NoError || !doc.isObject())
        throw std::runtime_error("screen signal payload is not a JSON object");
    const QJsonObject o = doc.object();
    if (!forCall(o)) {
        console(QStringLiteral("[TARVEX-CALL] Ignored ") + type + QStringLiteral(" from ") + sender +
                QStringLiteral(": another call"));
        co_return;
    }
    if (type == QLatin1String("screen_state"))
        co_await handleScreenState(sender, o);
    else if (type == QLatin1String("screen_watch"))
        co_await handleScreenWatch(sender, o);
    else if (type == QLatin1String("screen_offer"))
        co_await handleScreenOffer(sender, o);
    else if (type == QLatin1String("screen_answer"))
        co_await handleScreenAnswer(sender, o);
    else if (type == QLatin1String("screen_ice"))
        co_await handleScreenIce(o);
}

QCoro::Task<void> CallScreenShare::handleScreenWatch(QString sender, QJsonObject o) {
    QPointer<CallScreenShare> self(this);
    const bool want = o.value(QLatin1String("want")).toBool(false);
    // A missing, fractional or negative size becomes 0: -5 is raised to 0 by max, and 1920.5 is
    // not a whole number, so toInt returns its default.
    const int width = std::max(0, o.value(QLatin1String("viewer_width")).toInt(0));
    const int height = std::max(0, o.value(QLatin1String("viewer_height")).toInt(0));
    console(QStringLiteral("[TARVEX-CALL] Screen watch from %1: want=%2 viewer=%3x%4")
                .arg(sender, flag(want))
                .arg(width)
                .arg(height));
    if (!want) {
        _peerWantsShare = false;
        // Noted before the move below empties the member, so that the log line appears only if
        // something was being sent.
        const bool had = _shareSendLeg != nullptr;
        ++_sendGeneration;
        co_await closeLeg(std::move(_shareSendLeg));
        if (!self) co_return;
        co_await disarmVoiceRedirect();
        if (self && had) console(QStringLiteral("[TARVEX-CALL] Stopped sending share (viewer opted out)"));
        co_return;
    }
    // The wish and size are stored even when nothing is shared yet; startScreenShare reads them
    // once the capture is ready.
    _peerWantsShare = true;
    _viewerWidth = width;
    _viewerHeight = height;
    if (!_call.state().isScreenSharing) co_return;
    if (_shareSendLeg) {
        const QSize cap = effectiveCap();
        // A leg that is already running first gets the new cap in place, which avoids a
        // renegotiation. If it refuses, sendScreenOffer closes it and offers a fresh one.
        const bool accepted = co_await _shareSendLeg->updateResolutionCap(cap.width(), cap.height());
        if (!self) co_return;
        if (accepted) co_return;
        console(QStringLiteral("[TARVEX-CALL] Live cap change rejected — re-offering share at %1x%2")
                    .arg(width)
                    .arg(height));
    }
    co_await sendScreenOffer();
}

QCoro::Task<void> CallScreenShare::handleScreenAnswer(QString sender, QJsonObject o) {
    const QJsonValue sdp = o.value(QLatin1String("sdp"));
    if (!sdp.isString()) throw std::runtime_error("missing text field sdp");
    // An answer that arrives after the share was stopped has no leg to go to and is dropped.
    if (!_shareSendLeg) co_return;
    console(QStringLiteral("[TARVEX-CALL] Screen answer from ") + sender);
    const QString answer = sdp.toString();
    co_await _shareSendLeg->handleAnswer(answer);
}

QCoro::Task<void> CallScreenShare::handleScreenIce(QJsonObject o) {
    const QJsonValue role = o.value(QLatin1String("role"));
    const QJsonValue candidate = o.value(QLatin1String("candidate"));
    if (!role.isString() || !candidate.isString())
        throw std::runtime_error("missing text field role or candidate");
    const QJsonValue mid = o.value(QLatin1String("sdpMid"));
    const QJsonValue index = o.value(QLatin1String("sdpMLineIndex"));
    // The roles cross over: a candidate from the peer as offerer concerns the share this side is
    // viewing, while one from the answerer concerns the share this side sends.
    ScreenShareLeg* leg =
        role.toString() == QLatin1String("offerer") ? _shareViewLeg.get() : _shareSendLeg.get();
    if (!leg) co_return;
    // Named values: temporaries in an awaited call are not safe with this compiler.
    const QString text = candidate.toString();
    const std::optional<QString> sdpMid =
        mid.isString() ? std::optional<QString>(mid.toString()) : std::nullopt;
    // JSON numbers are doubles, so an index of 0 arrives as 0.0 and becomes 0; null or a missing
    // field gives no index.
    const std::optional<qint64> line =
        index.isDouble() ? std::optional<qint64>(qint64(index.toDouble())) : std::nullopt;
    co_await leg->handleIceCandidate(text, sdpMid, line);
}

QCoro::Task<void> CallScreenShare::handleScreenState(QString sender, QJsonObject o) {
    QPointer<CallScreenShare> self(this);
    const QJsonValue enabledValue = o.value(QLatin1String("enabled"));
    if (!enabledValue.isBool()) throw std::runtime_error("missing field enabled");
    const bool enabled = enabledValue.toBool();
    const QJsonValue quality = o.value(QLatin1String("quality"));
    console(
        QStringLiteral("[TARVEX-CALL] Remote screen share: enabled=%1 quality=%2 from %3")
            .arg(flag(enabled), quality.isString() ? quality.toString() : QStringLiteral("null"), sender));
    // Compared with the old state before it is updated below, so a repeated announcement of the
    // same value makes no sound.
    if (enabled != _call.state().remoteScreenSharing && !deafened()) streamSound(enabled);
    if (!enabled) {
        _watchTimer.stop();
        // The share has ended at its source, so an offer still in progress is cancelled along with
        // the view leg and the wait for a picture.
        ++_viewGeneration;
        co_await closeLeg(std::move(_shareViewLeg));
        if (!self) co_return;
    }
    // The state is fetched after the close has been awaited, since the call may have gone idle
    // during it.
    const CallState& st = _call.state();
    if (st.status == CallStatus::idle) co_return;
    CallState::Changes changes{.remoteScreenSharing = enabled};
    if (!enabled) {
        // The end of the share also ends watching; otherwise watchRemoteScreenShare would return
        // early when the peer shares again.
        changes.watchingRemoteShare = false;
        changes.clearRemoteScreenShareLabel = true;
    } else if (quality.isString()) {
        changes.remoteScreenShareLabel = quality.toString();
    }
    _call.setState(st.copyWith(changes));
}

QCoro::Task<void> CallScreenShare::handleScreenOffer(QString sender, QJsonObject o) {
    const QJsonValue sdp = o.value(QLatin1String("sdp"));
    if (!sdp.isString()) throw std::runtime_error("missing text field sdp");
    // The peer cannot open a view by itself: without a request from this side the offer is dropped
    // before any leg is made.
    if (!_call.state().watchingRemoteShare) {
        console(QStringLiteral("[TARVEX-CALL] Ignoring unsolicited screen offer from ") + sender +
                QStringLiteral(" (not watching)"));
        co_return;
    }
    if (!makeLeg) co_return;
    console(QStringLiteral("[TARVEX-CALL] Screen offer from ") + sender);
    QPointer<CallScreenShare> self(this);
    const QString callId = *_call.state().callId;
    const quint64 generation = ++_viewGeneration;
    co_await closeLeg(std::move(_shareViewLeg));
    // While the old leg was closing, this object may have gone, a newer offer may have arrived or
    // the user may have stopped watching; in each case no new leg is wanted.
    if (!self || generation != _viewGeneration || !_call.state().watchingRemoteShare) co_return;
    _shareViewLeg = makeLeg(legConfiguration());
    ScreenShareLeg* leg = _shareViewLeg.get();
    leg->onIceCandidate = [self, callId](const LegCandidate& c) {
        if (!self || self->_call.state().callId != callId) return;
        self->send(QStringLiteral("screen_ice"), icePayload(callId, c, QStringLiteral("answerer")));
    };
    leg->onRemoteStream = [self, leg] {
        // The captured leg is used for comparison alone, so a late track from a replaced leg
        // neither stops the current timer nor refreshes the views.
        if (!self || self->_shareViewLeg.get() != leg) return;
        self->_watchTimer.stop();
        console(QStringLiteral("[TARVEX-CALL] Screen share remote track ready"));
        // An unchanged copy, so that the views read the renderer again.
        self->_call.republish();
    };
    // A failure to find the output device is ignored: the leg keeps the device setting it had, and
    // the picture can still be shown.
    try {
        leg->audioOutputDeviceId = audioOutputDevice();
    } catch (...) {
    }
    const QString offer = sdp.toString();
    const QString answer = co_await leg->handleOffer(offer);
    // A leg replaced or closed while the offer was handled must not be answered, as its answer
    // would reach the peer as that of the current one.
    if (!self || _shareViewLeg.get() != leg) co_return;
    if (!_call.state().sframeKey.isEmpty()) {
        // A keyed call's share is answered only once its frames can be opened.
        std::optional<QString> failure;
        // The error is stored and dealt with after the handler, because closing the leg needs a
        // co_await. On failure the peer gets no answer.
        try {
            if (!enableFrameEncryption)
                throw std::runtime_error("frame encryption is not available for the share");
            co_await enableFrameEncryption(leg->connection(), *_call.state().peerId, false);
        } catch (const std::exception& e) {
            failure = what(e);
        }
        if (!self || _shareViewLeg.get() != leg) co_return;
        if (failure) {
            console(QStringLiteral("[TARVEX-CALL] Screen share not answered, frames cannot be sealed: ") +
                    *failure);
            co_await closeLeg(std::move(_shareViewLeg));
            co_return;
        }
        console(QStringLiteral("[TARVEX-CALL] SFrame enabled on screen share (sender=false)"));
    }
    send(QStringLiteral("screen_answer"), OrderedJsonWriter()
                                              .field(QStringLiteral("call_id"), callId)
                                              .field(QStringLiteral("sdp"), answer)
                                              .object());
}

// ---- sound from the peer ----

void CallScreenShare::handleScreenAudioPacket(const QString& sender, const QByteArray& packet) {
    const CallState& st = _call.state();
    // Sound is accepted from the current call's peer alone, and below only while that peer's share
    // is being watched; other packets are dropped without creating a receiver.
    if (!st.isLive() || !st.peerId || *st.peerId != sender) return;
    if (!st.remoteScreenSharing || !st.watchingRemoteShare) return;
    if (!_shareAudioReceiver) {
        if (!makeReceiver) return;
        auto receiver = makeReceiver();
        // The receiver is stored only once it has started. After a failed start the member stays
        // null, so the next packet tries again with a new one.
        if (!receiver || !receiver->start()) return;
        _shareAudioReceiver = std::move(receiver);
        // ShareAudioLevel gets a raw pointer here, so whoever drops the receiver has to detach it
        // first, as teardown and the destructor do.
        ShareAudioLevel::attach(_shareAudioReceiver.get());
    }
    _shareAudioReceiver->pushPacket(packet);
}

// ---- the call's end ----

QCoro::Task<void> CallScreenShare::teardown() {
    // Releases both directions without changing the call state or signalling the peer, unlike the
    // two stop methods. It can run when nothing is open, because each step accepts an empty
    // member.
    QPointer<CallScreenShare> self(this);
    ShareAudioLevel::setSendingShareAudio(false);
    _watchTimer.stop();
    _peerWantsShare = false;
    _viewerWidth = _viewerHeight = 0;
    // Both counters advance before the first await, so that no pending offer, sent or received,
    // can create a leg while the old ones are closing.
    ++_sendGeneration;
    ++_viewGeneration;
    co_await closeLeg(std::move(_shareSendLeg));
    if (!self) co_return;
    co_await closeLeg(std::move(_shareViewLeg));
    if (!self) co_return;
    co_await disarmVoiceRedirect();
    if (!self) co_return;
    co_await teardownCapture();
    if (!self) co_return;
    // Moved out of the member first, so a later packet finds no receiver that is being stopped;
    // the object is destroyed at the end of this block.
    if (auto receiver = std::move(_shareAudioReceiver)) {
        ShareAudioLevel::detach(receiver.get());
        receiver->stop();
    }
}

}  // namespace tarvex
