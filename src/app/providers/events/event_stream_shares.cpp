// The hub's arms for files and shares. Plain files report their header, progress, completion and
// failure to the transfers, a channel file's header attaches its metadata to its message, and the
// conversation holding a file reads the store again once the file is there. A share-backed file
// within the conversation's automatic-download limit starts its share download; the share's
// progress and completion reach the file's transfer; share events reach the share tab; a share
// created for a large file that waits to be sent lets its message go out. A direct conversation's
// files that are not here are asked for after a sync and when a pane loads it, throttled per file.

#include <qcoro/qcorotimer.h>

#include <QDateTime>
#include <QDebug>
#include <QPointer>

#include "app/providers/app_state.h"
#include "bridge/api/network.h"
#include "bridge/api/share.h"
#include "bridge/api/storage.h"
#include "app/detached_task.h"
#include "app/providers/events/event_stream_notifier.h"
#include "tarvex/log_area.h"
#include "app/models/qt_text.h"

namespace tarvex {

namespace {

// An absent dimension stays absent instead of turning into 0, so an unknown width or height can
// still be told from a real one.
std::optional<int> n(const std::optional<std::uint32_t>& value) {
    return value ? std::optional<int>(int(*value)) : std::nullopt;
}

// Videos download in order so that they can play while they arrive.
bool isSequentialName(const QString& fileName) {
    // Only the text after the last dot counts, in lower case: "clip.MP4" gives "mp4" and is
    // sequential, "clip.mp4.zip" gives "zip" and is not. A name without a dot is compared whole.
    const auto dot = fileName.lastIndexOf(u'.');
    static const QStringList kVideo = {"mp4", "webm", "mov", "mkv", "avi", "m4v"};
    return kVideo.contains((dot < 0 ? fileName : fileName.mid(dot + 1)).toLower());
}

// Both the automatic and the manual path build the link here from the root hash alone; the key
// travels separately, as an argument of shareStartFromRef.
QString shareLinkOf(const QString& root) {
    return QStringLiteral("tarvex://share/") + root;
}

// Looks up which conversation owns the file, then has that conversation's provider load its
// history. It runs detached, so the arguments are held by value and exceptions end here in a log
// line. Context types other than "dm" and "channel" are ignored.
QCoro::Task<void> reloadFor(QPointer<EventStreamNotifier> hub, AppState* app, QString fileId) {
    try {
        auto reading = api::getFileMetadata(fileId.toStdString());
        const auto info = co_await reading;
        // The hub may have been destroyed while the metadata was read. It is only a sign of life
        // here: app is a plain pointer and is not touched once the hub is gone.
        if (!hub || !info) co_return;
        if (info->contextType == "dm") {
            auto loading = app->chatProvider().loadHistory(q(info->contextId));
            co_await loading;
        } else if (info->contextType == "channel") {
            // A channel context has the form "server:channel", so "s1:c2" loads channel c2 of
            // server s1. Anything that does not split into exactly two parts is left alone.
            const QStringList parts = q(info->contextId).split(u':');
            if (parts.size() != 2) co_return;
            auto loading = app->channelChatProvider().loadHistory(parts[0], parts[1]);
            co_await loading;
        }
    } catch (const std::exception& e) {
        logs::app.warning() << "Failed to reload chat for file " + fileId + ": " +
                                   QString::fromUtf8(e.what());
    }
}

}  // namespace

namespace {

struct FileRequestThrottle {
    // Time in milliseconds of the last granted request, by file id. Refused requests do not move
    // it.
    std::map<QString, qint64> last;
    // Requests granted since the file's entry was last cleared.
    std::map<QString, int> attempts;
};
// Class-wide: it outlives the hub's stop and start, for the whole process.
FileRequestThrottle& fileRequestThrottle() {
    // One instance is shared by all callers and has no lock, so it has to be used from a single
    // thread.
    static FileRequestThrottle throttle;
    return throttle;
}

// The match is case-sensitive: "voice_12.ogg" passes, "Voice_12.ogg" does not, and "Voice
// message.ogg" passes only as the whole name.
bool isVoiceMessageName(const QString& name) {
    return name == QLatin1String("Voice message.ogg") ||
           (name.startsWith(QLatin1String("voice_")) && name.endsWith(QLatin1String(".ogg")));
}

}  // namespace

// Asks and records in one step: true means the request has already been counted, so call it only
// when the request is really about to be made. A file must pass both the spacing and the attempt
// limit.
bool EventStreamNotifier::throttleFileRequest(const QString& fileId, qint64 nowMs) {
    auto& throttle = fileRequestThrottle();
    // The comparison is strict, so a request exactly kFileRequestSpacingMs after the last one is
    // granted and one a millisecond earlier is not. A refusal here uses up no attempt.
    if (const auto it = throttle.last.find(fileId);
        it != throttle.last.end() && nowMs - it->second < kFileRequestSpacingMs)
        return false;
    // Waiting does not lift this limit; only clearFileRequestThrottle does. A file seen for the
    // first time gets a count of 0 from the lookup.
    if (throttle.attempts[fileId] >= kFileRequestAttempts) return false;
    throttle.last[fileId] = nowMs;
    ++throttle.attempts[fileId];
    return true;
}

// Both entries have to go: with the attempts left in place, a file that had used them up would
// still be refused.
void EventStreamNotifier::clearFileRequestThrottle(const QString& fileId) {
    fileRequestThrottle().last.erase(fileId);
    fileRequestThrottle().attempts.erase(fileId);
}

// Siblings are the online peers that the directory maps to our own identity, apart from the peer
// entry that carries our own id.
QStringList EventStreamNotifier::onlineSiblingDevices() const {
    const QString own = _app.identityProvider().state().ownId();
    QStringList siblings;
    // Without an own identity nothing can be a sibling; going on would match every peer whose
    // identity is also empty.
    if (own.isEmpty()) return siblings;
    for (const auto& [peer, info] : _app.peersProvider().state()) {
        if (peer != own && _app.peerDirectory().identityOf(peer) == own) siblings << peer;
    }
    return siblings;
}

// Narrows the missing files in steps: by the conversation's download setting, by who is online, by
// running transfers and last by the throttle, which comes last because passing it uses up an
// attempt. The hub can be destroyed during any wait, so self is checked before members are used
// again.
QCoro::Task<void> EventStreamNotifier::requestMissingFilesForDm(QString peerId) {
    QPointer<EventStreamNotifier> self(this);
    try {
        co_await QCoro::sleepFor(std::chrono::milliseconds(missingFileDelayMs));
        if (!self) co_return;
        // A limit of 0 for this conversation does not stop everything: voice messages are still
        // asked for, picked out by file name below.
        const bool voiceOnly = _app.effectiveAutoDownloadMbRead("dm:" + peerId.toStdString()) == 0;
        auto listing = api::getMissingFileIdsForDm(peerId.toStdString());
        const auto missing = co_await listing;
        if (!self) co_return;
        QStringList ids;
        for (const auto& id : missing.items()) {
            if (voiceOnly) {
                auto reading = api::getFileMetadata(id);
                const auto info = co_await reading;
                if (!self) co_return;
                // A file whose metadata cannot be found is skipped too, since its name cannot be
                // checked.
                if (!info || !isVoiceMessageName(q(info->fileName))) continue;
            }
            ids << q(id);
        }
        if (ids.isEmpty()) co_return;
        const PeerDirectory& people = _app.peerDirectory();
        bool friendOnline = false;
        // The friend counts as online when a peer carries the id itself or when the directory maps
        // one of the online peers to it.
        for (const auto& [peer, info] : _app.peersProvider().state())
            friendOnline = friendOnline || peer == peerId || people.identityOf(peer) == peerId;
        const QStringList siblings = onlineSiblingDevices();
        // Leaving before the throttle is consulted keeps the attempts for a time when somebody can
        // answer.
        if (!friendOnline && siblings.isEmpty()) co_return;
        // The friend is preferred; our own other devices are asked only when the friend is
        // offline, and then only the first one in the list.
        const QString target = friendOnline ? peerId : siblings.first();
        QStringList candidates;
        // This reference into the provider's state is used only in the loop below, which never
        // suspends, so the state cannot be changed by other work on this thread in between.
        const auto& transfers = _app.fileTransferProvider().state();
        const qint64 now = QDateTime::currentMSecsSinceEpoch();
        for (const QString& id : ids) {
            const auto t = transfers.find(id);
            // Files already arriving or already here are dropped before the throttle call, so they
            // do not lose an attempt.
            if (t != transfers.end() && (t->second.isDownloading || t->second.isComplete)) continue;
            // The attempt is counted here, before anything is sent, and stays counted if the
            // request below fails.
            if (throttleFileRequest(id, now)) candidates << id;
        }
        if (candidates.isEmpty()) co_return;
        logs::app.info() << QStringLiteral("%1 missing DM files, requesting from %2")
                                .arg(candidates.size())
                                .arg(friendOnline ? QStringLiteral("friend") : QStringLiteral("sibling"));
        for (const QString& id : candidates) {
            try {
                auto requesting = api::requestFileFromPeer(id.toStdString(), target.toStdString(),
                                                           wire::List<std::uint32_t>());
                co_await requesting;
            } catch (const std::exception&) {
                // One refused request does not stop the others.
            }
            // The pause spreads the requests out: five files take at least half a second. It also
            // follows a failed request, and the check after it ends the loop once the hub is gone.
            co_await QCoro::sleepFor(std::chrono::milliseconds(100));
            if (!self) co_return;
        }
    } catch (const std::exception& e) {
        logs::app.warning() << "Failed to request missing DM files: " + QString::fromUtf8(e.what());
    }
}

// Returns at once; the reload runs detached and its result is not reported to the caller.
void EventStreamNotifier::reloadChatForFile(const QString& fileId) {
    startDetached(reloadFor(QPointer<EventStreamNotifier>(this), &_app, fileId));
}

void EventStreamNotifier::enforceStorageCaps() {
    // Each cap falls back to its default while its provider holds no value, so enforcement can run
    // before the settings are there.
    const auto files = _app.filesCacheCapProvider().valueOr(FilesCacheCapNotifier::kDefaultMb);
    const auto vault = _app.vaultCacheCapProvider().valueOr(VaultCacheCapNotifier::kDefaultMb);
    const auto assets = _app.assetCacheCapProvider().valueOr(AssetCacheCapNotifier::kDefaultMb);
    // The lambda captures nothing on purpose: its closure is gone when this function returns,
    // while the coroutine may still be suspended. Parameters are copied into the coroutine's frame
    // and live as long as it does.
    auto enforcing = [](std::uint64_t files, std::uint64_t vault, std::uint64_t assets) -> QCoro::Task<void> {
        try {
            auto call = api::enforceStorageCaps(files, vault, assets, wire::List<std::string>());
            const auto freed = co_await call;
            if (freed > 0)
                logs::storage.info() << QStringLiteral("cap enforcement freed %1 bytes").arg(freed);
        } catch (const std::exception& e) {
            logs::storage.warning() << "enforceStorageCaps failed: " + QString::fromUtf8(e.what());
        }
    };
    startDetached(enforcing(std::uint64_t(files), std::uint64_t(vault), std::uint64_t(assets)));
}

// Returns true when the event is dealt with. A header carrying both a share root and a share key
// is the exception: it is recorded here, yet false is returned so that routeShares can take it as
// well.
bool EventStreamNotifier::routeFiles(const wire::NetworkEvent& event) {
    auto& transfers = _app.fileTransferProvider();
    if (const auto* e = event.as<wire::NetworkEvent_FileHeaderReceived>()) {
        const QString fileId = q(e->fileId);
        logs::app.info() << QStringLiteral("File header: %1 (%2, %3 bytes)%4")
                                .arg(fileId, q(e->fileName))
                                .arg(e->sizeBytes)
                                .arg(e->shareRootHash ? QStringLiteral(" [share-backed]") : QString());
        transfers.onFileHeaderReceived(fileId, q(e->fileName), qint64(e->sizeBytes), e->isImage, n(e->width),
                                       n(e->height), q(e->shareRootHash));
        // All three ids are needed to find the channel message. A direct conversation's file has
        // no server id, so it skips this and relies on the reload below.
        if (!e->serverId.empty() && !e->channelId.empty() && !e->messageId.empty()) {
            FileAttachment file;
            file.extension = FileAttachment::extensionOf(q(e->fileName));
            file.fileId = fileId;
            file.fileName = q(e->fileName);
            file.isImage = e->isImage;
            file.size = e->sizeBytes;
            file.width = n(e->width);
            file.height = n(e->height);
            file.videoThumb = e->videoThumb;
            file.shareRootHash = q(e->shareRootHash);
            file.shareKeyHex = q(e->shareKeyHex);
            file.thumbB64 = q(e->thumbB64);
            _app.channelChatProvider().attachFileMeta(q(e->serverId), q(e->channelId), q(e->messageId), file);
        }
        reloadChatForFile(fileId);
        // The share arm decides whether a share-backed file downloads by itself.
        return !(e->shareRootHash && e->shareKeyHex);
    }
    if (const auto* e = event.as<wire::NetworkEvent_FileProgress>()) {
        transfers.onFileProgress(q(e->fileId), e->chunksReceived, e->totalChunks);
        return true;
    }
    if (const auto* e = event.as<wire::NetworkEvent_FileCompleted>()) {
        const QString fileId = q(e->fileId);
        logs::app.info() << "File completed: " + fileId + " at " + q(e->diskPath);
        // A file that goes missing again later starts with a full set of attempts and no waiting
        // time.
        clearFileRequestThrottle(fileId);
        transfers.onFileCompleted(fileId, q(e->diskPath));
        reloadChatForFile(fileId);
        // The new file has just taken up space, so this is the moment the caps may have been
        // passed.
        enforceStorageCaps();
        return true;
    }
    if (const auto* e = event.as<wire::NetworkEvent_FileFailed>()) {
        const QString fileId = q(e->fileId);
        logs::app.info() << "File failed: " + fileId + " — " + q(e->error);
        // A refusal because automatic download is off is kept apart from a real failure: the
        // transfer is marked as declined, a mark that startManualShareDownload takes away again.
        if (e->error == "auto_download_off") {
            transfers.markDeclined(fileId);
        } else {
            transfers.onFileFailed(fileId, q(e->error));
        }
        return true;
    }
    return false;
}

// Starts a share download at the user's request, without looking at the size limit. This call only
// begins with the reference; the download itself starts in routeShares when the manifest for this
// root arrives. Failures are logged and thrown on, so the awaiting caller has to handle them.
QCoro::Task<void> EventStreamNotifier::startManualShareDownload(QString fileId, QString shareKeyHex,
                                                                QString rootHash, bool sequential,
                                                                QString serverId) {
    QPointer<EventStreamNotifier> self(this);
    _app.fileTransferProvider().clearDeclined(fileId);
    // Both entries are made before the share is started, because the manifest event may arrive
    // while the call is still being awaited and would find nothing to start.
    _shareFileIds[rootHash] = fileId;
    _pendingShareDownloads[rootHash] = {fileId, shareLinkOf(rootHash), sequential};
    try {
        auto start = api::shareStartFromRef(rootHash.toStdString(), shareKeyHex.toStdString(), sequential,
                                            serverId.toStdString());
        co_await start;
    } catch (const std::exception& e) {
        // Without this, a manifest arriving later for the same root would start a download whose
        // start was already reported as failed.
        if (self) self->_pendingShareDownloads.erase(rootHash);
        logs::app.warning() << "Manual share download failed to start: " + QString::fromUtf8(e.what());
        throw;
    }
}

// Returns true when the event is dealt with. Two maps keyed by root hash link the events:
// _pendingShareDownloads holds what to start once the manifest is there, and _shareFileIds says
// which file's transfer follows the share. Rebalance events are handled here too.
bool EventStreamNotifier::routeShares(const wire::NetworkEvent& event) {
    auto& transfers = _app.fileTransferProvider();
    auto& shares = _app.shareTabProvider();
    if (const auto* e = event.as<wire::NetworkEvent_FileHeaderReceived>()) {
        // The counterpart of the last check in routeFiles: the key is needed to start from the
        // reference, so a header with only one of the two values is treated as a plain file.
        if (!e->shareRootHash || !e->shareKeyHex) return false;
        const auto fileId = q(e->fileId);
        const auto root = q(*e->shareRootHash);
        const auto serverId = q(e->serverId);
        // A direct conversation's file (no server) is fetched when the user asks for it.
        if (!_syncedServers.contains(serverId)) {
            logs::app.info() << "Share-backed file during sync — skipping auto-download for " + fileId;
            return true;
        }
        const auto limit = _app.effectiveAutoDownloadMbRead("server:" + e->serverId);
        // Recorded before the size check, so the link from share to file exists even when the
        // download is left to the user.
        _shareFileIds[root] = fileId;
        // A limit below 1 turns automatic downloads off. Otherwise the limit is inclusive: with 10
        // MB, a file of 10485760 bytes downloads and one of 10485761 does not. Working in double
        // keeps the product from overflowing an integer.
        if (limit < 1 || double(limit) * 1048576.0 < double(e->sizeBytes)) {
            qInfo().noquote() << logs::app(u"Share-backed file >%1MB — manual download required for %2")
                                     .arg(limit)
                                     .arg(fileId);
            return true;
        }
        logs::app.info()
            << QStringLiteral("Share-backed file <=%1MB — auto-downloading %2").arg(limit).arg(fileId);
        const bool sequential = isSequentialName(q(e->fileName));
        // Has to be in place before the start below, since the manifest event consumes it.
        _pendingShareDownloads[root] = {fileId, shareLinkOf(root), sequential};
        QPointer<EventStreamNotifier> self(this);
        // No captures here either: the closure ends with this block, while the coroutine goes on
        // with its own copies and reaches the hub only through the guarded pointer.
        auto starting = [](QPointer<EventStreamNotifier> hub, QString root, std::string key, bool video,
                           std::string server) -> QCoro::Task<void> {
            try {
                auto start =
                    api::shareStartFromRef(root.toStdString(), std::move(key), video, std::move(server));
                co_await start;
            } catch (const std::exception& e) {
                logs::app.warning() << "Failed to initiate share: " + QString::fromUtf8(e.what());
                if (hub) hub->_pendingShareDownloads.erase(root);
            }
        };
        startDetached(starting(self, root, *e->shareKeyHex, sequential, e->serverId));
        return true;
    }
    if (const auto* e = event.as<wire::NetworkEvent_ShareManifestReady>()) {
        const auto root = q(e->rootHash);
        logs::share.info() << QStringLiteral("manifest ready: %1 (%2 bytes, %3 chunks) root=%4")
                                  .arg(q(e->fileName))
                                  .arg(e->totalSize)
                                  .arg(e->chunkCount)
                                  .arg(root);
        // The share tab hears of every manifest, including shares that no file is waiting for.
        shares.handleShareManifestReady(root, q(e->fileName), qint64(e->totalSize), e->chunkCount);
        const auto pending = _pendingShareDownloads.find(root);
        // No pending entry means that nobody asked for this share to start by itself, so only the
        // tab is updated.
        if (pending == _pendingShareDownloads.end()) return true;
        // Copied because the erase destroys the entry. Erasing before the start means a repeated
        // manifest event does not start the download twice.
        const PendingShareDownload download = pending->second;
        _pendingShareDownloads.erase(pending);
        logs::share.info() << "Auto-starting download for share-backed file " + root;
        startDetached(api::shareStartDownload(root.toStdString(), std::string(), download.link.toStdString(),
                                              download.sequential),
                      logs::app(u"Auto-download failed: "));
        return true;
    }
    if (const auto* e = event.as<wire::NetworkEvent_ShareProgress>()) {
        const auto root = q(e->rootHash);
        qInfo().noquote() << logs::share(u"progress %1: %2/%3 chunks, %4 seeders, %5 leechers, %6 B/s")
                                 .arg(root)
                                 .arg(e->chunksHave)
                                 .arg(e->chunksTotal)
                                 .arg(e->seeders)
                                 .arg(e->leechers)
                                 .arg(e->bytesPerSec);
        shares.handleShareProgress(root, e->chunksHave, e->chunksTotal, e->seeders, e->leechers,
                                   qint64(e->bytesPerSec));
        // Only shares known to back a file are passed on; the share's chunk counts serve directly
        // as the file's progress.
        const auto it = _shareFileIds.find(root);
        if (it != _shareFileIds.end()) {
            transfers.onFileProgress(it->second, e->chunksHave, e->chunksTotal);
            transfers.onSeedersUpdate(it->second, e->seeders);
        }
        return true;
    }
    if (const auto* e = event.as<wire::NetworkEvent_ShareCompleted>()) {
        const auto root = q(e->rootHash);
        logs::share.info() << "completed " + root + " → " + q(e->diskPath);
        shares.handleShareCompleted(root, q(e->diskPath));
        const auto it = _shareFileIds.find(root);
        if (it == _shareFileIds.end()) return true;
        // The id is copied out before the erase invalidates the iterator. With the entry gone, a
        // second completion event for this root updates the share tab only.
        const auto fileId = it->second;
        _shareFileIds.erase(it);
        logs::share.info() << "Bridging share completion to file " + fileId + " → " + q(e->diskPath);
        // Runs detached, so the transfer below is marked complete without waiting for the store,
        // and a failure here only reaches the log.
        startDetached(api::markFileComplete(fileId.toStdString(), e->diskPath),
                      logs::app(u"markFileComplete failed: "));
        transfers.onFileCompleted(fileId, q(e->diskPath));
        reloadChatForFile(fileId);
        // The share list learns of the file's share, which its card can pause and resume.
        startDetached(shares.loadAll());
        return true;
    }
    if (const auto* e = event.as<wire::NetworkEvent_ShareFailed>()) {
        logs::share.info() << "failed " + q(e->rootHash) + ": " + q(e->error);
        shares.handleShareFailed(q(e->rootHash), q(e->error));
        return true;
    }
    if (const auto* e = event.as<wire::NetworkEvent_ShareSeedingChanged>()) {
        qInfo().noquote() << logs::share(u"seeding changed %1: seeding=%2 seeders=%3 leechers=%4 uploaded=%5")
                                 .arg(q(e->rootHash))
                                 .arg(e->seeding ? "true" : "false")
                                 .arg(e->seeders)
                                 .arg(e->leechers)
                                 .arg(e->bytesUploaded);
        shares.handleShareSeedingChanged(q(e->rootHash), e->seeding, e->seeders, e->leechers,
                                         qint64(e->bytesUploaded));
        return true;
    }
    if (const auto* e = event.as<wire::NetworkEvent_ShareCreated>()) {
        // The link carries the share's key: it is not written to the log.
        logs::share.info() << QStringLiteral("created %1 (%2 bytes) root=%3")
                                  .arg(q(e->fileName))
                                  .arg(e->totalSize)
                                  .arg(q(e->rootHash));
        shares.handleShareCreated(q(e->rootHash), q(e->link), q(e->fileName), qint64(e->totalSize));
        // The event carries no file id, so the transfers get the link together with the file name
        // to find what was waiting for it.
        transfers.onShareCreatedForFile(q(e->link), q(e->fileName));
        return true;
    }
    // Neither the share tab nor the transfers are told about a hidden share; the event ends here
    // with a log line.
    if (const auto* e = event.as<wire::NetworkEvent_ShareCreatedHidden>()) {
        // The key is not written anywhere.
        logs::share.info() << QStringLiteral("hidden share created %1 (%2 bytes) root=%3")
                                  .arg(q(e->fileName))
                                  .arg(e->totalSize)
                                  .arg(q(e->rootHash));
        return true;
    }
    if (const auto* e = event.as<wire::NetworkEvent_ShareList>()) {
        logs::share.info() << QStringLiteral("list: %1 entries").arg(e->entries.size());
        shares.handleShareList(e->entries);
        return true;
    }
    // The three rebalance events go to the download manager's state, keyed by server id, and touch
    // neither shares nor transfers.
    if (const auto* e = event.as<wire::NetworkEvent_RebalanceStarted>()) {
        _app.downloadManagerStateProvider().onRebalanceStarted(q(e->serverId), e->shardsToMove);
        return true;
    }
    if (const auto* e = event.as<wire::NetworkEvent_RebalanceProgress>()) {
        _app.downloadManagerStateProvider().onRebalanceProgress(q(e->serverId), e->moved, e->total);
        return true;
    }
    if (const auto* e = event.as<wire::NetworkEvent_RebalanceCompleted>()) {
        _app.downloadManagerStateProvider().onRebalanceCompleted(q(e->serverId));
        return true;
    }
    // Reached only by event types that none of the branches above take, which leaves them to the
    // caller.
    return false;
}

}  // namespace tarvex
