/*
 * Folds upload, download and shard events into a map from server id to that server's activity.
 * Each handler passes an edit to change(), which applies it to a copy and publishes the new map
 * only if the edit reports a change. Finished uploads stay in the map as records, while finished
 * downloads are removed.
 */
#include "vault_status_notifier.h"

namespace tarvex {

namespace {

using Transfers = std::map<QString, VaultTransferStatus>;

// Returns a copy and inserts nothing. For an unknown id it is a fresh record with the id filled
// in, so an event may arrive without an earlier one for the same transfer.
VaultTransferStatus recordIn(const Transfers& transfers, const QString& contentId) {
    const auto it = transfers.find(contentId);
    if (it != transfers.end()) return it->second;
    VaultTransferStatus fresh;
    fresh.contentId = contentId;
    return fresh;
}

}  // namespace

VaultTransferStatus VaultTransferStatus::copyWith(const Changes& changes) const {
    VaultTransferStatus copy = *this;
    if (changes.error) copy.error = changes.error;
    if (changes.phase) copy.phase = *changes.phase;
    if (changes.progress) copy.progress = *changes.progress;
    if (changes.shardsConfirmed) copy.shardsConfirmed = *changes.shardsConfirmed;
    return copy;
}

VaultServerStatus VaultStatusNotifier::of(const QString& serverId) const {
    const auto it = state().find(serverId);
    return it == state().end() ? VaultServerStatus{} : it->second;
}

// `edit` returns whether it changed anything. On false both copies are discarded, so an ignored
// event neither publishes nor leaves an empty entry for a server not seen before.
template <typename F>
void VaultStatusNotifier::change(const QString& serverId, F&& edit) {
    VaultStatusMap next = state();
    VaultServerStatus server = of(serverId);
    if (!edit(server)) return;
    next[serverId] = std::move(server);
    setState(std::move(next));
}

void VaultStatusNotifier::onUploadProgress(const QString& serverId, const QString& contentId,
                                           const QString& phase, double progress) {
    change(serverId, [&](VaultServerStatus& s) {
        // The holders' answers can complete an upload before the core tells that it began handing
        // the upload out (their answers come on the node's thread): a report that comes after the
        // completion takes nothing back.
        if (const auto it = s.activeUploads.find(contentId);
            it != s.activeUploads.end() && it->second.phase == QLatin1String("complete"))
            return false;
        // The right side of an assignment is evaluated first (since C++17), so recordIn() looks
        // before operator[] inserts. In the other order it would find the new blank record, and a
        // first report would be stored without its `contentId`.
        s.activeUploads[contentId] =
            recordIn(s.activeUploads, contentId).copyWith({.phase = phase, .progress = progress});
        return true;
    });
}

// Keeps the record rather than erasing it: onUploadProgress() needs to find the phase "complete"
// to ignore late reports. The count of confirmed shards is carried over.
void VaultStatusNotifier::onUploadComplete(const QString& serverId, const QString& contentId) {
    change(serverId, [&](VaultServerStatus& s) {
        s.activeUploads[contentId] = recordIn(s.activeUploads, contentId)
                                         .copyWith({.phase = QStringLiteral("complete"), .progress = 1.0});
        return true;
    });
}

void VaultStatusNotifier::onUploadFailed(const QString& serverId, const QString& contentId,
                                         const QString& error) {
    change(serverId, [&](VaultServerStatus& s) {
        // Progress and confirmed shards keep their last values, so an upload that fails at 0.4
        // still reads 0.4 beside the error.
        s.activeUploads[contentId] = recordIn(s.activeUploads, contentId)
                                         .copyWith({.error = error, .phase = QStringLiteral("failed")});
        return true;
    });
}

void VaultStatusNotifier::onShardAckReceived(const QString& serverId, const QString& contentId,
                                             bool success) {
    change(serverId, [&](VaultServerStatus& s) {
        const auto it = s.activeUploads.find(contentId);
        // An unsuccessful answer is not counted, and one for an unknown upload does not create a
        // record.
        if (!success || it == s.activeUploads.end()) return false;
        // Counts one more answer whatever the phase: with 2 confirmed, a successful answer gives
        // 3, also after the upload is complete.
        it->second = it->second.copyWith({.shardsConfirmed = it->second.shardsConfirmed + 1});
        return true;
    });
}

void VaultStatusNotifier::onShardStored(const QString& serverId) {
    change(serverId, [](VaultServerStatus& s) {
        ++s.shardsStoredLocally;
        return true;
    });
}

void VaultStatusNotifier::onDownloadProgress(const QString& serverId, const QString& contentId,
                                             const QString& phase, double progress) {
    change(serverId, [&](VaultServerStatus& s) {
        s.activeDownloads[contentId] =
            recordIn(s.activeDownloads, contentId).copyWith({.phase = phase, .progress = progress});
        return true;
    });
}

void VaultStatusNotifier::onDownloadComplete(const QString& serverId, const QString& contentId) {
    // erase() returns how many entries it removed, 0 or 1, so completing an unknown download
    // publishes nothing.
    change(serverId, [&](VaultServerStatus& s) { return s.activeDownloads.erase(contentId) > 0; });
}

// The failed download stays listed with its error until onDownloadComplete() removes it. A later
// progress report changes phase and progress but leaves the error text in place.
void VaultStatusNotifier::onDownloadFailed(const QString& serverId, const QString& contentId,
                                           const QString& error) {
    change(serverId, [&](VaultServerStatus& s) {
        s.activeDownloads[contentId] = recordIn(s.activeDownloads, contentId)
                                           .copyWith({.error = error, .phase = QStringLiteral("failed")});
        return true;
    });
}

}  // namespace tarvex

#include "moc_vault_status_notifier.cpp"
