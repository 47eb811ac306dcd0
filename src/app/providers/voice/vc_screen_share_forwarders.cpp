// The forwarder ladder of the own share: placing each viewer on a direct leg or a branch of a peer or
// infrastructure forwarder, rebalancing and tearing branches down, and the branches' ingest legs,
// registration and feeders.
#include "vc_screen_share.h"

#include <QDebug>
#include <QPointer>

#include <algorithm>

#include "app/detached_task.h"
#include "app/models/qt_text.h"
#include "vc_screen_share_parts.h"
#include "voice_channel_notifier.h"

namespace tarvex {

using namespace vc_screen_share_parts;

// ---- placement ----

const VcScreenShare::Branch* VcScreenShare::branchFor(const QString& forwarder) const {
    // Forwarder names are unique among the branches, as assignViewerToForwarder creates one only
    // when this lookup fails. The pointer belongs to _branches and dies with the branch in
    // teardownBranch, so callers look it up again after a co_await instead of keeping it.
    for (const auto& b : _branches)
        if (b->forwarder == forwarder) return b.get();
    return nullptr;
}

VcScreenShare::Branch* VcScreenShare::mutableBranchFor(const QString& forwarder) {
    return const_cast<Branch*>(branchFor(forwarder));
}

// Finds a viewer by its membership of a branch. The peer that runs a branch is not in that
// branch's own viewers, so for it branchOf is null while branchFor is not; code that asks whether
// someone is placed has to check both.
const VcScreenShare::Branch* VcScreenShare::branchOf(const QString& viewer) const {
    for (const auto& b : _branches)
        if (b->viewers.contains(viewer)) return b.get();
    return nullptr;
}

VcScreenShare::Branch* VcScreenShare::mutableBranchOf(const QString& viewer) {
    return const_cast<Branch*>(branchOf(viewer));
}

// Concerns shares watched here, not the own share: nullopt means no forwarded watch is recorded
// under that key.
std::optional<QString> VcScreenShare::forwardedWatch(const QString& shareKey) const {
    const auto it = _forwardedWatches.find(shareKey);
    if (it == _forwardedWatches.end()) return std::nullopt;
    return it->second.forwarder;
}

// A viewer that already has a direct leg gets false too, so callers can go on to open a leg
// without creating a second one.
bool VcScreenShare::canOpenDirect(const QString& viewer) const {
    return _vc._connectedPeers.contains(viewer) && !_outgoing.contains(viewer) &&
           int(_outgoing.size()) < kMaxDirectLegs;
}

// Handles both opting in and opting out, and also a repeated watch from someone already served,
// which may carry a new size or route. The arguments are taken by value because the coroutine
// outlives the call that started it once it suspends.
QCoro::Task<void> VcScreenShare::handleScreenWatch(QString viewer, VcScreenWatchSignal o) {
    const bool want = o.want;
    // A display side is at most a few thousand pixels; anything else counts as unknown.
    const auto side = [](std::optional<qint64> v) { return v && *v > 0 && *v <= 65535 ? int(*v) : 0; };
    const int width = side(o.viewerWidth);
    const int height = side(o.viewerHeight);
    // Missing flags count as false. A missing route matches none of the route names tested below,
    // so such a viewer is taken off any branch it sits on and served by a direct leg if there is
    // room.
    ViewerProfile profile{o.fwdCapable.value_or(false), o.fwdFeed.value_or(false),
                          o.fwdSimulcast.value_or(false), o.relayPrivate.value_or(false),
                          o.route.value_or(QString())};
    qInfo().noquote() << kLog(
                             u"Screen watch from %1: want=%2 viewer=%3x%4 route=%5 "
                             "fwd_capable=%6 relay_private=%7 fwd_simulcast=%8 fwd_feed=%9")
                             .arg(viewer, flagText(want))
                             .arg(width)
                             .arg(height)
                             .arg(profile.route, flagText(profile.fwdCapable), flagText(profile.relayPrivate),
                                  flagText(profile.fwdSimulcast), flagText(profile.fwdFeed));
    // This object can be destroyed while a co_await is pending. After each one self is tested
    // before any member is touched again; keep that order when adding steps.
    QPointer<VcScreenShare> self(this);
    if (!want) {
        // The watcher entry goes before the branches are touched: teardownBranch hands a demoted
        // forwarder a new direct leg only while it is still in _shareWatchers, and this viewer has
        // just opted out.
        _shareWatchers.remove(viewer);
        _viewerCaps.remove(viewer);
        _viewerProfiles.remove(viewer);
        if (const Branch* b = branchOf(viewer)) co_await removeViewerFromBranch(b->forwarder, viewer);
        if (!self) co_return;
        if (branchFor(viewer)) {
            vcLog(kLog(u"Peer forwarder %1 stopped watching — reverting its branch").arg(viewer));
            co_await revertBranchViewersToDirect(viewer);
            if (!self) co_return;
        }
        if (auto it = _outgoing.find(viewer); it != _outgoing.end()) {
            // The leg is taken out of the map before the wait, so code running meanwhile sees the
            // slot as free and no iterator is held across the suspension.
            auto leg = std::move(it->second);
            _outgoing.erase(it);
            qInfo().noquote() << kLog(u"Stopped sending share to %1 (viewer opted out)").arg(viewer);
            co_await closeLeg(std::move(leg));
        }
        co_return;
    }
    if (!sharing()) co_return;
    _shareWatchers.insert(viewer);
    _viewerCaps.set(viewer, QSize(width, height));
    _viewerProfiles.set(viewer, profile);
    const QString& route = profile.route;
    if (route == QLatin1String("relay") || route == QLatin1String("direct_failed")) {
        // The reporter may itself be a forwarder. Its branch is dissolved first and its viewers
        // barred from it, then it is placed like any other viewer by the steps below.
        if (route == QLatin1String("direct_failed") && branchFor(viewer)) {
            vcLog(kLog(u"Forwarder %1 reported direct_failed — demoting its branch").arg(viewer));
            co_await revertBranchViewersToDirect(viewer);
            if (!self) co_return;
        }
        const Branch* b = branchOf(viewer);
        if (route == QLatin1String("direct_failed") && b) {
            // The name is copied because the branch may be gone after the wait. Barring the
            // forwarder for this viewer keeps pickForwarderFor below from returning the one that
            // just failed.
            const QString forwarder = b->forwarder;
            PeerSet excluded = _excluded.value(viewer);
            excluded.insert(forwarder);
            _excluded.set(viewer, excluded);
            co_await removeViewerFromBranch(forwarder, viewer);
            if (!self) co_return;
        }
        // A relayed viewer that already runs or sits on a branch stays there. Its reported size
        // may have changed, so the registration and the ingest cap are refreshed instead of moving
        // it.
        if (route == QLatin1String("relay")) {
            if (branchFor(viewer)) {
                co_await reofferIngest(viewer);
                co_return;
            }
            if (const Branch* on = branchOf(viewer)) {
                co_await reofferIngest(on->forwarder);
                co_return;
            }
        }
        // With no forwarder to be had, control falls through and the viewer is tried on a direct
        // leg after all.
        if (const auto forwarder = pickForwarderFor(viewer)) {
            co_await assignViewerToForwarder(viewer, *forwarder);
            co_return;
        }
    }
    // A direct viewer stays on its branch only while other direct legs are running. With none, it
    // is taken off below and can have the direct leg itself.
    if (route == QLatin1String("direct") && branchOf(viewer) && !_outgoing.empty()) {
        co_await reofferIngest(branchOf(viewer)->forwarder);
        co_return;
    }
    if (const Branch* b = branchOf(viewer)) {
        co_await removeViewerFromBranch(b->forwarder, viewer);
        if (!self) co_return;
    }
    // True means the viewer now runs its own branch and sees the share through it, so it needs no
    // direct leg. The call also returns true when this object died on the way, which is why
    // nothing is touched before returning.
    if (co_await maybeRebalanceOntoCandidate(viewer)) co_return;
    if (!self || !sharing()) co_return;
    const auto existing = _outgoing.find(viewer);
    if (existing == _outgoing.end()) {
        std::optional<QString> target;
        // The first direct viewer gets a plain leg. Spreading starts only when at least one direct
        // copy is already being uploaded, as it exists to stop that number growing.
        if (route == QLatin1String("direct") && !_outgoing.empty()) target = pickSpreadTargetFor(viewer);
        if (target) {
            const qsizetype copies = qsizetype(_outgoing.size());
            vcLog(
                kLog(u"Upload spreading: direct viewer %1 → %2 (%3 direct cop%4 running)")
                    .arg(viewer, *target == viewer ? QStringLiteral("own branch (self-promotion)") : *target)
                    .arg(copies)
                    .arg(copies == 1 ? QStringLiteral("y") : QStringLiteral("ies")));
            co_await assignViewerToForwarder(viewer, *target);
        } else if (int(_outgoing.size()) < kMaxDirectLegs) {
            // Without a connection nothing is sent now. The viewer stays in _shareWatchers, and
            // onMemberConnectionUp opens the leg once the connection is there.
            if (_vc._connectedPeers.contains(viewer)) co_await sendScreenShareToPeer(viewer);
        } else {
            qInfo().noquote() << kLog(u"Watch request from %1 ignored — outgoing cap (%2) reached")
                                     .arg(viewer)
                                     .arg(kMaxDirectLegs);
        }
        co_return;
    }
    // The viewer already has a direct leg, so this is a change of size. The cap is changed on the
    // running leg first, and the share is offered again only if the leg refuses.
    const QSize cap = effectiveCapFor(viewer);
    const bool applied = co_await existing->second->updateResolutionCap(cap.width(), cap.height());
    if (!self || applied) co_return;
    qInfo().noquote() << kLog(u"Live cap change rejected for %1 — re-offering share at %2x%3")
                             .arg(viewer)
                             .arg(cap.width())
                             .arg(cap.height());
    co_await sendScreenShareToPeer(viewer);
}

// Takes the first match in the order the branches were created, so an older branch fills up to
// kPeerForwarderLoad before a later one is used. A viewer is never sent to the branch it runs
// itself, and infrastructure branches do not count here.
std::optional<QString> VcScreenShare::peerBranchWithRoom(const QString& viewer,
                                                         const PeerSet& excluded) const {
    for (const auto& b : _branches)
        if (b->isPeer && b->forwarder != viewer && !excluded.contains(b->forwarder) &&
            b->load() < kPeerForwarderLoad)
            return b->forwarder;
    return std::nullopt;
}

// Chooses for a viewer that cannot be reached directly, in order: a running peer branch with room,
// a capable watcher to promote, the infrastructure forwarder. A viewer that forwards itself gets
// none, nor does one that has used up kMaxExcluded failed forwarders. With relayPrivate set, the
// peer steps are skipped.
std::optional<QString> VcScreenShare::pickForwarderFor(const QString& viewer) const {
    if (branchFor(viewer)) return std::nullopt;
    const PeerSet excluded = _excluded.value(viewer);
    if (excluded.size() >= kMaxExcluded) return std::nullopt;
    if (!_viewerProfiles.value(viewer).relayPrivate) {
        if (const auto peer = peerBranchWithRoom(viewer, excluded)) return peer;
        for (const auto& [member, p] : _viewerProfiles)
            if (member != viewer && !excluded.contains(member) && p.fwdCapable &&
                p.route == QLatin1String("direct") && _shareWatchers.contains(member) && !branchFor(member))
                return member;
    }
    const ForwarderInfo infra = forwarderInfo();
    if (infra.usable() && !excluded.contains(infra.peerId)) return infra.peerId;
    return std::nullopt;
}

// Besides being capable and directly reachable, the member must be free: neither running a branch
// nor being served by one.
bool VcScreenShare::isPromotable(const QString& member, const PeerSet& excluded) const {
    const ViewerProfile* p = _viewerProfiles.find(member);
    return p && p->fwdCapable && p->route == QLatin1String("direct") && _shareWatchers.contains(member) &&
           !branchFor(member) && !branchOf(member) && !excluded.contains(member);
}

// Chooses for a viewer that could be served directly, so the aim is to save upload copies, not to
// reach it. The order of the steps below follows from that.
std::optional<QString> VcScreenShare::pickSpreadTargetFor(const QString& viewer) const {
    const PeerSet excluded = _excluded.value(viewer);
    if (excluded.size() >= kMaxExcluded) return std::nullopt;
    if (!_viewerProfiles.value(viewer).relayPrivate) {
        if (const auto peer = peerBranchWithRoom(viewer, excluded)) return peer;
        // Promoting someone who holds a direct leg costs no extra copy, as the ingest replaces
        // that leg. With one leg to A and B arriving, A gets a branch with B on it,
        // assignViewerToForwarder closes A's direct leg, and one upload still runs.
        for (const auto& [holder, leg] : _outgoing)
            if (holder != viewer && isPromotable(holder, excluded)) return holder;
        // A self-promoted viewer costs as much as a direct leg, but its branch can take later
        // viewers through peerBranchWithRoom.
        if (isPromotable(viewer, excluded)) return viewer;
        for (const auto& [member, p] : _viewerProfiles)
            if (member != viewer && isPromotable(member, excluded)) return member;
    }
    const ForwarderInfo infra = forwarderInfo();
    if (infra.usable() && !excluded.contains(infra.peerId)) {
        // The infrastructure forwarder is used for spreading only when our ingest to it already
        // runs, since opening one would add the very copy that spreading is meant to avoid.
        const Branch* b = branchFor(infra.peerId);
        if (b && !b->isPeer && b->ingest) return infra.peerId;
    }
    return std::nullopt;
}

// Promotes a newly capable direct watcher by moving some viewers to it from the infrastructure
// branch. Returns false, having changed nothing, if the candidate is unfit or there is nobody to
// move; the caller then goes on to place the candidate itself.
QCoro::Task<bool> VcScreenShare::maybeRebalanceOntoCandidate(QString candidate) {
    if (!sharing()) co_return false;
    const ViewerProfile* p = _viewerProfiles.find(candidate);
    if (!p || !p->fwdCapable || p->route != QLatin1String("direct") || p->relayPrivate) co_return false;
    if (!_shareWatchers.contains(candidate) || branchFor(candidate) || branchOf(candidate)) co_return false;
    const QString infra = forwarderInfo().peerId;
    if (infra.isEmpty() || infra == candidate) co_return false;
    const Branch* b = branchFor(infra);
    if (!b || b->isPeer || b->viewers.isEmpty()) co_return false;
    // The names are collected first because the moves below suspend and change the viewer set. At
    // most kRebalanceBatch are taken, leaving out those who have barred the candidate or have
    // relayPrivate set.
    QStringList taken;
    for (const QString& v : b->viewers) {
        if (taken.size() >= kRebalanceBatch) break;
        if (_shareWatchers.contains(v) && !_viewerProfiles.value(v).relayPrivate &&
            !_excluded.value(v).contains(candidate))
            taken << v;
    }
    if (taken.isEmpty()) co_return false;
    vcLog(kLog(u"Opportunistic rebalance: promoting %1 — migrating %2/%3 viewer(s) off the VPS "
               "branch")
              .arg(candidate)
              .arg(taken.size())
              .arg(b->viewers.size()));
    QPointer<VcScreenShare> self(this);
    for (const QString& v : taken) {
        co_await assignViewerToForwarder(v, candidate);
        if (!self) co_return true;
        // The viewer leaves the old branch only after it was handed to the new one, so it is never
        // unplaced in between. The branch is looked up again each time, as it can vanish during
        // the wait.
        if (Branch* infraBranch = mutableBranchFor(infra)) infraBranch->viewers.remove(v);
    }
    if (Branch* infraBranch = mutableBranchFor(infra); infraBranch && infraBranch->viewers.isEmpty())
        armIdleTimer(*infraBranch);
    co_return true;
}

// Puts a viewer on a branch, creating the branch if needed. Passing the same id twice promotes a
// peer for its own display only. The order matters: branch entry, room, registration and ingest,
// and only then the message that sends the viewer there.
QCoro::Task<void> VcScreenShare::assignViewerToForwarder(QString viewer, QString forwarder) {
    const auto origin = myShareOrigin();
    if (!origin) co_return;
    QPointer<VcScreenShare> self(this);
    bool createdPeer = false;
    const bool created = !branchFor(forwarder);
    if (created) {
        auto b = std::make_unique<Branch>();
        b->forwarder = forwarder;
        // Whether a branch is a peer's is decided here, once: a forwarder that watches the share
        // is a peer, anything else counts as infrastructure.
        b->isPeer = _shareWatchers.contains(forwarder);
        b->simulcast = b->isPeer ? _viewerProfiles.value(forwarder).fwdSimulcast : true;
        const bool simulcast = b->simulcast;
        createdPeer = b->isPeer;
        // The viewer is on the branch before the room is joined: what happens to it meanwhile
        // (its connection coming up, its withdrawal) sees it placed, not waiting for a direct leg.
        if (viewer != forwarder) b->viewers.insert(viewer);
        _branches.push_back(std::move(b));
        if (joinForwarderRoom) {
            // A failed join does not stop the setup. If the exception escaped, the branch would
            // stay in the list with its viewer but without registration or ingest.
            try {
                co_await joinForwarderRoom(forwarder);
            } catch (...) {
            }
            if (!self) co_return;
        }
        if (createdPeer)
            vcLog(kLog(u"Promoted %1 to peer forwarder%2")
                      .arg(forwarder, simulcast ? QStringLiteral(" (simulcast)") : QString()));
    }
    // Looked up afresh because the branch may have been torn down while the room was being joined.
    Branch* b = mutableBranchFor(forwarder);
    if (!b) co_return;
    if (!created) {
        // The branch may have been empty and counting down to its teardown; a new assignment
        // cancels that.
        b->idleTimer.reset();
        if (viewer != forwarder) b->viewers.insert(viewer);
    }
    // Register the viewers at a running ingest; a new ingest registers them itself.
    if (b->ingest)
        co_await registerStreamAtForwarder(forwarder);
    else
        co_await ensureIngestLeg(forwarder);
    if (!self) co_return;
    if (createdPeer) {
        // The new forwarder is told to use itself as its source. Its direct leg is closed only
        // now, after the ingest step, so the old path lasts while the new one is set up.
        send(forwarder, QStringLiteral("screen_assign"),
             signal::write(ScreenAssignSignal{*origin, forwarder, std::nullopt}));
        if (auto it = _outgoing.find(forwarder); it != _outgoing.end()) {
            auto leg = std::move(it->second);
            _outgoing.erase(it);
            co_await closeLeg(std::move(leg));
            if (!self) co_return;
        }
    }
    if (viewer == forwarder) {
        vcLog(kLog(u"Self-promoted %1 — its display rides its own branch (0 remote viewer(s) yet)")
                  .arg(forwarder));
        co_return;
    }
    if (!joined()) co_return;
    const Branch* placed = branchFor(forwarder);
    // The viewer may have been moved off the branch while it was set up; the forwarder would
    // refuse it now.
    if (!placed || !placed->viewers.contains(viewer)) co_return;
    send(viewer, QStringLiteral("screen_assign"),
         signal::write(ScreenAssignSignal{*origin, forwarder, std::nullopt}));
    vcLog(kLog(u"Viewer %1 assigned to %2 forwarder (%3 viewer(s) on that branch)")
              .arg(viewer, placed->isPeer ? QStringLiteral("peer") : QStringLiteral("infra"))
              .arg(placed->viewers.size()));
    // This placement may have left us uploading to both a peer branch and the infrastructure one,
    // the case in which a feeder can save a copy.
    co_await maybeElectFeeder();
}

// Arming again replaces the old timer and so restarts the countdown. The callback captures the
// name, not the branch reference, and looks the branch up when it fires.
void VcScreenShare::armIdleTimer(Branch& branch) {
    const QString forwarder = branch.forwarder;
    branch.idleTimer = std::make_unique<QTimer>();
    branch.idleTimer->setSingleShot(true);
    connect(branch.idleTimer.get(), &QTimer::timeout, this, [this, forwarder] {
        // A branch that feeds another forwarder still serves its viewers there.
        const Branch* b = branchFor(forwarder);
        if (!b || b->load() > 0) return;
        startDetached(teardownBranch(forwarder, true, true), kLog());
    });
    branch.idleTimer->start(timings.branchIdleMs);
}

// Does nothing and sends nothing if the viewer was not on the branch. The local set is changed
// before the wait, and an emptied branch lingers for branchIdleMs so that a quick return can reuse
// it.
QCoro::Task<void> VcScreenShare::removeViewerFromBranch(QString forwarder, QString viewer) {
    Branch* b = mutableBranchFor(forwarder);
    if (!b || !b->viewers.remove(viewer)) co_return;
    if (b->viewers.isEmpty()) armIdleTimer(*b);
    const auto origin = myShareOrigin();
    if (!origin) co_return;
    FwdStreamAuthSignal record{*origin, {}, {}};
    record.remove << viewer;
    co_await sendFwdAwaited(forwarder, QStringLiteral("fwd_stream_auth"), signal::write(record));
}

// For a forwarder that stopped watching, failed or went silent. Its viewers are barred from it,
// told to expect the share directly, and given a direct leg where one is possible.
QCoro::Task<void> VcScreenShare::revertBranchViewersToDirect(QString forwarder) {
    const Branch* b = branchFor(forwarder);
    if (!b) co_return;
    QPointer<VcScreenShare> self(this);
    const auto origin = myShareOrigin();
    // The ids are copied out because teardownBranch destroys the branch that holds them.
    const QStringList viewers = b->viewers.ids();
    co_await teardownBranch(forwarder, true, false);
    if (!self) co_return;
    for (const QString& v : viewers) {
        PeerSet excluded = _excluded.value(v);
        excluded.insert(forwarder);
        _excluded.set(v, excluded);
        if (!_shareWatchers.contains(v)) continue;
        // An empty forwarder in the assignment takes the viewer off the forwarder and back to the
        // direct path.
        if (origin)
            send(v, QStringLiteral("screen_assign"),
                 signal::write(ScreenAssignSignal{*origin, QString(), std::nullopt}));
        // Tested per viewer because each new leg uses up a slot: with two slots left and three
        // connected viewers, the third gets none here. A leg that throws is passed over so that
        // the remaining viewers are still handled.
        if (canOpenDirect(v)) {
            try {
                co_await sendScreenShareToPeer(v);
            } catch (...) {
            }
            if (!self) co_return;
        }
    }
}

// With revert, a peer that still watches is demoted to an ordinary viewer and offered a direct
// leg. With unregister, the forwarder is told to drop the stream. Feeds in either direction are
// undone in both cases.
QCoro::Task<void> VcScreenShare::teardownBranch(QString forwarder, bool revert, bool unregister) {
    const auto at = std::find_if(_branches.begin(), _branches.end(),
                                 [&](const auto& b) { return b->forwarder == forwarder; });
    if (at == _branches.end()) co_return;
    QPointer<VcScreenShare> self(this);
    // The branch leaves the list before the first wait. From then on lookups miss it, a second
    // teardown returns at once, and a late onLegDown from its ingest is ignored.
    std::unique_ptr<Branch> b = std::move(*at);
    _branches.erase(at);
    b->idleTimer.reset();
    b->feedTimer.reset();
    if (!b->feedTarget.isEmpty()) {
        const QString target = b->feedTarget;
        const bool wasUp = b->feedUp;
        b->feedTarget.clear();
        b->feedUp = false;
        co_await sendFeedAssign(forwarder, QString());
        if (!self) co_return;
        // This branch was feeding another. If the feed was up, our own ingest there had been
        // closed and must be opened again. If it never came up, that ingest was not closed for it,
        // and only the registration has to drop the feeder.
        if (branchFor(target)) {
            if (wasUp) {
                vcLog(
                    kLog(u"Feeder %1 is going away — resuming our own ingest to %2").arg(forwarder, target));
                co_await registerStreamAtForwarder(target);
                if (!self) co_return;
                co_await ensureIngestLeg(target);
            } else {
                co_await registerStreamAtForwarder(target);
            }
            if (!self) co_return;
        }
    }
    // The opposite case: another peer feeds this branch and has to stop. Its own branch and
    // viewers remain.
    if (const QString feeder = feederFor(*b); !feeder.isEmpty()) {
        co_await withdrawFeed(feeder);
        if (!self) co_return;
    }
    co_await closeLeg(std::move(b->ingest));
    if (!self) co_return;
    if (unregister) {
        if (const auto origin = myShareOrigin())
            co_await sendFwdAwaited(forwarder, QStringLiteral("fwd_stream_unregister"), originOnly(*origin));
        if (!self) co_return;
    }
    maybeLeaveFwdRoom(forwarder);
    // Because the branch is already out of the list, canOpenDirect and the later placement code
    // treat the peer as an ordinary viewer again.
    if (revert && b->isPeer && _shareWatchers.contains(forwarder)) {
        if (const auto origin = myShareOrigin())
            send(forwarder, QStringLiteral("screen_assign"),
                 signal::write(ScreenAssignSignal{*origin, QString(), std::nullopt}));
        if (canOpenDirect(forwarder)) co_await sendScreenShareToPeer(forwarder);
    }
}

QCoro::Task<void> VcScreenShare::teardownAllBranches() {
    QPointer<VcScreenShare> self(this);
    // The names are collected first because each teardown erases from _branches. Nobody is
    // reverted to a direct leg here.
    QStringList forwarders;
    for (const auto& b : _branches) forwarders << b->forwarder;
    for (const QString& f : forwarders) {
        co_await teardownBranch(f, false, true);
        if (!self) co_return;
    }
}

void VcScreenShare::maybeLeaveFwdRoom(const QString& forwarder) {
    // The room is shared by two uses: our branch at that forwarder and shares we watch through it.
    // It is left only when neither remains, and never for our own id.
    if (forwarder.isEmpty() || forwarder == _vc.localPeerId() || branchFor(forwarder)) return;
    for (const auto& [key, watch] : _forwardedWatches)
        if (watch.forwarder == forwarder) return;
    leaveForwarderRoom(forwarder);
}

// ---- ingest, registration, feeders ----

QSize VcScreenShare::ingestCap(const Branch& branch) const {
    // One ingest serves the whole branch, so it is sized for the most demanding consumer,
    // including a peer forwarder's own display. Caps of 1280x720 and 1920x1080 give 1920x1080;
    // with no usable cap, the full share size is used.
    QStringList consumers = branch.viewers.ids();
    if (branch.isPeer) consumers << branch.forwarder;
    QSize kept;
    for (const QString& c : consumers) {
        const QSize cap = effectiveCapFor(c);
        // The product is widened because reported sides may reach 65535, and 65535 x 65535 does
        // not fit a 32-bit int.
        if (qint64(cap.width()) * cap.height() >= qint64(kept.width()) * kept.height()) kept = cap;
    }
    if (kept.width() <= 0 || kept.height() <= 0) return QSize(_shareWidth, _shareHeight);
    return kept;
}

// The low layer is enough when the ingest's longer side is at least twice the viewer's. For a
// 1920x1080 ingest, a 960x540 viewer qualifies (1920 >= 1920) and a 1280x720 one does not (1920 <
// 2560). An unknown size gets the full layer.
bool VcScreenShare::wantsLowLayer(const Branch& branch, const QString& viewer) const {
    const QSize cap = effectiveCapFor(viewer);
    if (cap.width() <= 0 || cap.height() <= 0) return false;
    const QSize ingest = ingestCap(branch);
    return std::max(ingest.width(), ingest.height()) >= 2 * std::max(cap.width(), cap.height());
}

// The feed is stored only on the feeding side as feedTarget, so the fed branch finds its feeder by
// this search. An empty result means nobody feeds it.
QString VcScreenShare::feederFor(const Branch& branch) const {
    for (const auto& b : _branches)
        if (b->isPeer && b->feedTarget == branch.forwarder) return b->forwarder;
    return QString();
}

// Builds the record from the branch's present state, so it has to be called again after a change
// to feedTarget, simulcast or the viewers' sizes. A removed viewer is reported separately by
// removeViewerFromBranch.
QCoro::Task<void> VcScreenShare::registerStreamAtForwarder(QString forwarder) {
    const Branch* b = branchFor(forwarder);
    const auto origin = myShareOrigin();
    if (!b || !origin) co_return;
    FwdStreamRegisterSignal record{*origin, b->viewers.ids(), std::nullopt, std::nullopt};
    // A peer forwarder shows the share itself, and a fed forwarder takes it from the feeder, so
    // both must be allowed besides the listed viewers.
    if (b->isPeer) record.allowedViewers << b->forwarder;
    if (!b->feedTarget.isEmpty()) record.allowedViewers << b->feedTarget;
    if (b->simulcast) {
        // On a simulcast branch the list is present even when nobody wants the low layer; on a
        // single-layer branch it is left out.
        record.lowViewers.emplace();
        for (const QString& v : record.allowedViewers)
            if (wantsLowLayer(*b, v)) *record.lowViewers << v;
    }
    if (const QString feeder = feederFor(*b); !feeder.isEmpty()) record.feeder = feeder;
    co_await sendFwdAwaited(forwarder, QStringLiteral("fwd_stream_register"), signal::write(record));
}

// Can be called whenever an ingest should exist: it returns if one is there already or the share
// has no local stream. The stream is registered before the offer goes out, so the forwarder knows
// whom the ingest is for.
QCoro::Task<void> VcScreenShare::ensureIngestLeg(QString forwarder) {
    Branch* b = mutableBranchFor(forwarder);
    if (!b || b->ingest || !_localStream || !myShareOrigin() || !makeLeg) co_return;
    QPointer<VcScreenShare> self(this);
    b->simulcast = b->isPeer ? _viewerProfiles.value(forwarder).fwdSimulcast : true;
    co_await registerStreamAtForwarder(forwarder);
    if (!self) co_return;
    // Another call may have created the ingest, or the branch or stream may have gone, during the
    // registration. Without this second check two legs could be made for one branch.
    b = mutableBranchFor(forwarder);
    if (!b || b->ingest || !_localStream) co_return;
    auto made = makeLeg(forwarderLegIceConfiguration(), true);
    ScreenShareLeg* leg = made.get();
    leg->onLegDown = [this, self, forwarder, leg] {
        if (!self) return;
        const Branch* now = branchFor(forwarder);
        // The raw pointer is only compared, so a leg that has since been replaced or closed cannot
        // bring down the branch.
        if (!now || now->ingest.get() != leg) return;
        // A forwarder that no longer hears its ingest is gone or cut off: it serves nobody and is
        // not chosen again (for anyone) until it asks to watch anew.
        vcLog(kLog(u"Ingest leg to %1 disconnected — reverting its viewers").arg(forwarder));
        // Must come before the revert, which would otherwise offer the lost forwarder a direct leg
        // as a peer that still watches.
        _shareWatchers.remove(forwarder);
        startDetached(revertBranchViewersToDirect(forwarder), kLog());
    };
    // Stored before the offer is prepared, so a concurrent call finds the ingest and does not
    // start another.
    b->ingest = std::move(made);
    const bool simulcast = b->simulcast;
    const QSize cap = ingestCap(*b);
    // C++ allows no co_await inside a catch handler, so the error texts are carried out in
    // optionals and the waiting work is done after the handlers.
    std::optional<QString> failure;
    try {
        std::optional<QString> layersRefused;
        try {
            co_await leg->createOfferFromStream(_localStream, cap.width(), cap.height(), _shareFrameRate,
                                                _shareProfile, simulcast);
        } catch (const std::exception& e) {
            if (!simulcast) throw;
            layersRefused = what(e);
        }
        if (!self) co_return;
        if (layersRefused) {
            // An engine that sends one layer: the forwarder passes that copy on to every viewer.
            vcLog(kLog(u"Ingest leg to %1 goes as one layer (%2)").arg(forwarder, *layersRefused));
            Branch* now = mutableBranchFor(forwarder);
            if (!now || now->ingest.get() != leg) co_return;
            // The first registration may have named low-layer viewers. The flag is cleared before
            // registering again, so that the new record leaves that list out.
            now->simulcast = false;
            co_await leg->createOfferFromStream(_localStream, cap.width(), cap.height(), _shareFrameRate,
                                                _shareProfile, false);
            if (!self) co_return;
            co_await registerStreamAtForwarder(forwarder);
            if (!self) co_return;
        }
        const quint64 serial = leg->serial;
        _describedLegs.insert(serial);
        co_await reseal();
        if (!self) co_return;
        // Nothing is offered before the leg's frames are sealed: without the key, not yet.
        const bool sealed = co_await untilSealed(serial);
        // Ending here is not counted as a failure: nothing is offered, and the leg is not closed
        // by the error path below.
        if (!self || !sealed) co_return;
        const auto sdp = co_await leg->gatheredLocalSdp();
        if (!self) co_return;
        // Thrown so that an unusable description takes the same path as other setup errors, which
        // closes the leg.
        if (!sdp || sdp->isEmpty()) throw std::runtime_error("ingest SDP gathering produced nothing");
        const auto origin = myShareOrigin();
        if (!origin) throw std::runtime_error("the share ended before its ingest was offered");
        const QString payload = signal::write(FwdIngestOfferSignal{*origin, *sdp});
        if (sendForwarder) co_await sendForwarder(forwarder, QStringLiteral("fwd_ingest_offer"), payload);
        if (!self) co_return;
        vcLog(kLog(u"Ingest leg to %1 offered (%2x%3)").arg(forwarder).arg(cap.width()).arg(cap.height()));
    } catch (const std::exception& e) {
        failure = what(e);
    }
    if (!failure || !self) co_return;
    vcLog(kLog(u"Ingest leg setup failed: ") + *failure);
    // Only the leg made by this call is closed. If the branch has gone or holds another ingest by
    // now, it is left alone.
    Branch* now = mutableBranchFor(forwarder);
    if (now && now->ingest.get() == leg) co_await closeLeg(std::move(now->ingest));
}

// Registers first because a changed viewer size can move someone between the layers. Then the
// running ingest is adjusted live; if it refuses, it is closed and built anew with the current
// cap.
QCoro::Task<void> VcScreenShare::reofferIngest(QString forwarder) {
    QPointer<VcScreenShare> self(this);
    co_await registerStreamAtForwarder(forwarder);
    if (!self) co_return;
    Branch* b = mutableBranchFor(forwarder);
    if (!b) co_return;
    if (b->ingest) {
        const QSize cap = ingestCap(*b);
        ScreenShareLeg* leg = b->ingest.get();
        const bool applied = co_await leg->updateResolutionCap(cap.width(), cap.height());
        if (!self) co_return;
        if (applied) co_return;
        vcLog(kLog(u"Live ingest cap change rejected — re-offering at %1x%2")
                  .arg(cap.width())
                  .arg(cap.height()));
        b = mutableBranchFor(forwarder);
        // Compared again after the wait so that an ingest put in place meanwhile is not closed by
        // mistake.
        if (b && b->ingest.get() == leg) co_await closeLeg(std::move(b->ingest));
        if (!self) co_return;
    }
    co_await ensureIngestLeg(forwarder);
}

// When we upload to both the infrastructure forwarder and a peer, lets the peer pass the stream on
// so that our second copy can end. Nothing is elected while a feeder exists or while a viewer
// there has relayPrivate set.
QCoro::Task<void> VcScreenShare::maybeElectFeeder() {
    if (!sharing()) co_return;
    const QString infra = forwarderInfo().peerId;
    if (infra.isEmpty()) co_return;
    const Branch* ib = branchFor(infra);
    if (!ib || ib->isPeer || ib->viewers.isEmpty() || !feederFor(*ib).isEmpty()) co_return;
    for (const QString& v : ib->viewers)
        if (_viewerProfiles.value(v).relayPrivate) co_return;
    Branch* candidate = nullptr;
    // The peer must already receive our ingest, support feeding, have room, and not have failed at
    // it before.
    for (const auto& b : _branches)
        if (b->isPeer && b->feedTarget.isEmpty() && b->ingest &&
            _viewerProfiles.value(b->forwarder).fwdFeed && !_failedFeeders.contains(b->forwarder) &&
            b->load() < kPeerForwarderLoad) {
            candidate = b.get();
            break;
        }
    if (!candidate) co_return;
    const QString feeder = candidate->forwarder;
    vcLog(
        kLog(u"Feeder election: delegating %1 to feed the VPS forwarder (2 upload copies → 1)").arg(feeder));
    // Set before the two registrations because they read it: the infrastructure record then names
    // the feeder, and the feeder's record allows the infrastructure forwarder as a viewer. Only
    // after both is the feeder told to start.
    candidate->feedTarget = infra;
    candidate->feedUp = false;
    QPointer<VcScreenShare> self(this);
    co_await registerStreamAtForwarder(infra);
    if (!self) co_return;
    co_await registerStreamAtForwarder(feeder);
    if (!self) co_return;
    co_await sendFeedAssign(feeder, infra);
    if (!self) co_return;
    Branch* b = mutableBranchFor(feeder);
    if (!b) co_return;
    b->feedTimer = std::make_unique<QTimer>();
    b->feedTimer->setSingleShot(true);
    // Our own ingest stays open until the feed reports up, so a feeder that stays silent for
    // feedUpMs costs no picture. It is remembered as failed and not elected again while it stays
    // in _failedFeeders.
    connect(b->feedTimer.get(), &QTimer::timeout, this, [this, feeder] {
        const Branch* now = branchFor(feeder);
        if (!now || now->feedUp) return;
        vcLog(kLog(u"Feeder %1 never reported up — reverting to our own VPS ingest").arg(feeder));
        _failedFeeders.insert(feeder);
        startDetached(revokeFeed(feeder), kLog());
    });
    b->feedTimer->start(timings.feedUpMs);
}

// Names the peer as its own forwarder, as at its promotion, and adds the feed target. An empty
// target ends the feed; ordinary assignments leave the field unset instead.
QCoro::Task<void> VcScreenShare::sendFeedAssign(QString peerForwarder, QString target) {
    const auto origin = myShareOrigin();
    if (!joined() || !origin) co_return;
    send(peerForwarder, QStringLiteral("screen_assign"),
         signal::write(ScreenAssignSignal{*origin, peerForwarder, target}));
}

QCoro::Task<void> VcScreenShare::handleFeedState(QString feeder, QString target, bool up) {
    Branch* b = mutableBranchFor(feeder);
    // Reports are taken only from the present feeder about its present target, so a late message
    // about a withdrawn feed changes nothing.
    if (!b || b->feedTarget.isEmpty() || b->feedTarget != target) co_return;
    // May come before or after the feed was up. In the second case our own ingest had been closed,
    // and revokeFeed opens it again.
    if (!up) {
        vcLog(kLog(u"Feeder %1 reported its leg DOWN — resuming our own ingest to %2").arg(feeder, target));
        _failedFeeders.insert(feeder);
        co_await revokeFeed(feeder);
        co_return;
    }
    if (b->feedUp) co_return;
    b->feedUp = true;
    b->feedTimer.reset();
    Branch* t = mutableBranchFor(target);
    // Closed only once the feed is confirmed, so the target has a source throughout the change.
    if (t && t->ingest) {
        vcLog(kLog(u"Feed to %1 is up — closing our own ingest there (sharer down to one upload "
                   "copy)")
                  .arg(target));
        co_await closeLeg(std::move(t->ingest));
    }
}

// Ends the feeding side only. The target is left to the caller: revokeFeed restores our ingest
// there, while teardownBranch calls this because the target itself is going away.
QCoro::Task<void> VcScreenShare::withdrawFeed(QString feeder) {
    Branch* b = mutableBranchFor(feeder);
    if (!b) co_return;
    QPointer<VcScreenShare> self(this);
    b->feedTimer.reset();
    b->feedTarget.clear();
    b->feedUp = false;
    // Feeding may have been all that kept this branch in use; without viewers it now starts its
    // idle countdown.
    if (b->viewers.isEmpty()) armIdleTimer(*b);
    co_await sendFeedAssign(feeder, QString());
    if (!self) co_return;
    co_await registerStreamAtForwarder(feeder);
}

QCoro::Task<void> VcScreenShare::revokeFeed(QString forwarder) {
    Branch* b = mutableBranchFor(forwarder);
    if (!b || b->feedTarget.isEmpty()) co_return;
    QPointer<VcScreenShare> self(this);
    // Copied because withdrawFeed clears it. The target is then registered without a feeder before
    // its ingest is ensured, a step that changes nothing if our own ingest was never closed.
    const QString target = b->feedTarget;
    co_await withdrawFeed(forwarder);
    if (!self || !branchFor(target)) co_return;
    co_await registerStreamAtForwarder(target);
    if (!self) co_return;
    co_await ensureIngestLeg(target);
}

void VcScreenShare::onMemberConnectionUp(const QString& peerId) {
    // While leaving or stopping the share, a new connection must not start legs that are about to
    // be closed.
    if (_vc._leaving || _stoppingShare) return;
    if (st().watchingScreenShares.contains(peerId)) scheduleRouteReprobe(peerId, timings.reprobeMs);
    // Serves watchers who asked before they were connected. Those running or sitting on a branch
    // are skipped, since they get the share there and a direct leg would be a second copy.
    if (!sharing() || !_shareWatchers.contains(peerId) || branchOf(peerId) || branchFor(peerId)) return;
    if (_outgoing.contains(peerId) || int(_outgoing.size()) >= kMaxDirectLegs) return;
    startDetached(sendScreenShareToPeer(peerId), kLog(u"direct leg failed: "));
}

void VcScreenShare::onIceRepaired(const QString& peerId, bool direct) {
    // Only a repair that ended on a direct path is worth a new probe, and only for a peer whose
    // share is being watched here.
    if (direct && st().watchingScreenShares.contains(peerId))
        scheduleRouteReprobe(peerId, timings.reprobeAfterRepairMs);
}

}  // namespace tarvex
