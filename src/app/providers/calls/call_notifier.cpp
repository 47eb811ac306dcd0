/*
 * Runs one call at a time as a state machine: a call starts ringing, turns to connecting once
 * accepted, and goes back to idle through cleanup. The user's operations and the peer's signals
 * work on the same CallState record, which is replaced by a changed copy. Signals enter at route,
 * pass the sender and type checks in handleCallSignal and reach a handler; answers leave through
 * send. The coroutines can resume after the call has ended or the notifier is gone, so they hold a
 * QPointer and, where needed, compare _generation, which cleanup raises.
 */
#include "call_notifier.h"
#include "call_path_notice.h"

#include <QDebug>
#include <QPointer>
#include <QRandomGenerator>

#include <algorithm>

#include "binding/ice_route.h"
#include "binding/rtc_peer_connection_native.h"
#include "bridge/api/network.h"
#include "app/models/call_signals.h"
#include "app/detached_task.h"
#include "app/providers/people/identity_notifier.h"
#include "app/providers/people/peer_directory.h"
#include "tarvex/log_area.h"
#include "app/models/qt_text.h"
#include "app/models/console_line.h"

namespace tarvex {

namespace {

QString hexOf(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toHex());
}

// Overwrites key bytes before the buffer is released. The writes go through a volatile pointer
// because the compiler may otherwise drop stores to memory that is not read again.
void wipe(QByteArray& bytes) {
    if (bytes.isEmpty()) return;
    volatile char* p = bytes.data();
    for (qsizetype i = 0; i < bytes.size(); ++i) p[i] = 0;
}

}  // namespace

// The fresh flag is written only when it is true; false leaves the field unset instead of sending
// an explicit false.
QString callSdpPayload(const QString& callId, const QString& sdp, bool fresh) {
    return signal::write(CallSdpSignal{callId, sdp, fresh ? std::optional<bool>(true) : std::nullopt});
}

// Sixteen bytes, each drawn from 0 to 255, become an id of 32 hex characters. Signals carry this
// id so that forThisCall can tell this call from another one with the same peer.
QString generateCallId() {
    QByteArray bytes(16, '\0');
    for (char& b : bytes) b = char(QRandomGenerator::global()->bounded(256));
    return hexOf(bytes);
}

// The key comes from the system generator, not the global one used for call ids. The 32 bytes are
// filled as eight 32-bit words, so the length must stay a multiple of 4 or the last bytes would
// remain zero. The result is 64 hex characters.
QString generateSframeKey() {
    QByteArray bytes(32, '\0');
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(bytes.data()), bytes.size() / 4);
    QString hex = hexOf(bytes);
    wipe(bytes);
    return hex;
}

// Reads two characters at a time. A pair that is not hex becomes a zero byte, and a last single
// character is dropped: "0aZZf" gives the two bytes 0x0a and 0x00.
QByteArray hexToBytes(const QString& hex) {
    QByteArray out;
    out.reserve(hex.size() / 2);
    for (qsizetype i = 0; i + 1 < hex.size(); i += 2) {
        bool ok = false;
        const int value = hex.mid(i, 2).toInt(&ok, 16);
        out.append(char(ok ? value : 0));
    }
    return out;
}

// Fields left unset in the changes keep their present value, so a caller names only what differs.
// startedAt is copied as an optional, which means it can be set or replaced here but not cleared.
CallState CallState::copyWith(const Changes& c) const {
    CallState next = *this;
    if (c.status) next.status = *c.status;
    if (c.isMuted) next.isMuted = *c.isMuted;
    if (c.startedAt) next.startedAt = c.startedAt;
    if (c.isVideoEnabled) next.isVideoEnabled = *c.isVideoEnabled;
    if (c.isFrontCamera) next.isFrontCamera = *c.isFrontCamera;
    if (c.remoteVideoEnabled) next.remoteVideoEnabled = *c.remoteVideoEnabled;
    if (c.isScreenSharing) next.isScreenSharing = *c.isScreenSharing;
    if (c.remoteScreenSharing) next.remoteScreenSharing = *c.remoteScreenSharing;
    if (c.watchingRemoteShare) next.watchingRemoteShare = *c.watchingRemoteShare;
    if (c.isDeafened) next.isDeafened = *c.isDeafened;
    if (c.remoteMuted) next.remoteMuted = *c.remoteMuted;
    if (c.remoteDeafened) next.remoteDeafened = *c.remoteDeafened;
    // An unset label already means "keep", so removing one needs its own flag. The flag wins if a
    // new label is given as well.
    if (c.clearScreenShareLabel) {
        next.screenShareLabel.reset();
    } else if (c.screenShareLabel) {
        next.screenShareLabel = c.screenShareLabel;
    }
    if (c.clearRemoteScreenShareLabel) {
        next.remoteScreenShareLabel.reset();
    } else if (c.remoteScreenShareLabel) {
        next.remoteScreenShareLabel = c.remoteScreenShareLabel;
    }
    if (c.remoteVideoTrackSeq) next.remoteVideoTrackSeq = *c.remoteVideoTrackSeq;
    return next;
}

// Starts from a default record instead of copying the present state, so mute, video and sharing
// flags of an earlier call do not carry over.
CallState CallState::ringing(CallDirection direction, QString peerId, QString callId, bool isVideoCall,
                             QString sframeKey) {
    CallState record;
    record.status = CallStatus::ringing;
    record.direction = direction;
    record.peerId = std::move(peerId);
    record.callId = std::move(callId);
    record.isVideoCall = isVideoCall;
    record.sframeKey = std::move(sframeKey);
    return record;
}

CallNotifier::CallNotifier(IdentityNotifier& identity, PeerDirectory& directory, QObject* parent)
    : StateNotifier(kIdleCall, parent), _identity(identity), _directory(directory) {
    _screenShare = std::make_unique<CallScreenShare>(*this);
    _ringTimer.setSingleShot(true);
    // The action is moved out of its slot before it runs. It may therefore end in cleanup, which
    // empties the slot, or arm the timer anew without destroying the function that is still
    // executing. The ICE repair timer below works the same way.
    connect(&_ringTimer, &QTimer::timeout, this, [this] {
        if (auto action = std::exchange(_onRingTimeout, nullptr)) action();
    });
    _statsTimer.setSingleShot(true);
    connect(&_statsTimer, &QTimer::timeout, this,
            [this] { startDetached(dumpStats(), logs::stats(u"getStats failed: ")); });
    _routeGiveUpTimer.setSingleShot(true);
    connect(&_routeGiveUpTimer, &QTimer::timeout, this, [this] { onRouteNotRepaired(); });
    _iceRepairTimer.setSingleShot(true);
    connect(&_iceRepairTimer, &QTimer::timeout, this, [this] {
        if (auto action = std::exchange(_onIceRepair, nullptr)) action();
    });
}

CallNotifier::~CallNotifier() = default;

QString CallNotifier::localPeerId() const {
    return _identity.state().ownId();
}

void CallNotifier::logBoth(const QString& line) const {
    console(line);
    if (coreLog) coreLog(line);
}

// Callers get no result: a signal that fails to go out is logged and the call's own state moves on
// regardless. The catch is for a throw while the task is being made or started, which would
// otherwise reach the caller in the middle of a state change.
void CallNotifier::send(const QString& peerId, const QString& type, const QString& payload) {
    try {
        startDetached(api::callSendSignal(s(peerId), s(type), s(payload)),
                      logs::call(u"Signal send failed (%1): ").arg(type));
    } catch (const std::exception& e) {
        console(logs::call(u"Signal send failed (%1): %2").arg(type, QString::fromUtf8(e.what())));
    }
}

// With no peer in the state there is no match, so a late signal is dropped once the call has been
// cleared.
bool CallNotifier::fromPeer(const QString& sender, const QString& type) const {
    if (state().peerId && *state().peerId == sender) return true;
    logBoth(logs::call(u"Ignored ") + type + QStringLiteral(" from ") + sender +
            QStringLiteral(": not the call's peer"));
    return false;
}

// Needs both ids present and equal, so a signal without a call id fails too. This stops a late
// "end" of an earlier call from closing a newer call with the same peer.
bool CallNotifier::forThisCall(const std::optional<QString>& callId, const QString& sender,
                               const QString& type) const {
    if (!fromPeer(sender, type)) return false;
    if (callId && state().callId && *callId == *state().callId) return true;
    logBoth(logs::call(u"Ignored ") + type + QStringLiteral(" from ") + sender +
            QStringLiteral(": another call"));
    return false;
}

// Called right after the state turns to connecting. When the delay is over it only warns the user;
// the call is not ended and can still connect.
void CallNotifier::watchMediaUp() {
    const quint64 generation = _generation;
    const QString callId = state().callId.value_or(QString());
    QTimer::singleShot(timings.mediaUpMs, this, [this, generation, callId] {
        // All three must still hold. The generation alone would not do, since it stays the same
        // when a call leaves connecting because its media came up.
        if (_generation != generation || state().status != CallStatus::connecting || state().callId != callId)
            return;
        const QString peerId = state().peerId.value_or(QString());
        logBoth(logs::call(u"No media with %1 after %2 ms").arg(peerId).arg(timings.mediaUpMs));
        toast(QStringLiteral("Couldn't connect audio to ") + _directory.displayNameFor(peerId), true);
    });
}

// There is one timer and one slot, so arming replaces the earlier action. Stopping the timer alone
// leaves that action stored, which is why the places that stop it also clear _onRingTimeout.
void CallNotifier::armRingTimer(std::function<void()> onTimeout) {
    _ringTimer.stop();
    _onRingTimeout = std::move(onTimeout);
    _ringTimer.start(timings.ringTimeoutMs);
}

// Makes the media service on first use and keeps it for later calls. Throws if no factory is set
// or the factory returns nothing; code that must not create a service tests _media directly.
CallMedia& CallNotifier::service() {
    if (_media) return *_media;
    if (!makeMedia) throw std::runtime_error("no media service for calls");
    _media = makeMedia();
    if (!_media) throw std::runtime_error("no media service for calls");
    // The callbacks capture a guarded pointer and do nothing once the notifier is destroyed.
    QPointer<CallNotifier> self(this);
    _media->onConnected = [self](const QString& peerId) {
        if (self) self->onConnected(peerId);
    };
    _media->onConnectionLost = [self](const QString& peerId) {
        if (self) self->onConnectionLost(peerId);
    };
    _media->onPathDropped = [self](const QString& peerId) {
        if (self) self->onPathDropped(peerId);
    };
    _media->onRemoteVideo = [self](const QString& peerId) {
        if (!self) return;
        const CallState& st = self->state();
        self->coreLog(logs::call(u"Remote video track/renderer ready for ") + peerId +
                      QStringLiteral(" (status=") + callStatusName(st.status) +
                      QStringLiteral(", remoteVideoEnabled=") + flag(st.remoteVideoEnabled) +
                      QStringLiteral(")"));
        // Raising the number, for example from 2 to 3, yields a state that differs from the last
        // one even when every other field is the same. An idle notifier is left alone, so a late
        // track does not alter the idle record.
        if (st.status != CallStatus::idle)
            self->setState(st.copyWith({.remoteVideoTrackSeq = st.remoteVideoTrackSeq + 1}));
    };
    _media->onSenderChanged = [self](const QString& reason) {
        if (self) startDetached(self->sendDeviceSwitchReneg(reason), logs::call());
    };
    _media->onHealRequest = [self] {
        if (!self) return;
        const CallState& st = self->state();
        // Without a peer or a key there is nothing to apply again, as in a call whose invite
        // carried no key.
        if (!st.peerId || st.sframeKey.isEmpty()) return;
        console(logs::call(u"SFrame heal — re-applying call key"));
        startDetached(self->applyKey(*st.peerId), logs::call(u"SFrame heal failed: "));
    };
    return *_media;
}

// Decodes the key from the state, hands it to the media service and wipes the decoded bytes. A
// call without a key returns at once and does not create the service.
QCoro::Task<void> CallNotifier::applyKey(QString peerId) {
    if (state().sframeKey.isEmpty()) co_return;
    QByteArray key = hexToBytes(state().sframeKey);
    QPointer<CallNotifier> self(this);
    std::exception_ptr failure;
    try {
        auto setting = service().setSframeKey(peerId, key);
        co_await setting;
    } catch (...) {
        // The failure is held until the wipe has run and then passed on, so the bytes are cleared
        // whether or not setting the key worked.
        failure = std::current_exception();
    }
    wipe(key);
    if (failure) std::rethrow_exception(failure);
}

// A failure to leave the channel is logged and swallowed, so it does not prevent the call. The
// hook may be unset, in which case nothing needs leaving.
QCoro::Task<void> CallNotifier::leaveVoiceChannelIfActive() {
    if (!leaveVoiceChannel) co_return;
    try {
        auto leaving = leaveVoiceChannel();
        co_await leaving;
    } catch (const std::exception& e) {
        coreLog(logs::call(u"Failed to leave voice channel before call: ") + QString::fromUtf8(e.what()));
    }
}

// ---- the user's operations ----

bool CallNotifier::refusedForNoRelay(const QString& peerId) {
    // Returns true when the call must not go on, and has then already told the user. That is only
    // the case when relaying is forced and no TURN server is named; either condition alone lets
    // the call proceed.
    if (!alwaysRelayCalls() || turnServerNamed()) return false;
    coreLog(logs::call(u"No call with %1: every call is relayed and no TURN server is named").arg(peerId));
    toast(relayWithoutTurnServerCallText(), true);
    return true;
}

QCoro::Task<void> CallNotifier::startCall(QString peerId, bool withVideo) {
    if (state().status != CallStatus::idle || peerId.isEmpty()) co_return;
    if (refusedForNoRelay(peerId)) co_return;
    QPointer<CallNotifier> self(this);
    auto leaving = leaveVoiceChannelIfActive();
    co_await leaving;
    // The state is tested a second time because an invite may have arrived, or another call begun,
    // while the voice channel was being left.
    if (!self || state().status != CallStatus::idle) co_return;
    const QString callId = generateCallId();
    QString key = generateSframeKey();
    coreLog(logs::call(u"Starting ") + (withVideo ? QStringLiteral("video") : QStringLiteral("voice")) +
            QStringLiteral(" call to ") + peerId + QStringLiteral(" call=") + callId);
    // The ringing state is set before the invite goes out, so that the peer's answer finds a call
    // whose peer and id it can be matched against.
    setState(CallState::ringing(CallDirection::outgoing, peerId, callId, withVideo, key));
    sounds.startRingback();
    CallInviteSignal invite{callId, withVideo, key};
    send(peerId, QStringLiteral("invite"), signal::write(invite));
    invite.sframeKey.fill(QChar(u'0'));
    key.fill(QChar(u'0'));
    // The action tests status, direction and id again, since the call may have been accepted or
    // replaced by then. It sends "end" before cleanup, which clears the peer from the state.
    armRingTimer([this, callId] {
        const CallState& st = state();
        if (st.status != CallStatus::ringing || st.direction != CallDirection::outgoing ||
            st.callId != callId)
            return;
        coreLog(logs::call(u"Ring timeout — no response from ") + st.peerId.value_or(QString()) +
                QStringLiteral(" (call=") + callId + QStringLiteral(")"));
        send(*st.peerId, QStringLiteral("end"), callId);
        startDetached(cleanup(), logs::call(u"Clean-up failed: "));
    });
}

QCoro::Task<void> CallNotifier::acceptCall() {
    if (!state().isIncomingRing()) co_return;
    // The dereference relies on an incoming ring having both a peer and a call id;
    // CallState::ringing fills in both.
    const QString peerId = *state().peerId;
    if (refusedForNoRelay(peerId)) co_return;  // it rings on: the setting may change meanwhile
    const QString callId = *state().callId;
    _ringTimer.stop();
    _onRingTimeout = nullptr;
    // The status changes before the first wait, so a second accept finds no incoming ring and
    // returns. With the ring timer stopped above, the automatic reject cannot fire while the voice
    // channel is being left.
    setState(state().copyWith({.status = CallStatus::connecting}));
    watchMediaUp();
    QPointer<CallNotifier> self(this);
    auto leaving = leaveVoiceChannelIfActive();
    co_await leaving;
    if (!self || state().status != CallStatus::connecting || state().callId != callId) co_return;
    send(peerId, QStringLiteral("accept"), signal::write(CallAcceptSignal{callId, state().sframeKey}));
}

QCoro::Task<void> CallNotifier::rejectCall() {
    if (!state().isIncomingRing()) co_return;
    // The signal must go out before cleanup, which replaces the state holding the peer and call
    // id.
    send(*state().peerId, QStringLiteral("reject"), *state().callId);
    auto cleaning = cleanup();
    co_await cleaning;
}

QCoro::Task<void> CallNotifier::endCall() {
    if (state().status == CallStatus::idle) co_return;
    if (state().peerId && state().callId) send(*state().peerId, QStringLiteral("end"), *state().callId);
    auto ending = endMediaAndCleanup();
    co_await ending;
}

// Media stops first, then the call state is cleared. A media failure is only logged, because the
// state must return to idle in any case. If no service was made, as when a call ends while still
// ringing, none is created just to be stopped.
QCoro::Task<void> CallNotifier::endMediaAndCleanup() {
    QPointer<CallNotifier> self(this);
    if (_media) {
        try {
            auto ending = _media->endCall();
            co_await ending;
        } catch (const std::exception& e) {
            console(logs::call(u"Media end failed: ") + QString::fromUtf8(e.what()));
        }
        if (!self) co_return;
    }
    auto cleaning = cleanup();
    co_await cleaning;
}

QCoro::Task<void> CallNotifier::handlePeerDisconnected(QString peerId) {
    const CallState& st = state();
    if (st.status == CallStatus::idle || st.peerId != peerId) co_return;
    console(logs::call(u"Peer ") + peerId + QStringLiteral(" disconnected, ending call"));
    // This has to come before the clean-up, since it reads the ringing state to decide whether a
    // call was missed.
    reportIfMissed();
    auto ending = endMediaAndCleanup();
    co_await ending;
}

// The common end of every call: stops the timers, clears the per-call fields and finally sets the
// idle state. It does not end the media connection; endMediaAndCleanup does that beforehand.
QCoro::Task<void> CallNotifier::cleanup() {
    _ringTimer.stop();
    _onRingTimeout = nullptr;
    sounds.stopRingback();
    // Tested while the old status is still there. The sound is for calls that were active, not for
    // ones that only rang or were connecting.
    if (state().status == CallStatus::active) sounds.play(CallSounds::Effect::leaveVoice);
    _statsTimer.stop();
    _iceRepairTimer.stop();
    _onIceRepair = nullptr;
    // Waiting coroutines and delayed checks that kept the old number give up when they next
    // compare it. It is raised before the wait below, so those that resume during the screen share
    // teardown already see the change.
    ++_generation;
    _routeGiveUpTimer.stop();
    _routeRepairs = 0;
    _iceRepairSettled = false;
    _renegInFlight = false;
    _queuedRenegFrom.reset();
    _queuedRenegPayload.reset();
    _renegRetryCount = 0;
    _remoteVolume = 1.0;
    _speaking.set(false, false);
    _focused.set(kNoFocusedSource);
    QPointer<CallNotifier> self(this);
    auto sharing = _screenShare->teardown();
    co_await sharing;
    if (!self) co_return;
    // Idle is set last. Until the teardown is over, startCall refuses and a new invite is answered
    // with "busy", so no new call overlaps the old one's teardown.
    setState(kIdleCall);
}

// ---- the signal switch ----

void CallNotifier::route(const wire::NetworkEvent& event) {
    // Each event becomes a detached task, so this function returns without waiting for the
    // handling to finish.
    if (const auto* e = event.as<wire::NetworkEvent_CallSignal>()) {
        startDetached(handleCallSignal(_directory.identityOf(q(e->peerId)), q(e->signalType), q(e->payload)),
                      logs::call());
    } else if (const auto* e = event.as<wire::NetworkEvent_PeerDisconnected>()) {
        startDetached(handlePeerDisconnected(q(e->peerId)), logs::call());
    }
}

QCoro::Task<void> CallNotifier::handleCallSignal(QString sender, QString type, QString payload) {
    QPointer<CallNotifier> self(this);
    const auto signalError = [&](const QString& error) {
        console(logs::call(u"Signal error (") + type + QStringLiteral(" from ") + sender +
                QStringLiteral("): ") + error);
    };
    // "reject" and "busy" are started and not waited for.
    if (type == QLatin1String("reject") || type == QLatin1String("busy")) {
        if (!fromPeer(sender, type)) co_return;
        startDetached(
            type == QLatin1String("reject") ? handleReject(sender, payload) : handleBusy(sender, payload),
            logs::call(u"Signal error (%1 from %2): ").arg(type, sender));
        co_return;
    }
    if (type.startsWith(QLatin1String("screen_"))) {
        if (!fromPeer(sender, type)) co_return;
        try {
            auto handling = _screenShare->handleSignal(sender, type, payload);
            co_await handling;
        } catch (const std::exception& e) {
            if (self) signalError(QString::fromUtf8(e.what()));
        }
        co_return;
    }
    // An unknown type is dropped without a log line, before the sender is looked at. A new signal
    // needs an entry here as well as a branch below.
    static const QStringList kKnown = {
        QStringLiteral("invite"),        QStringLiteral("accept"),      QStringLiteral("end"),
        QStringLiteral("sdp_offer"),     QStringLiteral("sdp_answer"),  QStringLiteral("ice"),
        QStringLiteral("video_state"),   QStringLiteral("audio_state"), QStringLiteral("recording_start"),
        QStringLiteral("recording_stop")};
    if (!kKnown.contains(type)) co_return;
    // An invite is let through from anyone, because an idle notifier has no peer to compare with;
    // handleInvite decides by status. Other types must come from the call's peer.
    if (type != QLatin1String("invite") && !fromPeer(sender, type)) co_return;
    try {
        if (type == QLatin1String("invite")) {
            handleInvite(sender, payload);
        } else if (type == QLatin1String("accept")) {
            auto handling = handleAccept(sender, payload);
            co_await handling;
        } else if (type == QLatin1String("end")) {
            auto handling = handleEnd(sender, payload);
            co_await handling;
        } else if (type == QLatin1String("sdp_offer")) {
            auto handling = handleSdpOffer(sender, payload);
            co_await handling;
        } else if (type == QLatin1String("sdp_answer")) {
            auto handling = handleSdpAnswer(payload);
            co_await handling;
        } else if (type == QLatin1String("ice")) {
            auto handling = handleIce(payload);
            co_await handling;
        } else if (type == QLatin1String("audio_state")) {
            handleAudioState(payload);
        } else if (type == QLatin1String("video_state")) {
            handleVideoState(payload);
        } else if (type == QLatin1String("recording_start") || type == QLatin1String("recording_stop")) {
            if (onRemoteRecording) onRemoteRecording(sender, type == QLatin1String("recording_start"));
        }
    } catch (const std::exception& e) {
        // A handler that throws, for instance on an unreadable payload, ends here with a log line,
        // and the call goes on.
        if (self) signalError(QString::fromUtf8(e.what()));
    }
}

// Counts a call as missed only while it is an incoming ring that was not accepted, so an "end" in
// a running call reports nothing. Call it before cleanup.
void CallNotifier::reportIfMissed() {
    if (state().isIncomingRing() && state().peerId) emit missedCall(*state().peerId, state().isVideoCall);
}

void CallNotifier::handleInvite(const QString& sender, const QString& payload) {
    // A payload that is not an object is the bare call id of a voice call without a key.
    const CallInviteSignal invite =
        payload.startsWith(u'{') ? signal::read<CallInviteSignal>(payload) : CallInviteSignal{payload};
    const QString& callId = invite.callId;
    const bool video = invite.video;
    const QString& key = invite.sframeKey;
    const CallState& st = state();
    if (st.status == CallStatus::ringing && st.direction == CallDirection::outgoing && st.peerId == sender) {
        // When both sides call each other at once, comparing ids leaves one call. With ids "a1"
        // and "b2", a1 finds "a1" >= "b2" false and takes over b2's invite with its call id and
        // key, while b2 finds "b2" >= "a1" true and keeps ringing out. Both ends must compare the
        // same way, or both calls would be dropped or kept.
        if (localPeerId() >= sender) {
            console(logs::call(u"Glare: we are impolite, ignoring theirs"));
            return;
        }
        console(logs::call(u"Glare: we are polite, accepting theirs"));
        _ringTimer.stop();
        _onRingTimeout = nullptr;
        sounds.stopRingback();
        setState(CallState::ringing(CallDirection::incoming, sender, callId, video, key));
        return;
    }
    if (st.status != CallStatus::idle) {
        console(logs::call(u"Busy, rejecting invite from ") + sender);
        // Sends back the id from the invite, not the one of the running call, because the caller's
        // handleBusy matches it against its own call.
        send(sender, QStringLiteral("busy"), callId);
        return;
    }
    setState(CallState::ringing(CallDirection::incoming, sender, callId, video, key));
    armRingTimer([this, callId] {
        if (!state().isIncomingRing() || state().callId != callId) return;
        console(logs::call(u"Incoming ring timeout, auto-rejecting"));
        // Reported before rejectCall, whose cleanup ends the incoming ring that the report depends
        // on.
        reportIfMissed();
        startDetached(rejectCall(), logs::call(u"Auto-reject failed: "));
    });
}

QCoro::Task<void> CallNotifier::handleAccept(QString sender, QString payload) {
    // A payload that is not the accept record is taken whole as the call id.
    QString callId = payload;
    try {
        callId = signal::read<CallAcceptSignal>(payload).callId;
    } catch (const signal::BadSignal&) {
    }
    const CallState& st = state();
    if (!forThisCall(callId, sender, QStringLiteral("accept"))) co_return;
    // Only an outgoing ring can be accepted. A repeated accept finds the call connecting and stops
    // here, so no second offer is made.
    if (st.status != CallStatus::ringing || st.direction != CallDirection::outgoing) co_return;
    _ringTimer.stop();
    _onRingTimeout = nullptr;
    sounds.stopRingback();
    setState(st.copyWith({.status = CallStatus::connecting}));
    watchMediaUp();

    // The caller's media start: the offer goes to the peer who accepted.
    QPointer<CallNotifier> self(this);
    const quint64 generation = _generation;
    CallMedia& media = service();
    auto preparing = media.prepare();
    co_await preparing;
    if (!self || _generation != generation) co_return;
    // Set before the offer is created. A call without a key must not require encryption, since
    // applyKey would then have nothing to set and no frame would pass.
    media.setFrameEncryptionRequired(!state().sframeKey.isEmpty());
    auto creating = media.createOffer(sender, callId);
    const QString offer = co_await creating;
    // Checked after each wait: if the call ended meanwhile, an offer must not be sent for it.
    if (!self || _generation != generation) co_return;
    // The offer goes out first: the frame key's derivation (a good part of a hundred
    // milliseconds) runs while the peer answers. Until the key is in place the connection, which
    // requires frame encryption, sends and plays no frame.
    send(sender, QStringLiteral("sdp_offer"), callSdpPayload(callId, offer));
    auto keying = applyKey(sender);
    co_await keying;
}

QCoro::Task<void> CallNotifier::handleReject(QString sender, QString payload) {
    if (!forThisCall(payload, sender, QStringLiteral("reject"))) co_return;
    console(logs::call(u"Call rejected by ") + sender);
    auto cleaning = cleanup();
    co_await cleaning;
}

QCoro::Task<void> CallNotifier::handleEnd(QString sender, QString payload) {
    if (!forThisCall(payload, sender, QStringLiteral("end"))) co_return;
    console(logs::call(u"Call ended by ") + sender);
    // An "end" that arrives while the phone still rings means the caller gave up, which counts as
    // a missed call.
    reportIfMissed();
    auto ending = endMediaAndCleanup();
    co_await ending;
}

QCoro::Task<void> CallNotifier::handleBusy(QString sender, QString payload) {
    if (!forThisCall(payload, sender, QStringLiteral("busy"))) co_return;
    console(logs::call(u"Peer ") + sender + QStringLiteral(" is busy"));
    QPointer<CallNotifier> self(this);
    auto cleaning = cleanup();
    co_await cleaning;
    if (!self) co_return;
    const QString name = _directory.displayNameFor(sender);
    // The toast is shown from the event loop, after this coroutine has finished its clean-up. Its
    // errors are caught inside because Qt does not support exceptions leaving code called by the
    // event loop.
    QTimer::singleShot(0, this, [this, name] {
        try {
            toast(name + QStringLiteral(" is in a call, try again later"), false);
        } catch (const std::exception& e) {
            console(logs::call(u"busy toast failed: ") + QString::fromUtf8(e.what()));
        }
    });
}

// ---- controls ----

void CallNotifier::applyTxGate() {
    const CallState& st = state();
    // Mute and deafen close the gate in either mode; the held key counts only in push-to-talk
    // mode. Unmuted with the key up, the gate is closed, and pressing the key opens it. When
    // muted, it stays closed even with the key down.
    const bool gated = st.isMuted || st.isDeafened || (_pttMode && !_pttHeld);
    if (_pttMode && st.status == CallStatus::active) {
        coreLog(logs::hotkey(u"DM tx gate: gated=") + flag(gated) + QStringLiteral(" (muted=") +
                flag(st.isMuted) + QStringLiteral(" deafened=") + flag(st.isDeafened) +
                QStringLiteral(" held=") + flag(_pttHeld) + QStringLiteral(")"));
    }
    if (_media) _media->setMuted(gated);
}

// Reports the mute and deafen the user chose, not the gate, so pressing and releasing the
// push-to-talk key does not show at the peer as muting.
void CallNotifier::sendAudioState() {
    const CallState& st = state();
    if (!st.peerId || !st.callId) return;
    send(*st.peerId, QStringLiteral("audio_state"),
         signal::write(CallAudioStateSignal{*st.callId, st.isMuted, st.isDeafened}));
}

void CallNotifier::toggleMute() {
    if (state().status != CallStatus::active) return;
    setState(state().copyWith({.isMuted = !state().isMuted}));
    // While deafened, the choice is also remembered for later. Unmuting then sets
    // _mutedBeforeDeafen to false, so the microphone stays gated for now but opens when the user
    // undeafens.
    if (state().isDeafened) _mutedBeforeDeafen = state().isMuted;
    sounds.play(CallSounds::Effect::toggle);
    applyTxGate();
    sendAudioState();
}

void CallNotifier::toggleDeafen() {
    if (state().status != CallStatus::active) return;
    sounds.play(CallSounds::Effect::toggle);
    const bool deafen = !state().isDeafened;
    // Deafening plays the peer at 0.0 but leaves _remoteVolume untouched, so undeafening restores
    // the chosen level.
    if (_media) startDetached(_media->setRemoteAudioVolume(deafen ? 0.0 : _remoteVolume), logs::call());
    // Deafening mutes; undeafening gives back the mute the user had chosen.
    if (deafen) _mutedBeforeDeafen = state().isMuted;
    // The value must be remembered before this line overwrites isMuted. Starting unmuted,
    // deafening gives true and undeafening gives false; starting muted, it is true both times.
    setState(state().copyWith({.isMuted = deafen || _mutedBeforeDeafen, .isDeafened = deafen}));
    applyTxGate();
    sendAudioState();
}

// The volume is stored even when it cannot be applied yet. Set to 0.5 while deafened, it takes
// effect when toggleDeafen lifts the deafening. Cleanup puts it back to 1.0.
QCoro::Task<void> CallNotifier::setRemoteVolume(double volume) {
    _remoteVolume = volume;
    if (state().isDeafened || !_media) co_return;
    auto applying = _media->setRemoteAudioVolume(volume);
    co_await applying;
}

void CallNotifier::setPttTransmit(bool held) {
    // Repeated reports of the same key state end here, without another log line or gate update.
    // The key state is recorded outside an active call too.
    if (held == _pttHeld) return;
    _pttHeld = held;
    if (state().status != CallStatus::active) return;
    coreLog(logs::hotkey(u"DM PTT transmit=") + flag(held) + QStringLiteral(" (mode=") + flag(_pttMode) +
            QStringLiteral(" muted=") + flag(state().isMuted) + QStringLiteral(")"));
    applyTxGate();
}

void CallNotifier::setVoiceInputMode(bool pushToTalk) {
    if (pushToTalk == _pttMode) return;
    _pttMode = pushToTalk;
    // The key counts as released after a mode change, so switching to push-to-talk starts with the
    // gate closed until the next press.
    _pttHeld = false;
    if (state().status == CallStatus::active) applyTxGate();
}

QCoro::Task<void> CallNotifier::switchCamera() {
    if (state().status != CallStatus::active || !state().isVideoEnabled) co_return;
    QPointer<CallNotifier> self(this);
    const quint64 generation = _generation;
    CallMedia& media = service();
    auto switching = media.switchCamera();
    const bool senderChanged = co_await switching;
    if (!self || _generation != generation) co_return;
    setState(state().copyWith({.isFrontCamera = media.isFrontCamera()}));
    // The peer needs a new offer only if the switch changed the sender; otherwise the existing
    // negotiation still holds.
    if (senderChanged) co_await sendDeviceSwitchReneg(QStringLiteral("camera"));
}

QCoro::Task<void> CallNotifier::toggleVideo() {
    if (state().status != CallStatus::active) co_return;
    QPointer<CallNotifier> self(this);
    const quint64 generation = _generation;
    // Kept from before the wait, because the media service may refuse the change. Comparing it
    // with the result tells a real switch from a camera that stayed off.
    const bool before = state().isVideoEnabled;
    CallMedia& media = service();
    auto toggling = media.toggleVideo();
    const bool enabled = co_await toggling;
    if (!self || _generation != generation) co_return;
    setState(state().copyWith({.isVideoEnabled = enabled, .isFrontCamera = media.isFrontCamera()}));
    if (enabled != before) sounds.play(CallSounds::Effect::toggle);
    if (!before && !enabled) {
        // The camera asked for stayed off: the user is told why.
        auto listing = cameraListed();
        const bool listed = co_await listing;
        if (!self) co_return;
        toast(cameraStartFailure(listed), true);
    }
    const CallState& st = state();
    if (!st.peerId || !st.callId) co_return;
    if (enabled == before) {
        coreLog(logs::call(u"toggleVideo: no-op (enabled=") + flag(enabled) + QStringLiteral(")"));
        co_return;
    }
    // Copied out because the state, to which st refers, can be replaced during the waits below.
    const QString peerId = *st.peerId;
    const QString callId = *st.callId;
    send(peerId, QStringLiteral("video_state"), signal::write(CallVideoStateSignal{callId, enabled}));
    // The peer has already been told the new video state at this point; only the offer is skipped.
    // The flag is set before the wait that follows, so a second toggle during it does not create a
    // competing offer.
    if (_renegInFlight) {
        coreLog(logs::call(u"toggleVideo: renegotiation already in progress, skipping offer"));
        co_return;
    }
    _renegInFlight = true;
    try {
        auto offering = media.createRenegotiationOffer();
        const std::optional<QString> offer = co_await offering;
        if (!self) co_return;
        if (offer && _generation == generation) {
            send(peerId, QStringLiteral("sdp_offer"), callSdpPayload(callId, *offer));
            coreLog(logs::call(u"toggleVideo: sent renegotiation offer (enabled=") + flag(enabled) +
                    QStringLiteral(")"));
        }
    } catch (const std::exception& e) {
        if (!self) co_return;
        coreLog(logs::call(u"toggleVideo: renegotiation failed: ") + QString::fromUtf8(e.what()));
    }
    // Cleared only for the same call. After a clean-up the flag was already reset and may now
    // belong to a newer call's renegotiation.
    if (_generation == generation) _renegInFlight = false;
}

void CallNotifier::handleAudioState(const QString& payload) {
    const CallAudioStateSignal audio = signal::read<CallAudioStateSignal>(payload);
    // A signal without a call id is accepted, since the sender has already been matched; one that
    // names another call is ignored. The video state, by contrast, must carry the matching id.
    if (audio.callId && audio.callId != state().callId) return;
    if (state().status == CallStatus::idle) return;
    setState(state().copyWith({.remoteMuted = audio.muted, .remoteDeafened = audio.deafened}));
}

void CallNotifier::handleVideoState(const QString& payload) {
    const auto [callId, enabled] = signal::read<CallVideoStateSignal>(payload);
    if (callId != state().callId) {
        coreLog(logs::call(u"video_state DROPPED: callId mismatch (ours=") +
                state().callId.value_or(QString()) + QStringLiteral(" theirs=") + callId +
                QStringLiteral(")"));
        return;
    }
    coreLog(logs::call(u"Remote video state applied: enabled=") + flag(enabled) +
            QStringLiteral(" (status=") + callStatusName(state().status) + QStringLiteral(")"));
    setState(state().copyWith({.remoteVideoEnabled = enabled}));
    if (!enabled) return;
    const quint64 generation = _generation;
    // The track may become ready later than this signal, so the sequence number is raised again at
    // each delay. Each check reads the state afresh and does nothing if the call ended or the peer
    // turned video off meanwhile.
    for (int delay : timings.remoteVideoChecksMs) {
        QTimer::singleShot(delay, this, [this, generation] {
            const CallState& st = state();
            if (_generation != generation || !st.remoteVideoEnabled || st.status == CallStatus::idle) return;
            setState(st.copyWith({.remoteVideoTrackSeq = st.remoteVideoTrackSeq + 1}));
        });
    }
}

}  // namespace tarvex

#include "moc_call_notifier.cpp"
