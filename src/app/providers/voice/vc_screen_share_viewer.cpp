// Watching a share: its state, the watch request, the incoming legs, the sharer's assignments, the
// fallbacks when a share does not arrive or a forwarder fails, and the routes to the sharer.
#include "vc_screen_share.h"

#include <QDebug>
#include <QPointer>

#include "binding/video/rtc_video_renderer.h"
#include "app/detached_task.h"
#include "app/models/qt_text.h"
#include "app/media/screen_share/screen_audio_renderer.h"
#include "app/media/screen_share/share_audio_level.h"
#include "vc_screen_share_parts.h"
#include "voice_channel_notifier.h"

namespace tarvex {

using namespace vc_screen_share_parts;

// ---- the viewer ----

void VcScreenShare::handleScreenState(const QString& from, const VcScreenStateSignal& o) {
    const bool enabled = o.enabled;
    qInfo().noquote() << kLog(u"Screen state from %1: enabled=%2 quality=%3")
                             .arg(from, flagText(enabled), o.quality.value_or(QString()));
    // The sound marks a change, not a message. A peer already known to be sharing that reports
    // "on" again, perhaps with a new quality, makes no sound, and a deafened user hears none.
    if (enabled != st().peerScreenSharing.value(from, false) && !st().isDeafened) streamSound(enabled);
    OrderedMap<bool> sharingMap = st().peerScreenSharing;
    OrderedMap<QString> labels = st().peerScreenShareLabels;
    if (enabled) {
        sharingMap.set(from, true);
        // A message without a quality leaves the earlier label in place.
        if (o.quality) labels.set(from, *o.quality);
        setShareState({.peerScreenSharing = sharingMap, .peerScreenShareLabels = labels});
        return;
    }
    sharingMap.remove(from);
    labels.remove(from);
    cancelTimer(_watchTimers, from);
    PeerSet watching = st().watchingScreenShares;
    watching.remove(from);
    const bool focused = st().focusedScreenSharePeerId == from;
    startDetached(cleanupPeerScreenShare(from), kLog());
    // The ended share leaves the sharing, label and watching sets in the same change that moves
    // the focus. Observers therefore never see a focus on a share that has already been removed.
    VoiceChannelState::Changes changes{
        .peerScreenSharing = sharingMap, .peerScreenShareLabels = labels, .watchingScreenShares = watching};
    if (focused) {
        const std::optional<QString> focus = focusAfterShareEnds(sharingMap, watching);
        if (focus)
            changes.focusedScreenSharePeerId = *focus;
        else
            changes.clearFocusedSharer = true;
    }
    setShareState(changes);
}

// A forwarder leg normally gets an empty server list, so it has no STUN or TURN server to use and
// connects over local candidates only. With relaying forced for all calls it gets the call's usual
// configuration.
QVariantMap VcScreenShare::forwarderLegIceConfiguration() const {
    if (_vc.alwaysRelayCalls && _vc.alwaysRelayCalls()) return _vc.iceConfiguration();
    return QVariantMap{{QStringLiteral("iceServers"), QVariantList{}}};
}

// Forwarding for others would mean direct connections to them, so forced relaying rules it out
// whatever the peerForwarding() setting says.
bool VcScreenShare::canForwardShares() const {
    if (_vc.alwaysRelayCalls && _vc.alwaysRelayCalls()) return false;
    return peerForwarding();
}

// Builds the watch request and also changes state: it records the route as the last hint and, if
// this node may forward, raises the forwarder expectation. Call it only when the request is really
// being sent, because the route re-probe compares against that recorded hint.
QString VcScreenShare::watchPayload(const QString& shareKey, const QString& route) {
    const QSize display = largestDisplay();
    const bool forward = canForwardShares();
    const bool relay = _vc.alwaysRelayCalls && _vc.alwaysRelayCalls();
    if (forward) setForwarderExpectation(shareKey, true);
    _lastRouteHint[shareKey] = route;
    // This node forwards the copy it gets as it came and cannot serve a second, smaller layer.
    return signal::write(
        VcScreenWatchSignal{true, display.width(), display.height(), route, forward, relay, false, forward});
}

QCoro::Task<void> VcScreenShare::watchScreenShare(QString shareKey) {
    if (!joined() || !st().peerScreenSharing.value(shareKey, false) ||
        st().watchingScreenShares.contains(shareKey))
        co_return;
    // This counts legs that exist, not watches still waiting for their offer. Several watches
    // started close together can all pass here, which is why attachIncomingShare() checks the
    // limit again.
    if (int(_incoming.size()) >= kMaxIncomingLegs) {
        _vc.toast(QStringLiteral("Watch limit reached (10 shares)"));
        co_return;
    }
    // The watch is entered in the state before the route is probed. A second click during the
    // probe then returns early, and an offer that arrives is recognised as wanted.
    PeerSet watching = st().watchingScreenShares;
    watching.insert(shareKey);
    setShareState({.focusedScreenSharePeerId = shareKey,
                   .focusedSourceType = kScreen,
                   .watchingScreenShares = watching});
    QPointer<VcScreenShare> self(this);
    const QString hint = co_await routeHintTo(shareKey);
    // The user may have left the channel or closed the watch during the probe, and a request sent
    // now would ask for a share nobody wants.
    if (!self || !joined() || !st().watchingScreenShares.contains(shareKey)) co_return;
    send(shareKey, QStringLiteral("screen_watch"), watchPayload(shareKey, hint));
    scheduleRouteReprobe(shareKey, timings.reprobeMs);
    // The timer does nothing once a picture has arrived or the watch has ended. Otherwise a watch
    // placed on a forwarder first tries the direct path, while a direct watch, or one whose
    // fallbacks are used up, is given up with a message to the user.
    armTimer(_watchTimers, shareKey, timings.watchMs, [this, shareKey] {
        if (!st().watchingScreenShares.contains(shareKey) || getScreenShareRenderer(shareKey)) return;
        if (_forwardedWatches.contains(shareKey) && _fallbackAttempts[shareKey] < kMaxFallbacks) {
            startDetached(fallbackToDirect(shareKey), kLog());
            return;
        }
        revertWatch(shareKey, kLog(u"Watch of %1 timed out — reverting").arg(shareKey));
    });
}

// Gives up a watch: the stop cleans up the state and tells the sharer, and the toast tells the
// user.
void VcScreenShare::revertWatch(const QString& shareKey, const QString& line) {
    qInfo().noquote() << line;
    startDetached(stopWatchingScreenShare(shareKey), kLog());
    _vc.toast(QStringLiteral("Couldn't connect to the screen share"));
}

// The watch timers take a null result as "the share has not arrived", whether there is no leg at
// all or the leg has no renderer.
media::RTCVideoRenderer* VcScreenShare::getScreenShareRenderer(const QString& shareKey) const {
    const auto it = _incoming.find(shareKey);
    return it == _incoming.end() ? nullptr : it->second->remoteRenderer();
}

QCoro::Task<void> VcScreenShare::handleScreenOffer(QString from, VcScreenSdpSignal o) {
    const QString sdp = o.sdp;
    if (sdp.isEmpty()) co_return;
    const QString key = shareKeyOf(from, o.origin);
    const std::optional<SignalOrigin> origin = o.origin;
    qInfo().noquote() << kLog(u"Received screen offer from %1 (origin=%2)").arg(from, key);
    // A direct offer comes from the sharer itself.
    if (key != from) {
        vcLog(kLog(u"Ignored screen offer from %1: origin names %2").arg(from, key));
        co_return;
    }
    // An offer may come after the user has stopped watching. Answering it would open a leg that no
    // watch owns.
    if (!st().watchingScreenShares.contains(key)) {
        qInfo().noquote() << kLog(u"Ignoring unsolicited screen offer for %1 (not watching)").arg(key);
        co_return;
    }
    // A direct offer replaces an earlier forwarder assignment. The entry has to go before the leg
    // is attached, since rerequestDirectShare() refuses to act while the share counts as
    // forwarded.
    if (auto it = _forwardedWatches.find(key); it != _forwardedWatches.end()) {
        const QString forwarder = it->second.forwarder;
        _forwardedWatches.erase(it);
        maybeLeaveFwdRoom(forwarder);
    }
    QPointer<VcScreenShare> self(this);
    const auto answer = co_await attachIncomingShare(from, sdp, key, origin, false);
    // No answer means that the leg was refused, replaced or not sealed in time, and then nothing
    // is sent to the sharer.
    if (!self || !answer) co_return;
    send(from, QStringLiteral("screen_answer"), signal::write(VcScreenSdpSignal{*answer, origin}));
}

QCoro::Task<std::optional<QString>> VcScreenShare::attachIncomingShare(QString deliverer, QString offer,
                                                                       QString shareKey,
                                                                       std::optional<SignalOrigin> origin,
                                                                       bool forwarderLeg) {
    // Only a new share counts against the limit. An offer for a share that already has a leg
    // replaces that leg, so it is accepted even when the limit is reached.
    if (!_incoming.contains(shareKey) && int(_incoming.size()) >= kMaxIncomingLegs) {
        qInfo().noquote() << kLog(u"Rejecting screen offer for %1 — incoming cap (%2) reached")
                                 .arg(shareKey)
                                 .arg(kMaxIncomingLegs);
        co_return std::nullopt;
    }
    if (!makeLeg) co_return std::nullopt;
    QPointer<VcScreenShare> self(this);
    // An offer proves that the peer is sharing, even if its screen_state has not been seen. A
    // later re-request depends on this entry being true.
    OrderedMap<bool> sharingMap = st().peerScreenSharing;
    sharingMap.set(shareKey, true);
    setShareState({.peerScreenSharing = sharingMap});
    const QVariantMap ice = forwarderLeg ? forwarderLegIceConfiguration() : _vc.iceConfiguration();
    if (auto old = _incoming.find(shareKey); old != _incoming.end()) {
        auto previous = std::move(old->second);
        _incoming.erase(old);
        startDetached(closeLeg(std::move(previous)), kLog());
    }
    auto made = makeLeg(ice, forwarderLeg);
    ScreenShareLeg* leg = made.get();
    leg->audioOutputDeviceId = audioOutputDevice();
    // Only direct legs send their candidates one by one. For a forwarder leg,
    // handleFwdEgressOffer() waits for the gathered description and sends that as the answer.
    if (!forwarderLeg)
        leg->onIceCandidate = [this, self, deliverer, origin](const LegCandidate& c) {
            if (!self) return;
            send(deliverer, QStringLiteral("screen_ice"),
                 candidateJson(c, QStringLiteral("incoming"), origin));
        };
    leg->onRemoteStream = [this, self, shareKey] {
        if (!self) return;
        qInfo().noquote() << kLog(u"Screen share track ready from ") + shareKey;
        // The arrival of the track is what ends the waiting: without this the no-show timer would
        // still be running for a share that works.
        cancelTimer(_watchTimers, shareKey);
        if (!st().focusedScreenSharePeerId) setShareState({.focusedScreenSharePeerId = shareKey});
        emit renderersChanged();
    };
    leg->onLegDown = [this, self, shareKey, leg, forwarderLeg] {
        if (!self) return;
        const auto it = _incoming.find(shareKey);
        // A leg that has been replaced or closed on purpose is no longer in the map under its own
        // address, so its end starts no recovery.
        if (it == _incoming.end() || it->second.get() != leg) return;
        // The recovery depends on who delivered the share. A lost forwarder is given up in favour
        // of the direct path, while a lost direct leg is simply requested again from the sharer.
        if (forwarderLeg) {
            vcLog(kLog(u"Forwarder leg for %1 disconnected — walking the fallback ladder").arg(shareKey));
            startDetached(fallbackToDirect(shareKey), kLog());
        } else {
            startDetached(rerequestDirectShare(shareKey), kLog());
        }
    };
    // The leg is stored before the offer is handled, so that candidates arriving during that await
    // find it instead of being parked.
    _incoming[shareKey] = std::move(made);
    _incomingOrigins[shareKey] = ShareOrigin{deliverer, origin ? origin->kindOrScreen() : kScreen,
                                             origin ? origin->stream : QString()};
    const QString answer = co_await leg->handleOffer(offer);
    if (!self) co_return std::nullopt;
    // A second offer for the same share may have replaced this leg while its answer was being
    // made. The pointer is compared before the leg is read again.
    const auto current = _incoming.find(shareKey);
    if (current == _incoming.end() || current->second.get() != leg) co_return std::nullopt;
    const quint64 serial = leg->serial;
    _describedLegs.insert(serial);
    co_await reseal();
    if (!self) co_return std::nullopt;
    // Nothing is answered before the leg's frames can be opened: without the key, not yet.
    const bool sealed = co_await untilSealed(serial);
    if (!self || !sealed) co_return std::nullopt;
    if (!forwarderLeg) {
        // The wait for the key is another point where the leg may have been replaced, so the
        // parked candidates are handed over only if it is still the current one.
        const auto again = _incoming.find(shareKey);
        if (again != _incoming.end() && again->second.get() == leg)
            flushEarlyIce(QStringLiteral("incoming:") + shareKey, *leg);
    }
    co_return answer;
}

// Restarts the wait for a picture after the way to the share has changed. Nothing is armed if the
// picture is already there. When time runs out, the direct path is tried while fallbacks remain,
// and after that the watch is reverted.
void VcScreenShare::armWatchNoShowTimer(const QString& shareKey) {
    if (!st().watchingScreenShares.contains(shareKey) || getScreenShareRenderer(shareKey)) return;
    armTimer(_watchTimers, shareKey, timings.watchMs, [this, shareKey] {
        if (!st().watchingScreenShares.contains(shareKey) || getScreenShareRenderer(shareKey)) return;
        if (_fallbackAttempts[shareKey] >= kMaxFallbacks) {
            revertWatch(shareKey, kLog(u"Watch of %1 timed out — reverting").arg(shareKey));
            return;
        }
        startDetached(fallbackToDirect(shareKey), kLog());
    });
}

// Asks the sharer for a new direct leg after the old one died. It does nothing when the watch or
// the share has ended, or when a forwarder now serves the share, because that case has its own
// fallback.
QCoro::Task<void> VcScreenShare::rerequestDirectShare(QString shareKey) {
    if (!st().watchingScreenShares.contains(shareKey) || !st().peerScreenSharing.value(shareKey, false) ||
        !joined() || _forwardedWatches.contains(shareKey))
        co_return;
    // This refers to an entry of the map, so it is used only before the co_await below; the entry
    // may be erased while the call is suspended. The count is cleared when the watch stops, so a
    // new watch starts with all its attempts.
    int& count = _directRerequests[shareKey];
    if (count >= kMaxRerequests) {
        vcLog(kLog(u"Direct share from %1 died again — giving up").arg(shareKey));
        co_return;
    }
    ++count;
    vcLog(kLog(u"Direct share leg from %1 died — re-requesting (attempt %2, receiver-initiates)")
              .arg(shareKey)
              .arg(count));
    QPointer<VcScreenShare> self(this);
    const QString hint = co_await routeHintTo(shareKey);
    if (!self || !st().watchingScreenShares.contains(shareKey) || !joined()) co_return;
    send(shareKey, QStringLiteral("screen_watch"), watchPayload(shareKey, hint));
    armWatchNoShowTimer(shareKey);
}

// Names the share as its forwarder knows it. With no forwarder entry the result has kind "screen"
// and an empty stream, so callers that are about to erase the entry must call this first.
SignalOrigin VcScreenShare::forwardedOrigin(const QString& shareKey) const {
    const auto it = _forwardedWatches.find(shareKey);
    return SignalOrigin{shareKey, it != _forwardedWatches.end() ? it->second.kind : kScreen,
                        it != _forwardedWatches.end() ? it->second.stream : QString()};
}

QCoro::Task<void> VcScreenShare::fallbackToDirect(QString shareKey) {
    if (auto it = _forwardedWatches.find(shareKey); it != _forwardedWatches.end()) {
        const QString forwarder = it->second.forwarder;
        // Read before the entry is erased, since the detach has to carry the kind and stream
        // stored in it.
        const SignalOrigin origin = forwardedOrigin(shareKey);
        _forwardedWatches.erase(it);
        sendFwd(forwarder, QStringLiteral("fwd_detach"), originOnly(origin));
        maybeLeaveFwdRoom(forwarder);
    }
    // The forwarder has been told to detach by now even if nobody is watching any more; only the
    // new request depends on the watch.
    if (!st().watchingScreenShares.contains(shareKey)) co_return;
    int& count = _fallbackAttempts[shareKey];
    if (count >= kMaxFallbacks) co_return;
    ++count;
    if (!joined()) co_return;
    vcLog(kLog(u"Forwarder path failed for %1 — re-watching (attempt %2)").arg(shareKey).arg(count));
    // The "direct_failed" route tells the sharer why the request comes again, in place of a
    // freshly probed route.
    send(shareKey, QStringLiteral("screen_watch"), watchPayload(shareKey, QStringLiteral("direct_failed")));
    // This timer replaces the earlier one for the share and does not try again: if the requested
    // share does not arrive, the watch is reverted.
    armTimer(_watchTimers, shareKey, timings.watchMs, [this, shareKey] {
        if (!st().watchingScreenShares.contains(shareKey) || getScreenShareRenderer(shareKey)) return;
        revertWatch(shareKey, kLog(u"Direct fallback for %1 timed out — reverting").arg(shareKey));
    });
}

// Ends a watch and everything kept for it. The share leaves the watching set before the first
// co_await, so a second call returns at once and timers or offers that come in meanwhile see that
// it is no longer wanted.
QCoro::Task<void> VcScreenShare::stopWatchingScreenShare(QString shareKey) {
    if (!st().watchingScreenShares.contains(shareKey)) co_return;
    QPointer<VcScreenShare> self(this);
    cancelTimer(_watchTimers, shareKey);
    cancelTimer(_reprobeTimers, shareKey);
    _lastRouteHint.erase(shareKey);
    _earlyShareIce.erase(QStringLiteral("incoming:") + shareKey);
    PeerSet watching = st().watchingScreenShares;
    watching.remove(shareKey);
    VoiceChannelState::Changes changes{.watchingScreenShares = watching};
    // The focus moves only if this very screen share had it. The order is another watched share,
    // the own share, the own camera, then the first peer with a camera on. If C is still watched,
    // C gets the focus even when the own camera is running.
    if (st().focusedScreenSharePeerId == shareKey && st().focusedSourceType == kScreen) {
        std::optional<QString> focus;
        QString type = kScreen;
        for (const auto& [peer, on] : st().peerScreenSharing)
            if (on && watching.contains(peer)) {
                focus = peer;
                break;
            }
        if (!focus && st().isScreenSharing) focus = ownId();
        if (!focus) {
            if (st().isCameraOn) {
                focus = ownId();
                type = QStringLiteral("camera");
            } else {
                for (const auto& [peer, on] : st().peerCameraOn)
                    if (on) {
                        focus = peer;
                        type = QStringLiteral("camera");
                        break;
                    }
            }
        }
        if (focus) {
            changes.focusedScreenSharePeerId = *focus;
            changes.focusedSourceType = type;
        } else {
            changes.clearFocusedSharer = true;
        }
    }
    setShareState(changes);
    if (auto receiver = _receivers.find(shareKey); receiver != _receivers.end()) {
        // The receiver is detached from the level meter before it is stopped and destroyed, so the
        // meter is not left holding a pointer to it.
        ShareAudioLevel::detach(receiver->second.get());
        receiver->second->stop();
        _receivers.erase(receiver);
    }
    _incomingOrigins.erase(shareKey);
    if (auto it = _incoming.find(shareKey); it != _incoming.end()) {
        auto leg = std::move(it->second);
        // Taken out of the map before the close is awaited, so the end of the leg is not mistaken
        // for a failure that calls for a new request.
        _incoming.erase(it);
        co_await closeLeg(std::move(leg));
        if (!self) co_return;
    }
    setForwarderExpectation(shareKey, false);
    // The attempt counters belong to one watch. Clearing them gives the next watch of the same
    // share its full number of tries.
    _fallbackAttempts.erase(shareKey);
    _directRerequests.erase(shareKey);
    _selfAttachRetried.remove(shareKey);
    if (auto it = _forwardedWatches.find(shareKey); it != _forwardedWatches.end()) {
        const QString forwarder = it->second.forwarder;
        const SignalOrigin origin = forwardedOrigin(shareKey);
        _forwardedWatches.erase(it);
        sendFwd(forwarder, QStringLiteral("fwd_detach"), originOnly(origin));
        maybeLeaveFwdRoom(forwarder);
    }
    // The sharer is told last, after the local clean-up, and only if the channel is still joined.
    if (joined()) send(shareKey, QStringLiteral("screen_watch"), QStringLiteral("{\"want\":false}"));
}

QCoro::Task<void> VcScreenShare::handleScreenAssign(QString from, ScreenAssignSignal o) {
    const SignalOrigin origin = o.origin;
    const QString share = origin.peer;
    const QString forwarder = o.forwarder;
    const QString feedTarget = o.feedTarget.value_or(QString());
    // An assignment that arrives after the user closed the share must not bring the watch back.
    if (share.isEmpty() || !st().watchingScreenShares.contains(share)) co_return;
    // Only the sharer places its viewers.
    if (share != from) {
        vcLog(kLog(u"Ignored screen_assign from %1 for %2's share").arg(from, share));
        co_return;
    }
    QPointer<VcScreenShare> self(this);
    // Kept before anything changes, because it is needed twice: to see whether the forwarder
    // differs and, at the end, to leave the old forwarder's room.
    const QString current = forwardedWatch(share).value_or(QString());
    // One message can carry a feed order, a placement or both. If the feed changed and the
    // forwarder is the same, there is nothing more to do. A direct viewer told to feed F, with no
    // forwarder named, starts the feed and keeps its direct leg.
    if (handleFeedDelegation(share, origin, feedTarget) && forwarder == current) co_return;
    // An empty forwarder places the viewer back on the direct path. The sharer's own offer is
    // expected next, and the timer covers the case that it never comes.
    if (forwarder.isEmpty()) {
        if (auto it = _forwardedWatches.find(share); it != _forwardedWatches.end()) {
            const QString old = it->second.forwarder;
            _forwardedWatches.erase(it);
            maybeLeaveFwdRoom(old);
        }
        armWatchNoShowTimer(share);
        co_return;
    }
    // With forced relaying, only the forwarder named by forwarderInfo() is accepted. If that is X,
    // an assignment to X goes on while one to another peer Y is refused and the direct path
    // requested. If no such forwarder is known, every assignment is refused.
    const ForwarderInfo infra = forwarderInfo();
    if (_vc.alwaysRelayCalls && _vc.alwaysRelayCalls() &&
        (infra.peerId.isEmpty() || forwarder != infra.peerId)) {
        vcLog(
            kLog(u"screen_assign names a peer forwarder while Always-relay is on — refusing, "
                 "walking the ladder"));
        co_await fallbackToDirect(share);
        co_return;
    }
    // The own device id is needed to tell whether the named forwarder is this device. If it cannot
    // be learned, the forwarder is treated as a remote one.
    if (_vc._localPeerId.isEmpty() && localDevicePeerId) {
        try {
            const auto id = co_await localDevicePeerId();
            if (!self) co_return;
            if (id) _vc._localPeerId = *id;
        } catch (...) {
        }
    }
    const bool ownEngine = !_vc._localPeerId.isEmpty() && forwarder == _vc._localPeerId;
    _selfAttachRetried.remove(share);
    // The new assignment is recorded before the old leg is closed, so a re-request that runs
    // during the close sees the share as forwarded and does not ask for a direct leg as well.
    _forwardedWatches[share] = ShareOrigin{forwarder, origin.kindOrScreen(), origin.stream};
    if (auto it = _incoming.find(share); it != _incoming.end()) {
        auto leg = std::move(it->second);
        _incoming.erase(it);
        _incomingOrigins.erase(share);
        co_await closeLeg(std::move(leg));
        if (!self) co_return;
    }
    // The room of a remote forwarder is joined before the attach is sent to it. The own engine
    // needs no room. A failed join is not fatal here, since the no-show timer below still leads to
    // the fallback.
    if (!ownEngine && joinForwarderRoom) {
        try {
            co_await joinForwarderRoom(forwarder);
        } catch (...) {
        }
        if (!self) co_return;
    }
    co_await sendFwdAwaited(forwarder, QStringLiteral("fwd_attach"), originOnly(origin));
    if (!self) co_return;
    // The former forwarder's room is left only after the new attach has gone out, and not at all
    // when the forwarder stayed the same.
    if (!current.isEmpty() && current != forwarder) maybeLeaveFwdRoom(current);
    armWatchNoShowTimer(share);
    vcLog(kLog(u"Assigned to %1 for %2 — attaching")
              .arg(ownEngine ? QStringLiteral("OUR OWN engine") : QStringLiteral("forwarder"), share));
}

// Starts, stops or moves the feed this node supplies to a forwarder, and returns true only if
// something changed. With F being fed, target G stops F and starts G, an empty target just stops
// F, and target F again returns false.
bool VcScreenShare::handleFeedDelegation(const QString& shareKey, const SignalOrigin& origin,
                                         const QString& target) {
    const QString current = _suppliedFeeds.contains(shareKey) ? _suppliedFeeds[shareKey] : QString();
    if (target == current) return false;
    if (!target.isEmpty()) {
        // A refused order returns false, so the caller still carries out the placement in the same
        // message. A feed already running is left as it is. Stopping a feed does not pass through
        // these checks.
        if (_vc.alwaysRelayCalls && _vc.alwaysRelayCalls()) {
            vcLog(kLog(u"Refusing feeder delegation — Always relay calls is on"));
            return false;
        }
        if (!canForwardShares()) return false;
    }
    const QString kind = origin.kindOrScreen();
    const QString stream = origin.stream;
    if (!current.isEmpty()) {
        vcLog(kLog(u"Stopping feed of %1 for %2").arg(current, shareKey));
        // The old feed is switched off before the new one starts, so a share is fed to one
        // forwarder at a time.
        setForwarderFeed(shareKey, kind, stream, current, false);
        _suppliedFeeds.erase(shareKey);
    }
    if (!target.isEmpty()) {
        vcLog(kLog(u"Elected as FEEDER for %1 → %2 (re-emitting our copy into its ingest)")
                  .arg(shareKey, target));
        _suppliedFeeds[shareKey] = target;
        setForwarderFeed(shareKey, kind, stream, target, true);
    }
    return true;
}

QCoro::Task<void> VcScreenShare::handleFwdEgressOffer(QString from, ForwarderSignal o) {
    const QString share = o.origin ? o.origin->peer : QString();
    const QString offer = o.sdp;
    // Only the forwarder this share is currently assigned to may deliver it. An offer from an
    // earlier forwarder, arriving after a new assignment, is dropped here.
    if (share.isEmpty() || offer.isEmpty() || forwardedWatch(share) != from ||
        !st().watchingScreenShares.contains(share))
        co_return;
    QPointer<VcScreenShare> self(this);
    const std::optional<SignalOrigin> origin = o.origin;
    const auto answer = co_await attachIncomingShare(from, offer, share, origin, true);
    if (!self || !answer) co_return;
    // The gathered description is preferred because no candidates are sent separately for this
    // leg. If it is missing or empty, the plain answer is sent instead.
    std::optional<QString> gathered;
    if (auto it = _incoming.find(share); it != _incoming.end())
        gathered = co_await it->second->gatheredLocalSdp();
    if (!self) co_return;
    const QString sdp = gathered && !gathered->isEmpty() ? *gathered : *answer;
    // Named, not a temporary in the co_await: GCC 12 may destroy those twice.
    const QString reply = signal::write(ForwarderEgressAnswerSignal{origin, sdp});
    co_await sendFwdAwaited(from, QStringLiteral("fwd_egress_answer"), reply);
}

void VcScreenShare::handleFwdError(const QString& from, const ForwarderSignal& o) {
    const QString share = o.origin ? o.origin->peer : QString();
    const QString code = o.code;
    // The same sender can matter in three roles, tested in this order: a forwarder we feed, a
    // branch of our own share, and the forwarder that serves our watch. Each case returns, so one
    // error is handled in one role only.
    if (auto it = _suppliedFeeds.find(share); it != _suppliedFeeds.end() && it->second == from) {
        vcLog(kLog(u"Fed forwarder %1 refused our ingest (%2) — reporting the feed down").arg(from, code));
        sendFeedState(share, from, false);
        _suppliedFeeds.erase(share);
        return;
    }
    // The error concerns our own share only if the sender is one of our branches and the share
    // carries our id. Its viewers then go back to direct legs.
    if (branchFor(from) && _sharePeerId && share == *_sharePeerId) {
        vcLog(kLog(u"Forwarder %1 refused our stream (%2) — reverting its viewers").arg(from, code));
        // A forwarder that leaves the channel watches no more either: it is not placed again.
        if (code == QLatin1String("forwarder_gone")) {
            _shareWatchers.remove(from);
            _viewerCaps.remove(from);
            _viewerProfiles.remove(from);
        }
        startDetached(revertBranchViewersToDirect(from), kLog());
        return;
    }
    // From here on the error is about a share we watch, and it counts only if it comes from the
    // forwarder now assigned to it.
    if (forwardedWatch(share) != from) return;
    // A forwarder that leaves the channel tells the sharer too, which serves this viewer again (an
    // assignment to nobody and a direct offer): the watch waits for that under its no-show timer.
    // Reporting the direct path failed instead would have the sharer place it on another forwarder.
    if (code == QLatin1String("forwarder_gone")) {
        vcLog(kLog(u"Forwarder %1 left — waiting for %2 to serve the watch again").arg(from, share));
        _forwardedWatches.erase(share);
        maybeLeaveFwdRoom(from);
        if (auto it = _incoming.find(share); it != _incoming.end()) {
            auto leg = std::move(it->second);
            _incoming.erase(it);
            _incomingOrigins.erase(share);
            startDetached(closeLeg(std::move(leg)), kLog());
        }
        armWatchNoShowTimer(share);
        emit renderersChanged();
        return;
    }
    // This covers an attach to our own engine that arrived before the stream was registered there.
    // It is repeated once after a short delay; the share is remembered in _selfAttachRetried, so a
    // second such error goes on to the fallback below.
    if (code == QLatin1String("unknown_stream") && from == _vc._localPeerId &&
        !_selfAttachRetried.contains(share)) {
        _selfAttachRetried.insert(share);
        vcLog(kLog(u"Self-attach raced the register for %1 — retrying once").arg(share));
        QPointer<VcScreenShare> self(this);
        QTimer::singleShot(timings.selfAttachRetryMs, this, [this, self, share, from] {
            // The assignment may have changed during the delay, so the attach is repeated only if
            // the same forwarder still serves a share that is still watched.
            if (!self || forwardedWatch(share) != from || !st().watchingScreenShares.contains(share)) return;
            sendFwd(from, QStringLiteral("fwd_attach"), originOnly(forwardedOrigin(share)));
        });
        return;
    }
    startDetached(fallbackToDirect(share), kLog());
}

// Tells the sharer whether the feed this node supplies to the forwarder is up, so the report goes
// to the sharer and not to the forwarder.
void VcScreenShare::sendFeedState(const QString& shareKey, const QString& forwarder, bool up) {
    if (!joined()) return;
    send(shareKey, QStringLiteral("screen_feed_state"),
         signal::write(ScreenFeedStateSignal{forwardedOrigin(shareKey), forwarder, up}));
}

// ---- routes ----

QCoro::Task<QString> VcScreenShare::routeHintTo(QString shareKey) {
    // A share that already comes through a forwarder is reported as "relay" without a probe.
    if (_forwardedWatches.contains(shareKey)) co_return QStringLiteral("relay");
    if (qEnvironmentVariable("TARVEX_FORCE_RELAY_ROUTE") == QLatin1String("1"))
        vcLog(kLog(u"route hint forced to relay (TARVEX_FORCE_RELAY_ROUTE)"));
    co_return co_await probeRouteFresh(shareKey);
}

// Finds the route to the sharer without using the last hint. The forced settings are tested first
// and give "relay" with no probe. An empty string means that the route is unknown, either because
// no probe is available or because it failed.
QCoro::Task<QString> VcScreenShare::probeRouteFresh(QString shareKey) {
    if (qEnvironmentVariable("TARVEX_FORCE_RELAY_ROUTE") == QLatin1String("1"))
        co_return QStringLiteral("relay");
    if (_vc.alwaysRelayCalls && _vc.alwaysRelayCalls()) co_return QStringLiteral("relay");
    if (!probeRoute) co_return QString();
    try {
        co_return co_await probeRoute(shareKey);
    } catch (...) {
        co_return QString();
    }
}

bool VcScreenShare::canReprobeRoute(const QString& shareKey) const {
    return joined() && st().watchingScreenShares.contains(shareKey) &&
           !(_vc.alwaysRelayCalls && _vc.alwaysRelayCalls());
}

// Checks the route once more after a delay, because the first probe may have come too early to
// find a direct path. The request is repeated only when the route has improved to "direct".
void VcScreenShare::scheduleRouteReprobe(const QString& shareKey, int delayMs) {
    if (!canReprobeRoute(shareKey)) return;
    armTimer(_reprobeTimers, shareKey, delayMs, [this, shareKey] {
        if (!canReprobeRoute(shareKey)) return;
        QPointer<VcScreenShare> self(this);
        // The object and key are passed as parameters, not captured. Parameters are copied into
        // the coroutine's frame, while captures would live in the temporary lambda, which is gone
        // once the coroutine has first suspended.
        [](QPointer<VcScreenShare> self, QString key) -> QCoro::Task<void> {
            const QString route = co_await self->probeRouteFresh(key);
            if (!self) co_return;
            const auto last = self->_lastRouteHint.find(key);
            const QString lastHint = last != self->_lastRouteHint.end() ? last->second : QString();
            // Only a change to "direct" is worth a new request. A last hint of "relay" followed by
            // "direct" sends one; "direct" followed by "direct" does not, nor does an empty result
            // or a change to "relay".
            if (route.isEmpty() || route == lastHint || route != QLatin1String("direct")) co_return;
            // Tested again after the probe, since the watch may have ended or relaying may have
            // been switched on while it ran.
            if (!self->canReprobeRoute(key)) co_return;
            self->vcLog(kLog(u"Route re-probe for %1: %2 → direct — re-sending watch")
                            .arg(key, last != self->_lastRouteHint.end() ? lastHint : QStringLiteral("?")));
            self->send(key, QStringLiteral("screen_watch"),
                       self->watchPayload(key, QStringLiteral("direct")));
        }(self, shareKey);
    });
}

}  // namespace tarvex
