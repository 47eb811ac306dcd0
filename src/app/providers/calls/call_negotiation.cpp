// The call's negotiation with its peer (offers, answers, candidates, renegotiation) and what its
// media session reports (connected, lost, statistics, route repair); the rest of the call is in
// call_notifier.cpp.

#include <QDebug>
#include <QPointer>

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
#include "app/media/transport/route_repair.h"
#include "call_notifier.h"
#include "call_path_notice.h"

namespace tarvex {

// ---- negotiation ----

QCoro::Task<void> CallNotifier::handleSdpOffer(QString sender, QString payload) {
    // Queued and retried offers come back through this method with their original payload, so
    // every check below runs again against the call as it stands then.
    const auto [callId, sdp, fresh] = signal::read<CallSdpSignal>(payload);
    if (!forThisCall(callId, sender, QStringLiteral("sdp_offer"))) co_return;
    // Any co_await below can outlast this object or the call. After each one `self` is tested
    // first, because reading `_generation` needs a living object, and a changed generation means
    // the result belongs to a call that has been left.
    QPointer<CallNotifier> self(this);
    const quint64 generation = _generation;
    CallMedia& media = service();
    // The first offer of a call: devices are prepared, then the encryption requirement is set,
    // then the answer is made. The requirement must come before handleOffer, as it applies to the
    // connection built there.
    if (!media.hasConnection()) {
        auto preparing = media.prepare();
        co_await preparing;
        if (!self || _generation != generation) co_return;
        media.setFrameEncryptionRequired(!state().sframeKey.isEmpty());
        auto handling = media.handleOffer(sender, callId, sdp);
        const QString answer = co_await handling;
        if (!self || _generation != generation) co_return;
        // As with the offer: the answer goes out before the frame key is derived and applied.
        send(sender, QStringLiteral("sdp_answer"), callSdpPayload(callId, answer));
        auto keying = applyKey(sender);
        co_await keying;
        co_return;
    }
    // One exchange runs at a time. The raw payload is kept rather than the parsed parts, so the
    // later run can repeat the call check.
    if (_renegInFlight) {
        coreLog(logs::call(u"Renegotiation in progress — queueing offer"));
        queueRenegOffer(sender, payload);
        co_return;
    }
    // `_renegInFlight` alone does not reveal a crossing: sendDeviceSwitchReneg clears it once its
    // offer is sent, while the answer is still outstanding. localOfferOpen covers that gap.
    if (fresh.value_or(false) || media.localOfferOpen()) {
        auto crossing = answerCrossedOffer(sender, callId, sdp, fresh.value_or(false));
        co_await crossing;
        co_return;
    }
    // There is no co_await between the test of this flag and setting it, so no other coroutine on
    // the UI thread can start an exchange in between.
    _renegInFlight = true;
    // Stays false both when the media session gives no answer and when it throws, so both cases
    // reach the retry below.
    bool ok = false;
    try {
        auto handling = media.handleRenegotiationOffer(sdp);
        const std::optional<QString> answer = co_await handling;
        // A stale run returns without touching the flag or the retry counter, which may by now
        // serve another call.
        if (!self || _generation != generation) co_return;
        if (answer) {
            send(sender, QStringLiteral("sdp_answer"), callSdpPayload(callId, *answer));
            ok = true;
        }
    } catch (const std::exception& e) {
        if (!self || _generation != generation) co_return;
        coreLog(logs::call(u"Renegotiation answer failed: ") + QString::fromUtf8(e.what()));
    }
    // Must be cleared before draining, since drainQueuedRenegOffer returns at once while it is
    // set.
    _renegInFlight = false;
    if (ok) {
        _renegRetryCount = 0;
        drainQueuedRenegOffer();
        co_return;
    }
    // The counter goes back to zero after a successful answer, so the limit applies to failures in
    // a row. At the limit the offer is dropped.
    if (_renegRetryCount >= kMaxRenegRetries) co_return;
    ++_renegRetryCount;
    coreLog(logs::call(u"Scheduling renegotiation offer retry (attempt %1)").arg(_renegRetryCount));
    // The timer may fire in a different situation, so it checks the generation, the connection and
    // the peer again. The retry enters at the top and can therefore also be queued or treated as a
    // crossing.
    QTimer::singleShot(timings.renegRetryMs, this, [this, sender, payload, generation] {
        if (_generation != generation || !_media || !_media->hasConnection() || state().peerId != sender)
            return;
        startDetached(handleSdpOffer(sender, payload), logs::call(u"Signal error (sdp_offer): "));
    });
}

// Two offers crossed, or the peer resolved a crossing with an offer on a new connection. webrtcbin
// cannot roll an offer back: the side with the smaller peer id keeps its offer and ignores the
// other's; the other yields by offering on a new connection ("fresh"), which is answered on a new
// connection, so both leave their stuck offers behind with what each sends carried over.
QCoro::Task<void> CallNotifier::answerCrossedOffer(QString sender, QString callId, QString sdp, bool fresh) {
    QPointer<CallNotifier> self(this);
    const quint64 generation = _generation;
    CallMedia& media = service();
    // Both sides make the same comparison with the roles swapped, so one of two different ids
    // yields. With local "a1" and sender "b2" this side returns here and keeps its offer; on the
    // other side "b2" < "a1" is false, so it goes on to offer anew. `_renegInFlight` is not set on
    // this path, so that new offer is handled rather than queued.
    if (!fresh && localPeerId() < sender) {
        coreLog(logs::call(u"Reneg glare with %1: both offered — %1 offers anew").arg(sender));
        co_return;
    }
    if (!fresh) coreLog(logs::call(u"Reneg glare with %1: both offered — offering anew").arg(sender));
    // Held across the connection change and the keying, so that offers arriving meanwhile are
    // queued.
    _renegInFlight = true;
    try {
        if (fresh) {
            auto answering = media.answerOnFreshConnection(callId, sdp);
            const QString answer = co_await answering;
            if (!self || _generation != generation) co_return;
            send(sender, QStringLiteral("sdp_answer"), callSdpPayload(callId, answer));
            coreLog(logs::call(u"Answered %1's offer on a new connection").arg(sender));
        } else {
            auto offering = media.offerOnFreshConnection(callId);
            const QString offer = co_await offering;
            if (!self || _generation != generation) co_return;
            // The last argument marks the offer as fresh. The peer then skips the id comparison
            // and answers it, which ends the crossing instead of starting another.
            send(sender, QStringLiteral("sdp_offer"), callSdpPayload(callId, offer, true));
        }
        // Runs for both branches, as the key has to be applied again after the connection was
        // replaced. If it throws, the offer or answer has already gone out.
        auto keying = applyKey(sender);
        co_await keying;
    } catch (const std::exception& e) {
        if (!self || _generation != generation) co_return;
        coreLog(logs::call(u"New connection after crossed offers failed: ") + QString::fromUtf8(e.what()));
    }
    // Reached after success and after a caught failure alike, so a failed attempt does not leave
    // the flag set and block later exchanges.
    if (!self || _generation != generation) co_return;
    _renegInFlight = false;
    drainQueuedRenegOffer();
}

// Holds a single offer: a newer one overwrites the older. Each call also starts its own timer, so
// after two calls the first timer to find no exchange running takes the latest offer, and the
// other finds the slot empty.
void CallNotifier::queueRenegOffer(const QString& sender, const QString& payload) {
    _queuedRenegFrom = sender;
    _queuedRenegPayload = payload;
    const quint64 generation = _generation;
    QTimer::singleShot(timings.renegDrainMs, this, [this, generation] {
        if (_generation == generation) drainQueuedRenegOffer();
    });
}

// Called by the queue timer and at the end of an exchange, whichever comes first. It does nothing
// when the slot is empty or an exchange still runs; in the second case the offer stays queued.
void CallNotifier::drainQueuedRenegOffer() {
    if (!_queuedRenegPayload || _renegInFlight) return;
    const QString sender = _queuedRenegFrom.value_or(QString());
    const QString payload = *_queuedRenegPayload;
    // The slot is emptied before the handler starts, because the handler may queue the same
    // payload again and a later reset would erase it.
    _queuedRenegFrom.reset();
    _queuedRenegPayload.reset();
    // The slot is already empty here, so an offer whose connection or peer has gone is discarded
    // rather than kept for another try.
    if (!_media || !_media->hasConnection() || state().peerId != sender) return;
    coreLog(logs::call(u"Processing queued renegotiation offer"));
    startDetached(handleSdpOffer(sender, payload), logs::call(u"Signal error (sdp_offer): "));
}

QCoro::Task<void> CallNotifier::handleSdpAnswer(QString payload) {
    const CallSdpSignal answer = signal::read<CallSdpSignal>(payload);
    const QString sdp = answer.sdp;
    // A late answer from an earlier call must not reach the current connection.
    if (answer.callId != state().callId) co_return;
    QPointer<CallNotifier> self(this);
    auto handling = service().handleAnswer(sdp);
    co_await handling;
    // With the local offer answered, a queued offer can be handled as an ordinary one. The drain
    // checks the connection and the peer itself, so `self` is the only test needed here.
    if (self) drainQueuedRenegOffer();
}

QCoro::Task<void> CallNotifier::handleIce(QString payload) {
    const CallIceSignal ice = signal::read<CallIceSignal>(payload);
    if (ice.callId != state().callId) co_return;
    // A missing line index stays missing: turning it into 0 would point at the first media
    // section, which is a valid index.
    const std::optional<int> line =
        ice.sdpMLineIndex ? std::optional<int>(int(*ice.sdpMLineIndex)) : std::nullopt;
    auto adding = service().handleIceCandidate(ice.callId, ice.candidate, ice.sdpMid, line,
                                               ice.usernameFragment.value_or(QString()));
    co_await adding;
}

// ---- media reports ----

void CallNotifier::onConnected(const QString& peerId) {
    console(logs::call(u"Voice connected with ") + peerId);
    // A running timer means onPathDropped was waiting for this connection. Stopping it calls off
    // the end of the call.
    if (_routeGiveUpTimer.isActive()) {
        _routeGiveUpTimer.stop();
        coreLog(logs::iceRepair(u"route to %1 repaired on a new connection").arg(peerId));
    }
    _routeRepairs = 0;
    // Everything below happens once, on the change from connecting to active. A connection that
    // replaces another during the call stops here, so the start time, the sound and the camera
    // logic are not repeated.
    if (state().status != CallStatus::connecting) return;
    setState(state().copyWith({.status = CallStatus::active, .startedAt = QDateTime::currentDateTime()}));
    sounds.play(CallSounds::Effect::joinVoice);
    applyTxGate();
    _statsTimer.start(timings.statsDelayMs);
    scheduleIceRepair(peerId);
    _media->checkNoiseSuppressionSoon();
    QPointer<CallNotifier> self(this);
    // The callback is stored in the media session and so holds a QPointer instead of `this`: a
    // report after this object is gone does nothing. It is set before the poll starts so that the
    // first report is not lost.
    _media->onSpeaking = [self](bool local, bool remote) {
        if (self && self->state().status != CallStatus::idle) self->_speaking.set(local, remote);
    };
    _media->startSpeakingPoll();
    if (!state().isVideoCall) return;
    // The id comparison gives the two sides opposite choices, so their cameras do not start
    // together when the delays differ. With local "a1" and peer "b2" this side takes the fast
    // delay and the peer the slow one.
    const int delay = localPeerId() < peerId ? timings.videoAutoFastMs : timings.videoAutoSlowMs;
    coreLog(logs::call(u"Video call connected — scheduling auto-toggle in %1ms").arg(delay));
    const quint64 generation = _generation;
    QTimer::singleShot(delay, this, [this, generation] {
        // The state is read again when the timer fires. toggleVideo flips the camera, so if the
        // user has turned it on in the meantime, calling it would turn it off.
        const CallState& st = state();
        if (_generation == generation && st.status == CallStatus::active && st.isVideoCall &&
            !st.isVideoEnabled) {
            coreLog(logs::call(u"Auto-enabling camera for video call"));
            startDetached(toggleVideo(), logs::call(u"Auto camera failed: "));
            return;
        }
        coreLog(logs::call(u"Auto-toggle skipped: status=") + callStatusName(st.status) +
                QStringLiteral(" isVideoCall=") + flag(st.isVideoCall) + QStringLiteral(" isVideoEnabled=") +
                flag(st.isVideoEnabled));
    });
}

void CallNotifier::onConnectionLost(const QString& peerId) {
    console(logs::call(u"Voice disconnected from ") + peerId);
    // Once the call is no longer live there is nothing to end, and the peer gets no second end
    // signal.
    if (!state().isLive()) return;
    if (state().status == CallStatus::connecting) {
        // It never carried media: its connection found no path to the peer.
        const bool relayOnly = alwaysRelayCalls(), named = turnServerNamed();
        coreLog(logs::call(u"The call with %1 found no network path (relay only: %2, TURN server named: %3)")
                    .arg(peerId, relayOnly ? QStringLiteral("yes") : QStringLiteral("no"),
                         named ? QStringLiteral("yes") : QStringLiteral("no")));
        // The toast names the likely cause from the two settings read above. A call that was
        // already active ends without it.
        toast(noCallPathText(_directory.displayNameFor(peerId), relayOnly, named), true);
    }
    // The call id comes from the current state, so the signal is sent before the clean-up starts.
    send(peerId, QStringLiteral("end"), state().callId.value_or(QString()));
    startDetached(cleanup(), logs::call(u"Clean-up failed: "));
}

QCoro::Task<void> CallNotifier::dumpStats() {
    // Null both without a media session and with a session that has no connection yet.
    media::RTCPeerConnectionNative* pc = _media ? _media->connection() : nullptr;
    if (!pc) {
        coreLog(logs::stats(u"No voice PC — cannot get stats"));
        co_return;
    }
    QPointer<CallNotifier> self(this);
    coreLog(logs::stats(u"=== AUDIO STATS 5s after call active ==="));
    auto reading = pc->getStats();
    const QList<media::StatsEntry> stats = co_await reading;
    if (!self) co_return;
    // A key the entry lacks gives empty text, so an incomplete report still prints its line with a
    // gap.
    const auto v = [](const media::StatsEntry& e, const char* key) {
        return e.values.value(QLatin1String(key)).toString();
    };
    for (const media::StatsEntry& e : stats) {
        const QString kind = v(e, "kind");
        if (e.type == QLatin1String("outbound-rtp") && kind == QLatin1String("audio")) {
            coreLog(logs::stats(u"OUTBOUND-AUDIO: bytesSent=") + v(e, "bytesSent") +
                    QStringLiteral(", packetsSent=") + v(e, "packetsSent") + QStringLiteral(", codec=") +
                    v(e, "codecId"));
        } else if (e.type == QLatin1String("inbound-rtp") && kind == QLatin1String("audio")) {
            coreLog(logs::stats(u"INBOUND-AUDIO: bytesReceived=") + v(e, "bytesReceived") +
                    QStringLiteral(", packetsReceived=") + v(e, "packetsReceived") +
                    QStringLiteral(", packetsLost=") + v(e, "packetsLost") + QStringLiteral(", codec=") +
                    v(e, "codecId"));
        } else if (e.type == QLatin1String("candidate-pair") && v(e, "state") == QLatin1String("succeeded")) {
            // Only pairs whose check succeeded are logged. There may be several, each with its own
            // line.
            coreLog(logs::stats(u"ICE-PAIR: localCandidateId=") + v(e, "localCandidateId") +
                    QStringLiteral(", remoteCandidateId=") + v(e, "remoteCandidateId") +
                    QStringLiteral(", bytesSent=") + v(e, "bytesSent") + QStringLiteral(", bytesReceived=") +
                    v(e, "bytesReceived"));
        }
    }
    coreLog(logs::stats(u"=== END STATS ==="));
}

void CallNotifier::scheduleIceRepair(const QString& peerId, int attempt) {
    // `_iceRepairSettled` closes the matter for good as far as these two methods go. Calls set to
    // relay are left out because a relayed path is what they ask for.
    if (_iceRepairSettled || alwaysRelayCalls()) return;
    // One side starts the repair, so that both do not offer new connections at once. The other
    // settles immediately.
    if (!media::shouldInitiateIceRepair(localPeerId(), peerId)) {
        _iceRepairSettled = true;
        return;
    }
    _iceRepairTimer.stop();
    // Replaces a pending check: the timer is stopped first, and the stored callback now carries
    // this peer and attempt number.
    _onIceRepair = [this, peerId, attempt] {
        startDetached(repairIce(peerId, attempt), logs::iceRepair(u"failed: "));
    };
    _iceRepairTimer.start(attempt == 0 ? timings.iceRepairFirstMs : timings.iceRepairRetryMs);
}

QCoro::Task<void> CallNotifier::repairIce(QString peerId, int attempt) {
    media::RTCPeerConnectionNative* pc = _media ? _media->connection() : nullptr;
    // Checked again because the timer may fire after the call has ended, changed its peer or lost
    // its connection.
    if (_iceRepairSettled || state().status != CallStatus::active || state().peerId != peerId || !pc)
        co_return;
    if (_renegInFlight || _queuedRenegPayload) {
        // Attempts count from 0, so a limit of n allows n postponements before the relayed path is
        // accepted.
        if (attempt >= kIceRepairQuietAttempts) {
            coreLog(logs::iceRepair(u"never found a quiet window — accepting the relayed pair"));
            _iceRepairSettled = true;
            co_return;
        }
        scheduleIceRepair(peerId, attempt + 1);
        co_return;
    }
    QPointer<CallNotifier> self(this);
    const quint64 generation = _generation;
    auto assessing = media::assessIceRepair(*pc);
    const std::optional<media::IceRepairVerdict> verdict = co_await assessing;
    if (!self || _generation != generation || !verdict) co_return;
    // Settled on any verdict, before the repair begins, so one call gets at most one repair
    // whether or not it succeeds.
    _iceRepairSettled = true;
    if (!verdict->shouldRepair()) co_return;
    coreLog(logs::iceRepair(u"relayed pair with direct candidates on both sides (") + verdict->detail() +
            QStringLiteral(") — restarting ICE"));
    // Fetched again because the connection may have been replaced or closed while the assessment
    // was suspended.
    pc = _media ? _media->connection() : nullptr;
    if (!pc) co_return;
    // webrtcbin cannot restart ICE on a connection: the route moves to a new one.
    auto offering = offerNewConnection(QStringLiteral("ice-repair"));
    const bool offered = co_await offering;
    if (!self || _generation != generation || !offered) co_return;
    // The probe takes a function rather than `pc`, which the new offer has made outdated. Each
    // call looks up the connection in use at that moment and gives null once this object or the
    // session is gone.
    auto probing =
        media::probeIceRoute([self] { return self && self->_media ? self->_media->connection() : nullptr; });
    const std::optional<media::IceRoute> route = co_await probing;
    if (!self) co_return;
    if (!route) {
        coreLog(logs::iceRepair(u"post-restart route unknown"));
    } else if (route->isDirect()) {
        coreLog(logs::iceRepair(u"repaired to direct: ") + route->toString());
    } else {
        coreLog(logs::iceRepair(u"still relayed after restart: ") + route->toString());
    }
}

QCoro::Task<void> CallNotifier::sendDeviceSwitchReneg(QString reason) {
    const CallState& st = state();
    if (!st.peerId || !st.callId || !_media) co_return;
    if (_renegInFlight) {
        coreLog(logs::call() + reason +
                QStringLiteral(" switch: renegotiation already in progress, skipping offer"));
        co_return;
    }
    // Copied before the co_await: `st` refers to the live state, which can be replaced while this
    // coroutine is suspended.
    const QString peerId = *st.peerId;
    const QString callId = *st.callId;
    const quint64 generation = _generation;
    QPointer<CallNotifier> self(this);
    _renegInFlight = true;
    try {
        auto offering = _media->createRenegotiationOffer();
        const std::optional<QString> offer = co_await offering;
        if (!self) co_return;
        // Without an offer the connection cannot be renegotiated at present. Nothing is sent and
        // no retry is arranged here.
        if (offer && _generation == generation) {
            send(peerId, QStringLiteral("sdp_offer"), callSdpPayload(callId, *offer));
            coreLog(logs::call() + reason + QStringLiteral(" switch: sent renegotiation offer"));
        }
    } catch (const std::exception& e) {
        if (!self) co_return;
        coreLog(logs::call() + reason + QStringLiteral(" switch: renegotiation failed: ") +
                QString::fromUtf8(e.what()));
    }
    // Cleared only for the same call, since another call may have set the flag for its own
    // exchange. No drain follows: the offer just sent is still open, and a queued one would count
    // as crossed. handleSdpAnswer drains it once the answer arrives.
    if (_generation == generation) _renegInFlight = false;
}

QCoro::Task<bool> CallNotifier::offerNewConnection(QString reason) {
    const CallState& st = state();
    if (!st.peerId || !st.callId || !_media) co_return false;
    if (_renegInFlight) {
        coreLog(logs::call() + reason +
                QStringLiteral(" switch: renegotiation already in progress, skipping offer"));
        // A dropped route cannot wait for the next change: it is offered again a moment later,
        // until the call's wait for a new route runs out.
        if (_routeGiveUpTimer.isActive()) {
            const quint64 generation = _generation;
            QTimer::singleShot(timings.renegRetryMs, this, [this, reason, generation] {
                // The repeated call goes through the same checks. If it finds another exchange
                // running it starts the next timer, and the chain stops when the give-up timer
                // does.
                if (_generation == generation && _routeGiveUpTimer.isActive())
                    startDetached(offerNewConnection(reason), logs::iceRepair(u"failed: "));
            });
        }
        // False even when a later try was arranged, as nothing has been offered yet; repairIce
        // then skips its route probe.
        co_return false;
    }
    const QString peerId = *st.peerId;
    const QString callId = *st.callId;
    const quint64 generation = _generation;
    QPointer<CallNotifier> self(this);
    CallMedia& media = *_media;
    _renegInFlight = true;
    bool offered = false;
    try {
        auto offering = media.offerOnFreshConnection(callId);
        const QString offer = co_await offering;
        if (!self || _generation != generation) co_return false;
        // Answered on a new connection of the peer's, as an offer after crossed offers is.
        send(peerId, QStringLiteral("sdp_offer"), callSdpPayload(callId, offer, true));
        coreLog(logs::call() + reason + QStringLiteral(" switch: offered a new connection"));
        // Set before the keying, so a failure there is logged but the caller still learns that the
        // offer went out.
        offered = true;
        auto keying = applyKey(peerId);
        co_await keying;
    } catch (const std::exception& e) {
        if (!self || _generation != generation) co_return false;
        coreLog(logs::call() + reason + QStringLiteral(" switch: new connection failed: ") +
                QString::fromUtf8(e.what()));
    }
    // A stale run reports false even if its offer was sent, which keeps the caller from acting on
    // a call that has changed.
    if (!self || _generation != generation) co_return false;
    _renegInFlight = false;
    drainQueuedRenegOffer();
    co_return offered;
}

void CallNotifier::onPathDropped(const QString& peerId) {
    if (state().status != CallStatus::active || state().peerId != peerId) return;
    // Not restarted by a further drop, so the wait counts from the first one. With a wait of 30
    // seconds, drops at 0 and 10 still lead to the end at 30 unless onConnected stops the timer.
    if (!_routeGiveUpTimer.isActive()) _routeGiveUpTimer.start(timings.routeGiveUpMs);
    // The timer started above keeps running whichever step is chosen, so waiting for the peer and
    // giving up on new offers are both bounded by it.
    switch (route_repair::stepFor(localPeerId(), peerId, _routeRepairs)) {
        case route_repair::Step::awaitPeer:
            coreLog(logs::iceRepair(u"route to %1 dropped — waiting for its new connection").arg(peerId));
            return;
        case route_repair::Step::giveUp:
            coreLog(logs::iceRepair(u"route to %1 dropped again after %2 new connections")
                        .arg(peerId)
                        .arg(route_repair::kMaxAttempts));
            return;
        case route_repair::Step::offerNewConnection:
            break;
    }
    // Counted before the offer is made, so an attempt that fails or is skipped also uses one up.
    // onConnected sets the count back to zero.
    ++_routeRepairs;
    coreLog(logs::iceRepair(u"route to %1 dropped — offering a new connection (attempt %2)")
                .arg(peerId)
                .arg(_routeRepairs));
    startDetached(offerNewConnection(QStringLiteral("route-repair")), logs::iceRepair(u"failed: "));
}

void CallNotifier::onRouteNotRepaired() {
    const std::optional<QString> peerId = state().peerId;
    // The call may have ended, or its peer may be gone, by the time the wait runs out.
    if (state().status != CallStatus::active || !peerId) return;
    coreLog(logs::iceRepair(u"no new route to %1 within %2 ms — ending the call")
                .arg(*peerId)
                .arg(timings.routeGiveUpMs));
    toast(QStringLiteral("The call with %1 lost its connection.").arg(_directory.displayNameFor(*peerId)),
          true);
    // The peer is told before the local clean-up starts, while the state still holds the call id.
    send(*peerId, QStringLiteral("end"), state().callId.value_or(QString()));
    startDetached(cleanup(), logs::call(u"Clean-up failed: "));
}

}  // namespace tarvex
