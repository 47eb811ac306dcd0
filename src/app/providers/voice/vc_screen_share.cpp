/*
 * Routes the signals of a joined channel's screen shares to their handlers, keeps frame encryption
 * in step with the media legs, plays the sound of watched shares and takes shares down when a
 * member leaves or the session ends. A signal passes the channel and membership checks in
 * handleSignal, or the own forwarder in handleForwarderSignal, before it reaches a handler. Legs
 * live in the branches, _outgoing and _incoming; the clean-up code moves a leg out of its map
 * before closeLeg, which then runs reseal to compare the remaining legs with _seals. The clean-up,
 * closeLeg and reseal coroutines check a QPointer after a suspension, because the object may be
 * gone by then.
 */
#include "vc_screen_share.h"

#include <QDebug>
#include <QPointer>
#include <QRandomGenerator>
#include <qcoro/qcorosignal.h>

#include <algorithm>

#include "binding/video/rtc_video_renderer.h"
#include "app/detached_task.h"
#include "vc_screen_share_parts.h"
#include "app/models/vc_share_signals.h"
#include "app/media/screen_share/screen_audio_renderer.h"
#include "app/media/screen_share/screen_share_quality.h"
#include "app/media/screen_share/share_audio_level.h"
#include "app/media/transport/connection_seal.h"
#include "voice_channel_notifier.h"
#include "tarvex/log_area.h"
#include "app/models/qt_text.h"

namespace tarvex {

namespace vc_screen_share_parts {

QString flagText(bool value) {
    return value ? QStringLiteral("true") : QStringLiteral("false");
}

QString candidateJson(const LegCandidate& c, const QString& role, const std::optional<SignalOrigin>& origin) {
    return signal::write(VcScreenIceSignal{c.candidate, c.sdpMid, c.sdpMLineIndex, role, origin});
}

QString originOnly(const SignalOrigin& origin) {
    return signal::write(ForwarderAttachSignal{origin});
}

}  // namespace vc_screen_share_parts

using namespace vc_screen_share_parts;

namespace {

// reseal cuts this prefix off again for its log line with mid(7), the length of "screen:", so the
// two must change together.
QString participantOf(const QString& peerId) {
    return QStringLiteral("screen:") + peerId;
}

// Four digits from the system's random source: the draws 0, 10, 3 and 15 give "0a3f". Leading
// zeros stay, so the length is fixed.
QString randomStreamId() {
    QString id;
    for (int i = 0; i < 4; ++i) id += QString::number(QRandomGenerator::system()->bounded(16), 16);
    return id;
}

}  // namespace

VcScreenShare::VcScreenShare(VoiceChannelNotifier& vc) : _vc(vc) {
    connect(&_trackPoller, &QTimer::timeout, this, [this] {
        // stopScreenShare runs detached, so this latch keeps a later tick from starting a second
        // stop for the same ended track.
        if (_trackCheckFired) return;
        if (!_localStream) {
            _trackPoller.stop();
            return;
        }
        if (!trackEnded(_localStream)) return;
        _trackCheckFired = true;
        vcLog(kLog(u"Screen track ended — stopping share"));
        _trackPoller.stop();
        startDetached(stopScreenShare(), kLog());
    });
    newStreamId = &randomStreamId;
    makeReceiver = [] { return ScreenAudioReceiver::forPlatform(); };
}

VcScreenShare::~VcScreenShare() {
    // ShareAudioLevel was given the bare pointer in handleScreenAudioPacket, so each receiver is
    // detached while it still exists.
    for (auto& [key, receiver] : _receivers) {
        ShareAudioLevel::detach(receiver.get());
        receiver->stop();
    }
}

const VoiceChannelState& VcScreenShare::st() const {
    return _vc.state();
}

void VcScreenShare::setShareState(const VoiceChannelState::Changes& changes) {
    _vc.setState(_vc.state().copyWith(changes));
}

void VcScreenShare::vcLog(const QString& line) const {
    if (log)
        log(line);
    else
        qInfo().noquote() << line;
}

bool VcScreenShare::joined() const {
    return st().currentServerId.has_value() && st().currentChannelId.has_value();
}

// Needs both the state's flag and the captured stream: cleanupAllScreenShares gives up the stream
// first and clears the flag only in its last state change.
bool VcScreenShare::sharing() const {
    return st().isScreenSharing && _localStream != nullptr;
}

QString VcScreenShare::ownId() const {
    return _vc.ownPeerId ? _vc.ownPeerId() : QString();
}

// Through the holder's own path: its replaceable sender where one is set, else the core.
void VcScreenShare::send(const QString& peerId, const QString& type, const QString& payload) {
    if (!joined()) return;
    _vc.send(peerId, type, payload);
}

// Returns before the signal is sent; a failure only reaches the log. Where the caller's next step
// must come after the send, sendFwdAwaited is the one to use.
void VcScreenShare::sendFwd(const QString& forwarder, const QString& type, const QString& payload) {
    if (!sendForwarder) return;
    startDetached(sendForwarder(forwarder, type, payload), kLog(type) + QStringLiteral(" send failed: "));
}

// Completes once the send is over, whether it worked or threw a std::exception, so the caller
// cannot tell the two apart. The strings are taken by value because the coroutine may outlive the
// caller's own.
QCoro::Task<void> VcScreenShare::sendFwdAwaited(QString forwarder, QString type, QString payload) {
    if (!sendForwarder) co_return;
    try {
        co_await sendForwarder(forwarder, type, payload);
    } catch (const std::exception& e) {
        qInfo().noquote() << kLog(type) + QStringLiteral(" send failed: ") + what(e);
    }
}

QString VcScreenShare::originText(const SignalOrigin& origin) {
    return signal::write(origin);
}

// There is an origin only while both the stream id and a non-empty peer id are set;
// cleanupAllScreenShares resets the two together.
std::optional<SignalOrigin> VcScreenShare::myShareOrigin() const {
    if (!_shareStreamId || !_sharePeerId || _sharePeerId->isEmpty()) return std::nullopt;
    return SignalOrigin{*_sharePeerId, kScreen, *_shareStreamId};
}

// A share is keyed by its sharer, not by whoever delivers it: an offer from F with the origin peer
// S gives S, while one from S without an origin, or with an empty origin peer, gives S as the
// sender.
QString VcScreenShare::shareKeyOf(const QString& sender, const std::optional<SignalOrigin>& origin) {
    return origin && !origin->peer.isEmpty() ? origin->peer : sender;
}

// Starts a one-shot timer under the key and replaces one already there, which restarts the wait.
// The map is captured by reference, so it must be a member that lives as long as this object.
void VcScreenShare::armTimer(TimerMap& timers, const QString& key, int ms, std::function<void()> fire) {
    auto timer = std::make_unique<QTimer>();
    timer->setSingleShot(true);
    QTimer* raw = timer.get();
    connect(raw, &QTimer::timeout, this, [this, &timers, key, raw, fire = std::move(fire)] {
        // Acts only if the map still holds this very timer, not one armed later under the same
        // key.
        const auto it = timers.find(key);
        if (it == timers.end() || it->second.get() != raw) return;
        // The timer is still emitting its own timeout here, so it is taken out of the map and
        // deleted later rather than at once. The entry goes before fire(), which may therefore arm
        // the same key again.
        std::unique_ptr<QTimer> done = std::move(it->second);
        timers.erase(it);
        done.release()->deleteLater();
        fire();
    });
    timers[key] = std::move(timer);
    raw->start(ms);
}

void VcScreenShare::cancelTimer(TimerMap& timers, const QString& key) {
    timers.erase(key);
}

// Owns the leg from here on. A failed close is logged and the rest still runs, so the leg's
// cryptors are dropped either way. A null leg only causes a reseal pass.
QCoro::Task<void> VcScreenShare::closeLeg(std::unique_ptr<ScreenShareLeg> leg) {
    QPointer<VcScreenShare> self(this);
    if (leg) {
        try {
            co_await leg->close();
        } catch (const std::exception& e) {
            qInfo().noquote() << kLog(u"Share leg close failed: ") + what(e);
        }
    }
    if (!self) co_return;
    if (leg) _describedLegs.erase(leg->serial);
    // Its cryptors are being made on its connection: the leg stays until that step is over.
    if (leg && leg->serial == _sealingLeg) _closedWhileSealing.push_back(std::move(leg));
    // Does nothing if the leg was just parked in _closedWhileSealing; otherwise the leg is
    // destroyed before the pass below.
    leg.reset();
    co_await reseal();
}

std::map<QString, VcScreenShare::SealTarget> VcScreenShare::sealTargets() const {
    std::map<QString, SealTarget> targets;
    // emplace keeps the first entry of a slot, so the order of the loops below sets the priority:
    // with an ingest leg and a direct leg to the same member X, both ask for "screen:X tx" and the
    // ingest leg gets it. An incoming share of X takes "screen:X rx" and does not collide.
    const auto add = [&](const QString& participant, bool sender, ScreenShareLeg* leg) {
        // Only a leg whose description is made has its senders or receivers.
        if (!_describedLegs.contains(leg->serial)) return;
        targets.emplace(participant + (sender ? QStringLiteral(" tx") : QStringLiteral(" rx")),
                        SealTarget{participant, sender, leg});
    };
    for (const auto& b : _branches)
        if (b->ingest) add(participantOf(b->forwarder), true, b->ingest.get());
    for (const auto& [viewer, leg] : _outgoing) add(participantOf(viewer), true, leg.get());
    for (const auto& [key, leg] : _incoming) add(participantOf(key), false, leg.get());
    return targets;
}

QCoro::Task<void> VcScreenShare::reseal() {
    // A second pass would interleave with the first at its suspensions, so this call only leaves a
    // note and returns at once. Its caller must not take the return as proof that the cryptors are
    // in place; untilSealed is there for that.
    if (_resealing) {
        _resealAgain = true;
        co_return;
    }
    QPointer<VcScreenShare> self(this);
    _resealing = true;
    // However the pass ends, the next call starts one again.
    struct Over {
        // A destructor does this so that an early co_return or an exception cannot leave
        // _resealing set, which would turn each later call into a mere note.
        QPointer<VcScreenShare> share;
        ~Over() {
            if (!share) return;
            share->_resealing = false;
            share->_sealingLeg = 0;
            share->_closedWhileSealing.clear();
        }
    } over{self};
    do {
        _resealAgain = false;
        // The cryptors of a leg that went, or gave its slot to another leg, go first: one left in
        // place would take the new leg's place in the cryptor service.
        const std::map<QString, SealTarget> targets = sealTargets();
        // Slots are collected first and erased afterwards, because unsealLeg suspends and _seals
        // must not be iterated across that. The serial tells a replacement from the leg it
        // replaced: a slot sealed for leg 4 and now held by leg 7 is stale.
        std::vector<QString> stale;
        for (const auto& [slot, seal] : _seals) {
            const auto t = targets.find(slot);
            if (t == targets.end() || t->second.leg->serial != seal.leg) stale.push_back(slot);
        }
        for (const QString& slot : stale) {
            const auto it = _seals.find(slot);
            if (it == _seals.end()) continue;
            const Seal gone = it->second;
            // The record goes before the suspension, so isSealed does not report cryptors that are
            // being dropped.
            _seals.erase(it);
            if (unsealLeg) co_await unsealLeg(gone.participant, gone.sender);
            if (!self) co_return;
        }
        // In a do-while loop, continue jumps to the condition, so a note left during the unsealing
        // still brings another round.
        if (!sealLeg) continue;
        // Only the slot names are carried over; the leg pointers in targets may dangle after the
        // next suspension.
        std::vector<QString> order;
        for (const auto& [slot, target] : targets) order.push_back(slot);
        for (const QString& slot : order) {
            if (_seals.contains(slot)) continue;
            // Legs come and go while cryptors are made: each one is looked up again.
            const std::map<QString, SealTarget> now = sealTargets();
            const auto t = now.find(slot);
            if (t == now.end()) continue;
            const SealTarget target = t->second;
            const quint64 serial = target.leg->serial;
            // Tells closeLeg to park this leg instead of destroying it, since sealLeg is working
            // on the raw pointer.
            _sealingLeg = serial;
            bool sealed = false;
            try {
                sealed = co_await sealLeg(target.leg, target.participant, target.sender);
            } catch (const std::exception& e) {
                if (self) vcLog(kLog(u"Failed to enable SFrame on screen share: ") + what(e));
            }
            if (!self) co_return;
            // The step is over, so nothing uses the raw pointer any more and the parked legs can
            // be destroyed.
            _sealingLeg = 0;
            _closedWhileSealing.clear();
            if (sealed) {
                // A leg that went meanwhile loses these cryptors in the next round.
                _seals[slot] = Seal{target.participant, target.sender, serial};
                vcLog(kLog(u"SFrame enabled on screen share (sender=%1, peer=%2)")
                          .arg(flagText(target.sender), target.participant.mid(7)));
                // Comes after the entry in _seals, because the waiters' condition reads it through
                // isSealed.
                _sealWaiters.wake();
            } else if (unsealLeg) {
                // Nothing half made stays behind: no key yet, or a cryptor the engine refused.
                co_await unsealLeg(target.participant, target.sender);
                // The slot stays out of _seals, so a later round or call tries it again, for
                // example the one onFrameKey starts when the key arrives.
                if (!self) co_return;
            }
        }
    } while (_resealAgain);
}

// Asks by serial rather than by slot, so a leg does not count as sealed through the cryptors of
// the one it replaced.
bool VcScreenShare::isSealed(quint64 leg) const {
    return std::any_of(_seals.begin(), _seals.end(), [leg](const auto& s) { return s.second.leg == leg; });
}

QCoro::Task<bool> VcScreenShare::untilSealed(quint64 leg) {
    if (!sealLeg) co_return true;  // nothing seals here
    // A leg that is not yet in _describedLegs, or that lost its slot to another, also counts as
    // gone. It must therefore be described and stored in its map or branch before anyone waits for
    // it.
    const auto gone = [this, leg] {
        const auto targets = sealTargets();
        return std::none_of(targets.begin(), targets.end(),
                            [leg](const auto& t) { return t.second.leg->serial == leg; });
    };
    co_return co_await _sealWaiters.until(
        this, [this, leg] { return isSealed(leg); }, gone);
}

// reseal skips slots already in _seals, so a rotated key does not make the cryptors of sealed legs
// anew.
void VcScreenShare::onFrameKey() {
    startDetached(reseal(), kLog(u"share reseal failed: "));
}

void VcScreenShare::flushEarlyIce(const QString& queue, ScreenShareLeg& leg) {
    const auto it = _earlyShareIce.find(queue);
    if (it == _earlyShareIce.end()) return;
    // The queue leaves the map before any candidate is handed over, so a second flush finds
    // nothing and no candidate is applied twice.
    std::vector<LegCandidate> queued = std::move(it->second);
    _earlyShareIce.erase(it);
    if (queued.empty()) return;
    qInfo().noquote() << kLog(u"Flushing %1 early screen ICE for %2").arg(queued.size()).arg(queue);
    for (const LegCandidate& c : queued)
        startDetached(leg.handleIceCandidate(c.candidate, c.sdpMid, c.sdpMLineIndex), kLog());
}

QSize VcScreenShare::effectiveCapFor(const QString& viewer) const {
    return effectiveShareCap(QSize(_shareWidth, _shareHeight), _viewerCaps.value(viewer));
}

// ---- signals ----

QCoro::Task<void> VcScreenShare::handleSignal(QString from, QString type, QString payload, QString serverId,
                                              QString channelId) {
    // Only the joined channel's members take part in its shares.
    if (!joined() || *st().currentServerId != serverId || *st().currentChannelId != channelId) {
        vcLog(kLog(u"Ignored %1 from %2: not the joined channel").arg(type, from));
        co_return;
    }
    // The empty sender is tested separately, since ownId() is itself empty when no own id is
    // available.
    if (from.isEmpty() || from == ownId() || !st().getParticipants(serverId, channelId).contains(from)) {
        vcLog(kLog(u"Ignored %1 from %2: not a member of the channel").arg(type, from));
        co_return;
    }
    // A payload that is not its signal's record changes nothing.
    try {
        if (type == QLatin1String("screen_state")) {
            handleScreenState(from, signal::read<VcScreenStateSignal>(payload));
        } else if (type == QLatin1String("screen_watch")) {
            co_await handleScreenWatch(from, signal::read<VcScreenWatchSignal>(payload));
        } else if (type == QLatin1String("screen_offer")) {
            co_await handleScreenOffer(from, signal::read<VcScreenSdpSignal>(payload));
        } else if (type == QLatin1String("screen_answer")) {
            handleScreenAnswer(from, signal::read<VcScreenSdpSignal>(payload));
        } else if (type == QLatin1String("screen_ice")) {
            handleScreenIce(from, signal::read<VcScreenIceSignal>(payload));
        } else if (type == QLatin1String("screen_assign")) {
            co_await handleScreenAssign(from, signal::read<ScreenAssignSignal>(payload));
        } else if (type == QLatin1String("screen_feed_state")) {
            // Only about the own share, and counted only from the feeder of one of its branches.
            const auto feed = signal::read<ScreenFeedStateSignal>(payload);
            if (!feed.origin.peer.isEmpty() && _sharePeerId && feed.origin.peer == *_sharePeerId)
                co_await handleFeedState(from, feed.forwarder, feed.up);
        }
    } catch (const signal::BadSignal& e) {
        vcLog(kLog(u"Ignored %1 from %2: %3").arg(type, from, QString::fromUtf8(e.what())));
    }
}

QCoro::Task<void> VcScreenShare::handleForwarderSignal(QString from, QString type, QString payload) {
    if (from.isEmpty()) co_return;
    // A signal this node's own forwarder takes ends here; the rest concern this user as sharer,
    // viewer or feeder.
    if (ownForwarder && ownForwarder(from, type, payload)) co_return;
    try {
        const auto o = signal::read<ForwarderSignal>(payload);
        if (type == QLatin1String("fwd_ingest_answer")) {
            // Only the forwarder of a branch answers that branch's ingest.
            Branch* b = mutableBranchFor(from);
            if (!o.sdp.isEmpty() && b && b->ingest) co_await b->ingest->handleAnswer(o.sdp);
        } else if (type == QLatin1String("fwd_egress_offer")) {
            co_await handleFwdEgressOffer(from, o);
        } else if (type == QLatin1String("fwd_error")) {
            handleFwdError(from, o);
        } else if (type == QLatin1String("fwd_feed_up")) {
            const QString s = o.origin ? o.origin->peer : QString();
            // Maps a sharer to the forwarder this node feeds for it. With S mapped to F, only a
            // message from F about S is reported; the same message from G is dropped.
            const auto it = _suppliedFeeds.find(s);
            if (!s.isEmpty() && it != _suppliedFeeds.end() && it->second == from) {
                vcLog(kLog(u"Feed leg into %1 admitted — reporting up").arg(from));
                sendFeedState(s, from, true);
            }
        }
    } catch (const signal::BadSignal& e) {
        vcLog(kLog(u"Ignored %1 from %2: %3").arg(type, from, QString::fromUtf8(e.what())));
    }
}

// ---- clean-up ----

QCoro::Task<void> VcScreenShare::cleanupPeerScreenShare(QString peerId) {
    QPointer<VcScreenShare> self(this);
    // A member can be viewer, forwarder, deliverer and sharer at once, so each role is undone in
    // turn. What is keyed by the member goes first, before the first suspension, so that code
    // running in between no longer finds it.
    forgetAtOwnForwarder(peerId);
    cancelTimer(_watchTimers, peerId);
    cancelTimer(_reprobeTimers, peerId);
    _lastRouteHint.erase(peerId);
    _shareWatchers.remove(peerId);
    _viewerCaps.remove(peerId);
    _viewerProfiles.remove(peerId);
    setForwarderExpectation(peerId, false);
    _fallbackAttempts.erase(peerId);
    _directRerequests.erase(peerId);
    if (const Branch* b = branchOf(peerId)) {
        co_await removeViewerFromBranch(b->forwarder, peerId);
        if (!self) co_return;
    }
    // With no ingest leg nothing feeds this forwarder from here, so its viewers go back to direct
    // legs. A live ingest leg outweighs the lost presence, and the branch stays.
    if (const Branch* b = branchFor(peerId)) {
        if (!b->ingest) {
            co_await revertBranchViewersToDirect(peerId);
            if (!self) co_return;
        } else {
            vcLog(kLog(u"Presence drop for forwarder %1 ignored — its ingest leg is alive "
                       "(ghost-eviction flap tolerance)")
                      .arg(peerId));
        }
    }
    // The shares touched are the member's own and those it delivers for others. Their keys are
    // copied because closing and falling back change the maps, which is also why each key is
    // looked up again below.
    QStringList concerned;
    if (_incoming.contains(peerId)) concerned << peerId;
    for (const auto& [key, origin] : _incomingOrigins)
        if (origin.forwarder == peerId && key != peerId) concerned << key;
    for (const QString& key : concerned) {
        const auto it = _incoming.find(key);
        if (it == _incoming.end()) continue;
        // If F delivers the share of S and F drops out, the leg stays while S is still watched and
        // has a renderer. The member's own share does not get this grace.
        if (key != peerId && it->second->remoteRenderer() && st().watchingScreenShares.contains(key)) {
            vcLog(kLog(u"Presence drop for deliverer %1 ignored — stream from %2 still rendering")
                      .arg(peerId, key));
            continue;
        }
        auto leg = std::move(it->second);
        _incoming.erase(it);
        _incomingOrigins.erase(key);
        co_await closeLeg(std::move(leg));
        if (!self) co_return;
        // Only the deliverer went here: the sharer still shares and this user still watches, so
        // the share is asked for directly.
        if (key != peerId && st().watchingScreenShares.contains(key) &&
            st().peerScreenSharing.value(key, false)) {
            co_await fallbackToDirect(key);
            if (!self) co_return;
        }
    }
    if (auto receiver = _receivers.find(peerId); receiver != _receivers.end()) {
        ShareAudioLevel::detach(receiver->second.get());
        receiver->second->stop();
        _receivers.erase(receiver);
    }
    if (auto it = _outgoing.find(peerId); it != _outgoing.end()) {
        auto leg = std::move(it->second);
        _outgoing.erase(it);
        co_await closeLeg(std::move(leg));
        if (!self) co_return;
    }
    // Copied after the last suspension, so changes made to the state while legs were closing are
    // not overwritten.
    PeerSet watching = st().watchingScreenShares;
    const bool wasWatched = watching.remove(peerId);
    if (st().peerScreenSharing.contains(peerId)) {
        OrderedMap<bool> sharingMap = st().peerScreenSharing;
        sharingMap.remove(peerId);
        VoiceChannelState::Changes changes{.peerScreenSharing = sharingMap, .watchingScreenShares = watching};
        if (st().focusedScreenSharePeerId == peerId) {
            // Gets the map and set from which the member is already removed, so the focus cannot
            // land on the share that just ended.
            const std::optional<QString> focus = focusAfterShareEnds(sharingMap, watching);
            if (focus)
                changes.focusedScreenSharePeerId = *focus;
            else
                changes.clearFocusedSharer = true;
        }
        setShareState(changes);
    } else if (wasWatched) {
        setShareState({.watchingScreenShares = watching});
    }
}

QCoro::Task<void> VcScreenShare::cleanupAllScreenShares() {
    QPointer<VcScreenShare> self(this);
    // Stopped first, so that a tick during the suspensions below cannot start stopScreenShare
    // alongside this clean-up.
    _trackPoller.stop();
    forgetAtOwnForwarder(QString());
    _watchTimers.clear();
    _reprobeTimers.clear();
    _lastRouteHint.clear();
    _shareWatchers = {};
    _viewerCaps = {};
    _viewerProfiles = {};
    _excluded = {};
    for (const auto& [key, forwarder] : _suppliedFeeds)
        setForwarderFeed(key, kScreen, QString(), forwarder, false);
    _suppliedFeeds.clear();
    _failedFeeders = {};
    co_await teardownAllBranches();
    if (!self) co_return;
    for (const auto& [key, watch] : _forwardedWatches) setForwarderExpectation(key, false);
    for (const QString& key : st().watchingScreenShares) setForwarderExpectation(key, false);
    // The names are kept aside so that _forwardedWatches is already empty when maybeLeaveFwdRoom
    // runs and no watch still names the forwarder.
    QStringList forwarders;
    for (const auto& [key, watch] : _forwardedWatches) forwarders << watch.forwarder;
    _forwardedWatches.clear();
    _fallbackAttempts.clear();
    _directRerequests.clear();
    _selfAttachRetried = {};
    for (const QString& f : forwarders) maybeLeaveFwdRoom(f);
    for (auto& [key, receiver] : _receivers) {
        ShareAudioLevel::detach(receiver.get());
        receiver->stop();
    }
    _receivers.clear();
    // The state's flag is still the old one at this point, so the stop sound plays only if this
    // user was sharing.
    if (st().isScreenSharing) {
        streamSound(false);
        ShareAudioLevel::setSendingShareAudio(false);
    }
    // The members are emptied before the first leg is closed, so the reseal pass inside closeLeg
    // finds no direct or incoming leg and drops their cryptors. clear() is needed because a
    // moved-from map is only guaranteed to be valid, not empty.
    LegMap outgoing = std::move(_outgoing);
    LegMap incoming = std::move(_incoming);
    _outgoing.clear();
    _incoming.clear();
    _incomingOrigins.clear();
    _shareStreamId.reset();
    _sharePeerId.reset();
    for (auto& [peer, leg] : outgoing) {
        co_await closeLeg(std::move(leg));
        if (!self) co_return;
    }
    for (auto& [peer, leg] : incoming) {
        co_await closeLeg(std::move(leg));
        if (!self) co_return;
    }
    co_await releasePreview();
    if (!self) co_return;
    if (auto stream = std::move(_localStream)) {
        try {
            // A failed release is swallowed so that the state below is still reset.
            if (releaseStream) co_await releaseStream(stream);
        } catch (...) {
        }
        if (!self) co_return;
    }
    co_await disarmVoiceRedirect();
    if (!self) co_return;
    _earlyShareIce.clear();
    _stoppingShare = false;
    setShareState({.isScreenSharing = false,
                   .peerScreenSharing = OrderedMap<bool>{},
                   .watchingScreenShares = PeerSet{},
                   .isGridView = false,
                   .clearScreenShareLabel = true,
                   .clearFocusedSharer = true});
}

// ---- share sound ----

void VcScreenShare::handleScreenAudioPacket(const QString& sender, const QByteArray& packet) {
    // Only from a sharer whose share this user watches over a direct leg from that sharer.
    if (!joined() || !st().watchingScreenShares.contains(sender)) return;
    // For an incoming leg this field names the deliverer: a share of S that arrives through F
    // holds F, so sound sent by S is dropped.
    const auto origin = _incomingOrigins.find(sender);
    if (origin == _incomingOrigins.end() || origin->second.forwarder != sender) return;
    auto it = _receivers.find(sender);
    // The receiver is made on the first packet. One that fails to start is not stored, so the next
    // packet tries again.
    if (it == _receivers.end()) {
        if (!makeReceiver) return;
        auto receiver = makeReceiver();
        if (!receiver || !receiver->start()) return;
        // The bare pointer stays valid after the move into _receivers, since moving a unique_ptr
        // leaves the object where it is.
        ShareAudioLevel::attach(receiver.get());
        it = _receivers.emplace(sender, std::move(receiver)).first;
    }
    it->second->pushPacket(packet);
}

}  // namespace tarvex

#include "moc_vc_screen_share.cpp"
