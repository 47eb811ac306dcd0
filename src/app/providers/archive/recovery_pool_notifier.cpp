/*
 * Turns pool events into edits of one optional state. Creating or joining a pool replaces the
 * whole value, so members, figures and recovered files of an earlier pool go with it. Member,
 * status and file events then edit the current pool, and only when their server id matches it;
 * events for other servers are dropped.
 */
#include "recovery_pool_notifier.h"

namespace tarvex {

bool RecoveryPoolNotifier::activeFor(const QString& serverId) const {
    return state() && state()->isActive && state()->serverId == serverId;
}

// Edits a copy and publishes it whole, so observers never see a half-applied edit. Without a pool,
// or with one of another server, `edit` is not run and nothing is published.
template <typename F>
void RecoveryPoolNotifier::changeFor(const QString& serverId, F&& edit) {
    if (!state() || state()->serverId != serverId) return;
    RecoveryPoolState next = *state();
    edit(next);
    setState(std::move(next));
}

void RecoveryPoolNotifier::onPoolCreated(const QString& serverId, const QString& inviteLink) {
    RecoveryPoolState pool;
    pool.serverId = serverId;
    pool.inviteLink = inviteLink;
    pool.isInitiator = true;
    setState(std::move(pool));
}

void RecoveryPoolNotifier::onPoolJoinedPending(const QString& serverId) {
    RecoveryPoolState pool;
    pool.serverId = serverId;
    // `isActive` starts as true, so activeFor() already answers true for this server while the
    // join waits for confirmJoin().
    pool.isPending = true;
    setState(std::move(pool));
}

void RecoveryPoolNotifier::onMemberJoined(const QString& serverId, const QString& peerId) {
    changeFor(serverId, [&](RecoveryPoolState& s) { s.memberPeerIds.append(peerId); });
}

void RecoveryPoolNotifier::onMemberLeft(const QString& serverId, const QString& peerId) {
    // Takes out each occurrence: with members a, b, a, one leave of a leaves just b.
    changeFor(serverId, [&](RecoveryPoolState& s) { s.memberPeerIds.removeAll(peerId); });
}

void RecoveryPoolNotifier::onStatus(const QString& serverId, int totalFiles, int reconstructable, int partial,
                                    int noShards, double progress) {
    changeFor(serverId, [&](RecoveryPoolState& s) {
        s.totalFiles = totalFiles;
        s.reconstructable = reconstructable;
        s.partial = partial;
        s.noShards = noShards;
        s.overallProgress = progress;
    });
}

void RecoveryPoolNotifier::onFileRecovered(const QString& serverId, const QString& contentId) {
    changeFor(serverId, [&](RecoveryPoolState& s) { s.recoveredFiles.push_back({contentId}); });
}

void RecoveryPoolNotifier::onPoolStopped(const QString& serverId) {
    if (!state() || state()->serverId != serverId) return;
    // A joined pool disappears as soon as it stops. The initiator's stays with `isActive` false,
    // its figures and files readable until clear() or the next pool.
    if (!state()->isInitiator) {
        setState(std::nullopt);
        return;
    }
    changeFor(serverId, [](RecoveryPoolState& s) { s.isActive = false; });
}

void RecoveryPoolNotifier::confirmJoin() {
    if (!state()) return;
    RecoveryPoolState next = *state();
    next.isPending = false;
    setState(std::move(next));
}

void RecoveryPoolNotifier::clear() {
    setState(std::nullopt);
}

}  // namespace tarvex

#include "moc_recovery_pool_notifier.cpp"
