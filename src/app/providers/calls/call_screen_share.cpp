/*
 * Runs both directions of screen sharing inside a one-to-one call, each over a connection of its
 * own, called a leg. A share is captured and announced with screen_state, but offered only once
 * the peer asks with screen_watch; the peer's screen_answer and screen_ice then complete the send
 * leg. Watching mirrors this: screen_watch goes out and the peer's screen_offer makes the view
 * leg. Both directions read and write the call's record, which the call notifier holds. Much of
 * the work suspends, so code that resumes checks that the object, and often the leg or generation
 * it began with, is still current.
 */
#include "call_screen_share.h"

#include <QCoreApplication>
#include <QDebug>
#include <QPointer>

#include "binding/media_stream_track_native.h"
#include "binding/rtc_peer_connection_native.h"
#include "binding/video/rtc_video_renderer.h"
#include "call_notifier.h"
#include "call_share_signals.h"
#include "app/detached_task.h"
#include "app/media/screen_share/screen_audio_renderer.h"
#include "app/media/screen_share/share_audio_level.h"
#include "tarvex/log_area.h"
#include "app/models/qt_text.h"
#include "app/models/console_line.h"

namespace tarvex {

namespace {

// `role` names the end of the leg the candidate comes from, and the receiver picks its leg by it.
// A candidate of our send leg goes out as "offerer", so the peer's handleScreenIce gives it to its
// view leg.
QString icePayload(const QString& callId, const LegCandidate& c, const QString& role) {
    return signal::write(ScreenIceSignal{callId, c.candidate, c.sdpMid, c.sdpMLineIndex, role});
}

}  // namespace

CallScreenShare::CallScreenShare(CallNotifier& call) : _call(call) {
    _screenTrackPoller.setInterval(kTrackPollMs);
    connect(&_screenTrackPoller, &QTimer::timeout, this, [this] {
        // With no stream left there is nothing to watch, so the poller switches itself off.
        if (!_localScreenStream) {
            _screenTrackPoller.stop();
            return;
        }
        const auto& tracks = _localScreenStream->videoTracks();
        // The end of a capture is found by polling: a stream without video tracks, or whose first
        // track is muted, counts as ended.
        if (!tracks.isEmpty() && !tracks.first()->muted()) return;
        console(logs::call(u"Screen track ended — stopping share"));
        _screenTrackPoller.stop();
        // A timer callback cannot co_await, so the stop runs as a detached task. The poller is
        // halted first, so the next tick cannot start a second stop.
        startDetached(stopScreenShare(), logs::call());
    });
    _watchTimer.setSingleShot(true);
    connect(&_watchTimer, &QTimer::timeout, this, [this] {
        // Nothing to take back if the watch was already given up or the view leg has a renderer by
        // now.
        if (!_call.state().watchingRemoteShare || screenShareRenderer()) return;
        console(logs::call(u"Watch timed out — reverting"));
        startDetached(stopWatchingRemoteScreenShare(), logs::call());
        _call.toast(QStringLiteral("Couldn't connect to the screen share"), true);
    });
    // Only the factory is set here. The receiver itself is made by the first packet that
    // handleScreenAudioPacket accepts, so a call without shared sound never opens one.
    makeReceiver = [] { return ScreenAudioReceiver::forPlatform(); };
}

// A destructor cannot co_await, so the orderly closing of legs and capture belongs to teardown().
// The receiver is detached before it is stopped, because the level control was handed a raw
// pointer to it.
CallScreenShare::~CallScreenShare() {
    if (_shareAudioReceiver) {
        ShareAudioLevel::detach(_shareAudioReceiver.get());
        _shareAudioReceiver->stop();
    }
}

media::RTCVideoRenderer* CallScreenShare::screenShareRenderer() const {
    return _shareViewLeg ? _shareViewLeg->remoteRenderer() : nullptr;
}

void CallScreenShare::log(const QString& line) const {
    console(line);
}

void CallScreenShare::send(const QString& type, const QString& payload) {
    const CallState& st = _call.state();
    // A signal without a peer is dropped silently. This covers a call that ended while one of the
    // coroutines here was suspended.
    if (!st.peerId) return;
    _call.send(*st.peerId, type, payload);
}

bool CallScreenShare::forCall(const QString& callId) const {
    // False when there is no call id at all, so a signal can never match an idle record.
    return _call.state().callId && callId == *_call.state().callId;
}

// Combines what the sharer chose with what the viewer can show. A viewer side of 0 means unknown:
// handleScreenWatch stores it for a missing or out-of-range value, and stopScreenShare and
// teardown reset both sides to it.
QSize CallScreenShare::effectiveCap() const {
    return effectiveShareCap(QSize(_shareWidth, _shareHeight), QSize(_viewerWidth, _viewerHeight));
}

// Takes the leg by value, so the caller's member is already null when close() suspends, and other
// code running meanwhile finds no leg instead of one that is closing. A failed close is logged and
// not rethrown, which lets the caller go on with the rest of its clean-up.
QCoro::Task<void> CallScreenShare::closeLeg(std::unique_ptr<ScreenShareLeg> leg) {
    if (!leg) co_return;
    try {
        co_await leg->close();
    } catch (const std::exception& e) {
        console(logs::call(u"Share leg close failed: ") + what(e));
    }
}

// ---- the own share ----

QCoro::Task<void> CallScreenShare::startScreenShare(ScreenShareSelection selection) {
    if (_call.state().status != CallStatus::active || _call.state().isScreenSharing) co_return;
    QPointer<CallScreenShare> self(this);
    // Copied, not referenced, because the record may belong to another call by the time the
    // capture resolves.
    const QString callId = *_call.state().callId;
    _shareWidth = int(selection.width);
    _shareHeight = int(selection.height);
    _shareFrameRate = int(selection.fps);
    _shareAudio = selection.shareAudio;
    _sharePid = selection.pid;
    _shareWindowHwnd = selection.windowHwnd;
    _shareProfile = selection.profile;
    // C++ does not allow co_await inside a catch handler, so the handler only keeps the text and
    // the clean-up runs after it. sendScreenOffer and handleScreenOffer do the same.
    std::optional<QString> failure;
    try {
        if (!capture) throw std::runtime_error("screen capture is not available");
        auto stream = co_await capture(selection.sourceId, _shareWidth, _shareHeight, _shareFrameRate);
        if (!self) co_return;
        // The call may have ended, or another begun, while the capture was starting. The stream is
        // not yet held by any member, so it has to be released here or nobody would do it.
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
        send(QStringLiteral("screen_state"), signal::write(ScreenStateSignal{callId, true, label}));
        startTrackPoller();
        // The peer may have asked before the share began: handleScreenWatch then only noted the
        // wish, and it is met here. Otherwise the share stays announced but unsent until a
        // screen_watch arrives.
        if (_peerWantsShare) co_await sendScreenOffer();
    } catch (const std::exception& e) {
        failure = what(e);
    }
    if (failure) {
        if (!self) co_return;
        console(logs::call(u"Failed to start screen share: ") + *failure);
        ShareAudioLevel::setSendingShareAudio(false);
        co_await disarmVoiceRedirect();
        if (!self) co_return;
        co_await teardownCapture();
        if (!self) co_return;
        // An idle record belongs to no call and must not be given share fields.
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
    // The sound is played only for a share that was really on, so stopping twice stays silent.
    if (_call.state().isScreenSharing) streamSound(false);
    ShareAudioLevel::setSendingShareAudio(false);
    // All of this is reset before the first suspension. The next share must be asked for anew, and
    // the raised generation makes a sendScreenOffer that is still closing its old leg give up
    // instead of making a new one.
    _peerWantsShare = false;
    _viewerWidth = _viewerHeight = 0;
    ++_sendGeneration;
    // The leg goes before the capture, since it sends from the stream that teardownCapture
    // releases.
    co_await closeLeg(std::move(_shareSendLeg));
    if (!self) co_return;
    co_await disarmVoiceRedirect();
    if (!self) co_return;
    co_await teardownCapture();
    if (!self) co_return;
    const CallState& st = _call.state();
    // The call ended during the clean-up, so there is no record to change and no peer to tell.
    if (st.status == CallStatus::idle) co_return;
    _call.setState(st.copyWith({.isScreenSharing = false, .clearScreenShareLabel = true}));
    if (_call.state().peerId && _call.state().callId)
        send(QStringLiteral("screen_state"),
             signal::write(ScreenStateSignal{*_call.state().callId, false, std::nullopt}));
}

// Releases the preview first and then the stream it was made from. Each is moved out of its member
// before the wait, so an overlapping call finds nothing left and cannot release it twice. A
// failure in one step is logged and does not keep the next from running.
QCoro::Task<void> CallScreenShare::teardownCapture() {
    QPointer<CallScreenShare> self(this);
    // Stopped first, so that a stream being released is not mistaken for a capture that ended by
    // itself.
    _screenTrackPoller.stop();
    if (auto renderer = std::move(_localScreenRenderer)) {
        try {
            co_await media::RTCVideoRenderer::release(std::move(renderer));
        } catch (const std::exception& e) {
            console(logs::call(u"Share preview dispose failed: ") + what(e));
        }
        if (!self) co_return;
    }
    if (auto stream = std::exchange(_localScreenStream, nullptr)) {
        try {
            if (releaseStream) co_await releaseStream(stream);
        } catch (const std::exception& e) {
            console(logs::call(u"Share stream release failed: ") + what(e));
        }
    }
}

QVariantMap CallScreenShare::legConfiguration() const {
    QVariantMap configuration = iceConfiguration();
    // A call with a key asks for encrypted frames on the connection itself. Send and view legs are
    // both configured here, so the two directions cannot differ in this.
    if (!_call.state().sframeKey.isEmpty())
        configuration.insert(QStringLiteral("frameEncryption"), QStringLiteral("required"));
    return configuration;
}

// Builds a new send leg on each call and replaces the former one. It runs when a wanted share
// starts, when the peer asks to watch, and when a live size change is refused.
QCoro::Task<void> CallScreenShare::sendScreenOffer() {
    const CallState& st = _call.state();
    if (st.status != CallStatus::active || !_localScreenStream || !makeLeg) co_return;
    QPointer<CallScreenShare> self(this);
    const QString callId = *st.callId;
    const QString peerId = *st.peerId;
    // Lets the latest of overlapping calls win. Starting from 3, a first call takes 4 and suspends
    // closing the old leg; a second takes 5. When the first resumes it finds 5 instead of 4 and
    // leaves, so only one leg is made.
    const quint64 generation = ++_sendGeneration;
    co_await closeLeg(std::move(_shareSendLeg));
    if (!self || generation != _sendGeneration) co_return;
    _shareSendLeg = makeLeg(legConfiguration());
    // This raw pointer may dangle after a suspension, because another path can close the leg. It
    // is therefore compared with the member before it is used again.
    ScreenShareLeg* leg = _shareSendLeg.get();
    leg->onIceCandidate = [self, callId](const LegCandidate& c) {
        // The callback can fire late, so it compares the call id: a candidate gathered for an
        // earlier call must not go out in a later one.
        if (!self || self->_call.state().callId != callId) return;
        self->send(QStringLiteral("screen_ice"), icePayload(callId, c, QStringLiteral("offerer")));
    };
    std::optional<QString> failure;
    try {
        const QSize cap = effectiveCap();
        const QString offer = co_await leg->createOfferFromStream(
            _localScreenStream, cap.width(), cap.height(), _shareFrameRate, _shareProfile, false);
        if (!self || _shareSendLeg.get() != leg) co_return;
        if (!_call.state().sframeKey.isEmpty()) {
            // A keyed call's share goes out sealed or not at all.
            if (!enableFrameEncryption)
                throw std::runtime_error("frame encryption is not available for the share");
            // Done before the offer leaves: the peer can only answer an offer it has, so no frame
            // can flow before the sender is set up to seal it.
            co_await enableFrameEncryption(leg->connection(), peerId, true);
            if (!self || _shareSendLeg.get() != leg) co_return;
            console(logs::call(u"SFrame enabled on screen share (sender=true)"));
        }
        send(QStringLiteral("screen_offer"), signal::write(ScreenSdpSignal{callId, offer}));
        if (_shareAudio) co_await startShareSound();
    } catch (const std::exception& e) {
        failure = what(e);
    }
    if (failure) {
        if (!self) co_return;
        console(logs::call(u"Failed to send screen share offer: ") + *failure);
        co_await disarmVoiceRedirect();
        if (!self) co_return;
        // Closes only the leg of this attempt. If a newer offer has put its own leg in the member,
        // that one stays.
        if (_shareSendLeg.get() == leg) co_await closeLeg(std::move(_shareSendLeg));
    }
}

// Adds sound to a leg that already has its offer out, in three steps: make sure there is a data
// channel to the peer, keep the peer's voice out of the captured sound, then start the capture.
// Trouble in the first two is logged and the capture is still started.
QCoro::Task<void> CallScreenShare::startShareSound() {
    QPointer<CallScreenShare> self(this);
    ScreenShareLeg* leg = _shareSendLeg.get();
    if (!leg || !_call.state().peerId) co_return;
    const QString peerId = *_call.state().peerId;
    const QString callId = _call.state().callId.value_or(QString());
    if (!hasPeerChannel(peerId) && connectToPeer) {
        _call.coreLog(logs::auScreen(u"Ensuring WebRtcService DC for ") + peerId);
        try {
            co_await connectToPeer(peerId);
        } catch (const std::exception& e) {
            if (self) _call.coreLog(logs::auScreen(u"Data channel failed: ") + what(e));
        }
        if (!self || _shareSendLeg.get() != leg) co_return;
    }
    qint64 exclude = 0;
    // The redirect is tried only when neither a process nor a window was picked. In that case
    // `exclude` becomes the process id the redirect returned; in all others it stays 0.
    const bool window = _sharePid != 0 || _shareWindowHwnd != 0;
    if (!window && remoteAudioTrackIds) {
        try {
            const QStringList ids = co_await remoteAudioTrackIds();
            if (!self || _shareSendLeg.get() != leg) co_return;
            if (ids.isEmpty()) {
                _call.coreLog(
                    logs::auScreen(u"No remote audio tracks to redirect (voices will be "
                                   "excluded via the application's own process)"));
            } else if (voiceRedirectStart) {
                const qint64 pid = co_await voiceRedirectStart(ids);
                if (!self || _shareSendLeg.get() != leg) co_return;
                // A pid of 0 means that the redirect did not start. The armed flag then stays down
                // and disarmVoiceRedirect has nothing to undo.
                if (pid != 0) {
                    _voiceRedirectArmed = true;
                    exclude = pid;
                    _call.coreLog(logs::auScreen(u"Voice redirect armed (pid=%1, %2 track(s))")
                                      .arg(pid)
                                      .arg(ids.size()));
                } else {
                    _call.coreLog(logs::auScreen(u"Voice redirect did not start"));
                }
            }
        } catch (const std::exception& e) {
            if (!self) co_return;
            _call.coreLog(logs::auScreen(u"Voice redirect failed to arm: ") + what(e));
        }
    }
    _call.coreLog(logs::auScreen(u"Starting screen audio capture (stream=") +
                  (_localScreenStream ? _localScreenStream->streamId() : QStringLiteral("call_") + callId) +
                  ')');
    // Made in statements of their own, not as temporaries of the co_await (see the channel's share).
    std::function<void(QByteArrayView)> forward = [self, peerId](QByteArrayView packet) {
        // toByteArray makes an owned copy, so the packet does not depend on how long the view
        // stays valid.
        if (self) self->sendScreenAudio(peerId, packet.toByteArray());
    };
    QCoro::Task<bool> starting =
        leg->startScreenAudioCapture(exclude, std::move(forward), _sharePid, _shareWindowHwnd);
    co_await starting;
}

QCoro::Task<void> CallScreenShare::disarmVoiceRedirect() {
    if (!_voiceRedirectArmed) co_return;
    // Cleared before the wait, so that of two overlapping clean-ups only one stops the redirect.
    // This also lets every path call the method without knowing whether it was armed.
    _voiceRedirectArmed = false;
    if (!voiceRedirectStop) co_return;
    QPointer<CallScreenShare> self(this);
    try {
        co_await voiceRedirectStop();
        if (self) _call.coreLog(logs::auScreen(u"Voice redirect disarmed"));
    } catch (const std::exception& e) {
        if (self) _call.coreLog(logs::auScreen(u"Voice redirect disarm failed: ") + what(e));
    }
}

// ---- watching ----

QCoro::Task<void> CallScreenShare::watchRemoteScreenShare() {
    const CallState& st = _call.state();
    if (st.status != CallStatus::active || !st.remoteScreenSharing || st.watchingRemoteShare) co_return;
    // Raised before the request is sent, because handleScreenOffer turns away any offer that comes
    // while the flag is down.
    _call.setState(st.copyWith({.watchingRemoteShare = true}));
    const QSize display = largestDisplay();
    send(QStringLiteral("screen_watch"),
         signal::write(ScreenWatchSignal{*_call.state().callId, true, display.width(), display.height()}));
    // Stopped when the view leg reports its remote stream. If it runs out before that, the
    // constructor's handler ends the watch and tells the user.
    _watchTimer.start(watchTimeoutMs);
}

QCoro::Task<void> CallScreenShare::stopWatchingRemoteScreenShare() {
    if (!_call.state().watchingRemoteShare) co_return;
    QPointer<CallScreenShare> self(this);
    _watchTimer.stop();
    _earlyViewIce.clear();
    // The flag drops and the generation rises before the leg is closed, so a handleScreenOffer
    // suspended at that moment sees the change and makes no new leg.
    _call.setState(_call.state().copyWith({.watchingRemoteShare = false}));
    ++_viewGeneration;
    co_await closeLeg(std::move(_shareViewLeg));
    if (!self) co_return;
    // Checked again after the wait, as the call may be gone. The peer reacts by closing its send
    // leg but keeps its capture, so the share can be watched again later.
    if (_call.state().peerId && _call.state().callId)
        send(QStringLiteral("screen_watch"),
             signal::write(ScreenWatchSignal{*_call.state().callId, false, std::nullopt, std::nullopt}));
}

// ---- signals ----

QCoro::Task<void> CallScreenShare::handleSignal(QString sender, QString type, QString payload) {
    // Only the call's peer speaks about the call's shares.
    const CallState& st = _call.state();
    if (!st.isLive() || !st.peerId || *st.peerId != sender) {
        console(logs::call(u"Ignored ") + type + QStringLiteral(" from ") + sender +
                QStringLiteral(": not the call's peer"));
        co_return;
    }
    // True when the record names another call, in which case it has been logged and is to be
    // skipped. The id is inside the payload, so each branch can test it only after reading the
    // record.
    const auto ignoreOther = [&](const QString& callId) {
        if (forCall(callId)) return false;
        console(logs::call(u"Ignored ") + type + QStringLiteral(" from ") + sender +
                QStringLiteral(": another call"));
        return true;
    };
    // A payload that is not its record throws; the call holder logs it as a signal error.
    if (type == QLatin1String("screen_state")) {
        const auto record = signal::read<ScreenStateSignal>(payload);
        if (!ignoreOther(record.callId)) co_await handleScreenState(sender, record);
    } else if (type == QLatin1String("screen_watch")) {
        const auto record = signal::read<ScreenWatchSignal>(payload);
        if (!ignoreOther(record.callId)) co_await handleScreenWatch(sender, record);
    } else if (type == QLatin1String("screen_offer")) {
        const auto record = signal::read<ScreenSdpSignal>(payload);
        if (!ignoreOther(record.callId)) co_await handleScreenOffer(sender, record);
    } else if (type == QLatin1String("screen_answer")) {
        const auto record = signal::read<ScreenSdpSignal>(payload);
        if (!ignoreOther(record.callId)) co_await handleScreenAnswer(sender, record);
    } else if (type == QLatin1String("screen_ice")) {
        const auto record = signal::read<ScreenIceSignal>(payload);
        if (!ignoreOther(record.callId)) co_await handleScreenIce(record);
    }
}

QCoro::Task<void> CallScreenShare::handleScreenWatch(QString sender, ScreenWatchSignal watch) {
    QPointer<CallScreenShare> self(this);
    const bool want = watch.want;
    // A display size is at most a few thousand pixels a side; anything else counts as unknown.
    const auto side = [](std::optional<qint64> v) { return v && *v > 0 && *v <= 65535 ? int(*v) : 0; };
    // For example 2560 stays 2560, while a missing value, 0, -1 or 70000 becomes 0. The range test
    // comes before the cast, so the value always fits an int.
    const int width = side(watch.viewerWidth);
    const int height = side(watch.viewerHeight);
    console(logs::call(u"Screen watch from %1: want=%2 viewer=%3x%4")
                .arg(sender, flag(want))
                .arg(width)
                .arg(height));
    if (!want) {
        // Only the sending ends here: the capture and the sharing state stay as they are, ready
        // for the next request. Raising the generation also stops an offer that is still being
        // prepared.
        _peerWantsShare = false;
        const bool had = _shareSendLeg != nullptr;
        ++_sendGeneration;
        co_await closeLeg(std::move(_shareSendLeg));
        if (!self) co_return;
        co_await disarmVoiceRedirect();
        if (self && had) console(logs::call(u"Stopped sending share (viewer opted out)"));
        co_return;
    }
    _peerWantsShare = true;
    _viewerWidth = width;
    _viewerHeight = height;
    // Nothing is shared yet. The wish and the viewer's size are kept, and startScreenShare acts on
    // them.
    if (!_call.state().isScreenSharing) co_return;
    if (_shareSendLeg) {
        const QSize cap = effectiveCap();
        // A repeated request, say with another display size, first tries to change the running
        // leg. Only if that is refused does the code fall through to a new offer, which replaces
        // the leg.
        const bool accepted = co_await _shareSendLeg->updateResolutionCap(cap.width(), cap.height());
        if (!self) co_return;
        if (accepted) co_return;
        console(logs::call(u"Live cap change rejected — re-offering share at %1x%2").arg(width).arg(height));
    }
    co_await sendScreenOffer();
}

QCoro::Task<void> CallScreenShare::handleScreenAnswer(QString sender, ScreenSdpSignal answer) {
    // An answer may arrive after the share was stopped or the viewer opted out; without a leg it
    // is dropped.
    if (!_shareSendLeg) co_return;
    console(logs::call(u"Screen answer from ") + sender);
    co_await _shareSendLeg->handleAnswer(answer.sdp);
}

QCoro::Task<void> CallScreenShare::handleScreenIce(ScreenIceSignal ice) {
    // The role is that of the peer's end. "offerer" means that the peer is sharing and the
    // candidate belongs to our view leg; any other value goes to our send leg.
    const bool fromSharer = ice.role == QLatin1String("offerer");
    ScreenShareLeg* leg = fromSharer ? _shareViewLeg.get() : _shareSendLeg.get();
    if (!leg) {
        // The sharer's candidates start while its offer is still on the way; they wait for the
        // leg that offer makes, as long as the share is watched.
        if (fromSharer && _call.state().watchingRemoteShare && _earlyViewIce.size() < kMaxEarlyCandidates)
            _earlyViewIce.push_back(LegCandidate{ice.candidate, ice.sdpMid, ice.sdpMLineIndex});
        // A candidate for a send leg that no longer exists is dropped, and so are early ones
        // beyond the limit, which keeps the waiting list bounded.
        co_return;
    }
    co_await leg->handleIceCandidate(ice.candidate, ice.sdpMid, ice.sdpMLineIndex);
}

QCoro::Task<void> CallScreenShare::handleScreenState(QString sender, ScreenStateSignal screen) {
    QPointer<CallScreenShare> self(this);
    const bool enabled = screen.enabled;
    const std::optional<QString> quality = screen.quality;
    console(logs::call(u"Remote screen share: enabled=%1 quality=%2 from %3")
                .arg(flag(enabled), quality.value_or(QStringLiteral("null")), sender));
    // Played only on a real change, so a repeated screen_state that merely brings a new quality
    // label is silent. A deafened user hears nothing either way.
    if (enabled != _call.state().remoteScreenSharing && !deafened()) streamSound(enabled);
    // The sharer has stopped, so the view is taken down without sending a screen_watch back: the
    // sharer clears the wish itself in stopScreenShare.
    if (!enabled) {
        _watchTimer.stop();
        _earlyViewIce.clear();
        ++_viewGeneration;
        co_await closeLeg(std::move(_shareViewLeg));
        if (!self) co_return;
    }
    // Read after the wait and not before, because the call may have become idle while the leg was
    // closing.
    const CallState& st = _call.state();
    if (st.status == CallStatus::idle) co_return;
    CallState::Changes changes{.remoteScreenSharing = enabled};
    if (!enabled) {
        changes.watchingRemoteShare = false;
        changes.clearRemoteScreenShareLabel = true;
    } else if (quality) {
        // An enabled share that names no quality leaves the label as it was.
        changes.remoteScreenShareLabel = *quality;
    }
    _call.setState(st.copyWith(changes));
}

QCoro::Task<void> CallScreenShare::handleScreenOffer(QString sender, ScreenSdpSignal offerSignal) {
    // The peer cannot push a picture at the user: an offer counts only after
    // watchRemoteScreenShare asked for one.
    if (!_call.state().watchingRemoteShare) {
        console(logs::call(u"Ignoring unsolicited screen offer from ") + sender +
                QStringLiteral(" (not watching)"));
        co_return;
    }
    if (!makeLeg) co_return;
    console(logs::call(u"Screen offer from ") + sender);
    QPointer<CallScreenShare> self(this);
    const QString callId = *_call.state().callId;
    // Works like the send side: a newer offer, or an end to the watch, that comes while the old
    // leg closes makes this one give up.
    const quint64 generation = ++_viewGeneration;
    co_await closeLeg(std::move(_shareViewLeg));
    if (!self || generation != _viewGeneration || !_call.state().watchingRemoteShare) co_return;
    _shareViewLeg = makeLeg(legConfiguration());
    ScreenShareLeg* leg = _shareViewLeg.get();
    leg->onIceCandidate = [self, callId](const LegCandidate& c) {
        if (!self || self->_call.state().callId != callId) return;
        self->send(QStringLiteral("screen_ice"), icePayload(callId, c, QStringLiteral("answerer")));
    };
    leg->onRemoteStream = [self, leg] {
        // A leg that has since been replaced must not stop the timer or refresh the views for its
        // successor.
        if (!self || self->_shareViewLeg.get() != leg) return;
        self->_watchTimer.stop();
        console(logs::call(u"Screen share remote track ready"));
        // An unchanged copy, so that the views read the renderer again.
        self->_call.republish();
    };
    try {
        // Choosing the output device is optional: if it throws, the leg keeps the value it was
        // made with and the offer is still handled.
        leg->audioOutputDeviceId = audioOutputDevice();
    } catch (...) {
    }
    // Candidates that came before the offer go to the leg it makes, which holds them until its
    // description is set.
    for (const LegCandidate& c : std::exchange(_earlyViewIce, {}))
        startDetached(leg->handleIceCandidate(c.candidate, c.sdpMid, c.sdpMLineIndex),
                      logs::call(u"early screen candidate failed: "));
    const QString answer = co_await leg->handleOffer(offerSignal.sdp);
    if (!self || _shareViewLeg.get() != leg) co_return;
    if (!_call.state().sframeKey.isEmpty()) {
        // A keyed call's share is answered only once its frames can be opened.
        std::optional<QString> failure;
        try {
            if (!enableFrameEncryption)
                throw std::runtime_error("frame encryption is not available for the share");
            co_await enableFrameEncryption(leg->connection(), *_call.state().peerId, false);
        } catch (const std::exception& e) {
            failure = what(e);
        }
        // Tested before the failure is looked at, so that trouble with a replaced leg does not
        // close the one now in the member.
        if (!self || _shareViewLeg.get() != leg) co_return;
        if (failure) {
            console(logs::call(u"Screen share not answered, frames cannot be sealed: ") + *failure);
            co_await closeLeg(std::move(_shareViewLeg));
            co_return;
        }
        console(logs::call(u"SFrame enabled on screen share (sender=false)"));
    }
    send(QStringLiteral("screen_answer"), signal::write(ScreenSdpSignal{callId, answer}));
}

// ---- sound from the peer ----

void CallScreenShare::handleScreenAudioPacket(const QString& sender, const QByteArray& packet) {
    const CallState& st = _call.state();
    if (!st.isLive() || !st.peerId || *st.peerId != sender) return;
    // Sound is taken only while its picture is being watched, so packets still on the way after
    // the user stops watching are dropped.
    if (!st.remoteScreenSharing || !st.watchingRemoteShare) return;
    if (!_shareAudioReceiver) {
        if (!makeReceiver) return;
        auto receiver = makeReceiver();
        // A receiver that does not start is discarded and the member stays empty, so the next
        // packet tries again.
        if (!receiver || !receiver->start()) return;
        _shareAudioReceiver = std::move(receiver);
        ShareAudioLevel::attach(_shareAudioReceiver.get());
    }
    _shareAudioReceiver->pushPacket(packet);
}

// ---- the call's end ----

QCoro::Task<void> CallScreenShare::teardown() {
    QPointer<CallScreenShare> self(this);
    // Unlike stopScreenShare, this sends the peer nothing and leaves the call's record alone. The
    // wishes, sizes and waiting candidates are cleared and both generations raised before the
    // first suspension, so an offer being prepared in either direction cannot make a leg behind
    // the clean-up.
    ShareAudioLevel::setSendingShareAudio(false);
    _watchTimer.stop();
    _earlyViewIce.clear();
    _peerWantsShare = false;
    _viewerWidth = _viewerHeight = 0;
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
    // Moved into a local, so the member is empty at once and a later call starts with a receiver
    // of its own. Detaching comes before stopping, as in the destructor.
    if (auto receiver = std::move(_shareAudioReceiver)) {
        ShareAudioLevel::detach(receiver.get());
        receiver->stop();
    }
}

}  // namespace tarvex

#include "moc_call_screen_share.cpp"
