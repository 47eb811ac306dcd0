// The hub's arm for the vault, shard and recovery-pool events: plain forwards to the vault
// activity and the recovery pool, except that a vault download's phases, completion and failure
// also reach the file transfer of its content id (a vault video's card follows them), a finished
// vault download also counts as a recovered file while a recovery pool of that server runs, and a
// few reports are only logged.

#include <QDebug>

#include "app/providers/app_state.h"
#include "app/providers/events/event_stream_notifier.h"
#include "tarvex/log_area.h"
#include "tarvex/wire/network_event.h"
#include "app/models/qt_text.h"

namespace tarvex {

// Tries the event against one type after another. `as` gives a null pointer when the event holds
// another type, so the first match runs its branch and the rest of the chain is skipped. The
// result tells whether the event belongs to this arm, not whether anything was done with it: the
// five shard types in the empty branch change nothing and still give true.
bool EventStreamNotifier::routeVault(const wire::NetworkEvent& event) {
    auto& vault = _app.archiveArea().vaultStatusProvider();
    auto& pool = _app.archiveArea().recoveryPoolProvider();
    if (const auto* e = event.as<wire::NetworkEvent_ShardStored>()) {
        vault.onShardStored(q(e->serverId));
    } else if (const auto* e = event.as<wire::NetworkEvent_ShardStoreAckReceived>()) {
        // The acknowledgement carries its own success flag, and a negative one takes this path
        // too, so the vault activity has to look at the flag rather than at the mere arrival of
        // the event.
        vault.onShardAckReceived(q(e->serverId), q(e->contentId), e->success);
    } else if (event.as<wire::NetworkEvent_ShardStoreFailed>() ||
               event.as<wire::NetworkEvent_ShardDeleted>() || event.as<wire::NetworkEvent_ShardReceived>() ||
               event.as<wire::NetworkEvent_ShardRequestFailed>() ||
               event.as<wire::NetworkEvent_RecoveryPoolShardTransferred>()) {
    } else if (const auto* e = event.as<wire::NetworkEvent_VaultUploadProgress>()) {
        vault.onUploadProgress(q(e->serverId), q(e->contentId), q(e->phase), e->progress);
    } else if (const auto* e = event.as<wire::NetworkEvent_VaultUploadComplete>()) {
        vault.onUploadComplete(q(e->serverId), q(e->contentId));
    } else if (const auto* e = event.as<wire::NetworkEvent_VaultUploadFailed>()) {
        vault.onUploadFailed(q(e->serverId), q(e->contentId), q(e->error));
    } else if (const auto* e = event.as<wire::NetworkEvent_VaultDownloadProgress>()) {
        vault.onDownloadProgress(q(e->serverId), q(e->contentId), q(e->phase), e->progress);
        // The transfer side gets the phase but not the progress number, and no server id: it finds
        // its entry by content id alone.
        _app.fileTransferProvider().onVaultDownloadProgress(q(e->contentId), q(e->phase));
    } else if (const auto* e = event.as<wire::NetworkEvent_VaultDownloadComplete>()) {
        vault.onDownloadComplete(q(e->serverId), q(e->contentId));
        // Only the transfer needs the path on disk; the vault activity learns just that the
        // content is complete.
        _app.fileTransferProvider().onVaultDownloadComplete(q(e->contentId), q(e->diskPath));
        // The pool is asked first because a vault download can finish with no recovery running for
        // its server. Without the check, an ordinary download would be reported to the pool as a
        // recovered file.
        if (pool.activeFor(q(e->serverId))) pool.onFileRecovered(q(e->serverId), q(e->contentId));
    } else if (const auto* e = event.as<wire::NetworkEvent_VaultDownloadFailed>()) {
        vault.onDownloadFailed(q(e->serverId), q(e->contentId), q(e->error));
        // The same error text goes to both sides, so the vault activity and the transfer can give
        // the same reason.
        _app.fileTransferProvider().onVaultDownloadFailed(q(e->contentId), q(e->error));
    } else if (const auto* e = event.as<wire::NetworkEvent_VaultUploadReplicationFallback>()) {
        // Too few members online is no failure here, so no provider is told. The last `arg` call
        // takes both ids at once, which fills %3 and %4 in a single pass; an id that happened to
        // contain a place marker would not be filled in again.
        qInfo().noquote() << logs::app(
                                 u"Vault upload fallback: %1 online < %2 needed for %3 in %4 — "
                                 "using replication")
                                 .arg(e->online)
                                 .arg(e->needed)
                                 .arg(q(e->contentId), q(e->serverId));
    } else if (const auto* e = event.as<wire::NetworkEvent_RecoveryPoolCreated>()) {
        pool.onPoolCreated(q(e->serverId), q(e->inviteLink));
    } else if (const auto* e = event.as<wire::NetworkEvent_RecoveryPoolJoined>()) {
        pool.onPoolJoinedPending(q(e->serverId));
    } else if (const auto* e = event.as<wire::NetworkEvent_RecoveryPoolJoinFailed>()) {
        // A failed join leaves the pool provider untouched; the reason ends in the log.
        logs::recoveryPool.info() << "Join failed for " + q(e->serverId) + ": " + q(e->reason);
    } else if (const auto* e = event.as<wire::NetworkEvent_RecoveryPoolMemberJoined>()) {
        pool.onMemberJoined(q(e->serverId), q(e->peerId));
    } else if (const auto* e = event.as<wire::NetworkEvent_RecoveryPoolMemberLeft>()) {
        pool.onMemberLeft(q(e->serverId), q(e->peerId));
    } else if (const auto* e = event.as<wire::NetworkEvent_RecoveryPoolStatus>()) {
        // The four file counts are converted to int one by one, while the percentage is handed
        // over as it came. The order of the counts matters, since all four have the same type and
        // a swap would still compile.
        pool.onStatus(q(e->serverId), static_cast<int>(e->totalFiles), static_cast<int>(e->reconstructable),
                      static_cast<int>(e->partial), static_cast<int>(e->noShards), e->progressPct);
    } else if (const auto* e = event.as<wire::NetworkEvent_RecoveryPoolFileRecovered>()) {
        pool.onFileRecovered(q(e->serverId), q(e->contentId));
    } else if (const auto* e = event.as<wire::NetworkEvent_RecoveryPoolStopped>()) {
        pool.onPoolStopped(q(e->serverId));
    } else {
        // Reached only when no type above matched, so a new vault event without a branch of its
        // own ends here and is reported as not handled.
        return false;
    }
    return true;
}

}  // namespace tarvex
