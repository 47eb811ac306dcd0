// The hub's arm for share-backed files and the share events: a share-backed channel file within
// the server's automatic-download limit starts its download, the share's progress and completion
// reach the file's transfer, a completed share completes the stored file, and a share created for
// a large file that waits to be sent lets its message go out.

#include <QDebug>
#include <QPointer>

#include "app_state.h"
#include "bridge/api/share.h"
#include "bridge/api/storage.h"
#include "detached_task.h"
#include "event_stream_notifier.h"

namespace tarvex {

namespace {

QString q(const std::string& text) {
    return QString::fromStdString(text);
}

// Looks only at the text after the last dot, ignoring case: "Clip.MP4" gives "mp4" and counts as
// video, while "clip.mp4.zip" and a name without a dot do not.
bool isVideoName(const QString& fileName) {
    const auto dot = fileName.lastIndexOf(u'.');
    if (dot < 0) return false;
    static const QStringList kVideo = {"mp4", "webm", "mov", "mkv", "avi", "m4v"};
    return kVideo.contains(fileName.mid(dot + 1).toLower());
}

// The conversation that holds the file shows it complete once it reads the store again.
QCoro::Task<void> completeStoredFile(QPointer<EventStreamNotifier> hub, AppState* app, QString fileId,
                                     QString diskPath) {
    // A failed mark is only logged and the reload below still runs. Errors from the later calls
    // are not caught here; they end the coroutine and reach the startDetached wrapper that runs
    // it.
    try {
        auto marking = api::markFileComplete(fileId.toStdString(), diskPath.toStdString());
        co_await marking;
    } catch (const std::exception& e) {
        qWarning().noquote() << "[TARVEX] markFileComplete failed: " + QString::fromUtf8(e.what());
    }
    // The hub may be destroyed while the call above is suspended. `app` is a plain pointer, so the
    // hub's QPointer is tested after a wait and before `app` is used.
    if (!hub) co_return;
    auto reading = api::getFileMetadata(fileId.toStdString());
    const auto info = co_await reading;
    if (!hub || !info) co_return;
    if (info->contextType == "dm") {
        auto loading = app->chatProvider().loadHistory(q(info->contextId));
        co_await loading;
    } else if (info->contextType == "channel") {
        const auto id = q(info->contextId);
        // A channel's context id is split at its first colon: "srv:general" gives "srv" and
        // "general". With no colon, or one at position 0, there is no server part and nothing is
        // reloaded.
        const auto colon = id.indexOf(u':');
        if (colon <= 0) co_return;
        auto loading = app->channelChatProvider().loadHistory(id.left(colon), id.mid(colon + 1));
        co_await loading;
    }
}

}  // namespace

// Returns true when the event ends here, which holds for the six share events even if their root
// is unknown. A file header returns false on every path, as do events of other types. Two maps
// keyed by root hash link the events: _shareFileIds leads from a share to its file, and
// _pendingShareDownloads holds downloads waiting for their manifest.
bool EventStreamNotifier::routeShares(const wire::NetworkEvent& event) {
    auto& transfers = _app.fileTransferProvider();
    if (const auto* e = event.as<wire::NetworkEvent_FileHeaderReceived>()) {
        // Without both the root hash and the key the file is not treated as share-backed, and no
        // share state is touched.
        if (!e->shareRootHash || !e->shareKeyHex) return false;
        const auto fileId = q(e->fileId);
        const auto root = q(*e->shareRootHash);
        const auto serverId = q(e->serverId);
        // A direct conversation's file (no server) is fetched when the user asks for it.
        if (!_syncedServers.contains(serverId)) {
            qInfo().noquote() << "[TARVEX] Share-backed file during sync — skipping auto-download for " +
                                     fileId;
            return false;
        }
        const auto limit = _app.effectiveAutoDownloadMbRead("server:" + e->serverId);
        // Recorded before the size check, so a share the user starts by hand later still has its
        // progress and completion passed to this file.
        _shareFileIds[root] = fileId;
        // A limit below 1 turns automatic download off. The limit itself is included: with 25, a
        // file of 26214400 bytes starts and one of 26214401 waits for the user.
        if (limit < 1 || double(limit) * 1048576.0 < double(e->sizeBytes)) {
            qInfo().noquote() << QStringLiteral(
                                     "[TARVEX] Share-backed file >%1MB — manual download required for %2")
                                     .arg(limit)
                                     .arg(fileId);
            return false;
        }
        qInfo().noquote() << QStringLiteral("[TARVEX] Share-backed file <=%1MB — auto-downloading %2")
                                 .arg(limit)
                                 .arg(fileId);
        // Must be stored before the share is started, because the manifest event begins the
        // download only for a root it finds here.
        _pendingShareDownloads[root] = {fileId, "tarvex://share/" + root};
        QPointer<EventStreamNotifier> self(this);
        // The lambda captures nothing and takes its values as parameters, which are copied into
        // the coroutine frame. `starting` is gone once this function returns, so a captured value
        // would dangle after the first suspension.
        auto starting = [](QPointer<EventStreamNotifier> hub, QString root, std::string key, bool video,
                           std::string server) -> QCoro::Task<void> {
            try {
                auto start =
                    api::shareStartFromRef(root.toStdString(), std::move(key), video, std::move(server));
                co_await start;
            } catch (const std::exception& e) {
                qWarning().noquote() << "[TARVEX] Failed to initiate share: " + QString::fromUtf8(e.what());
                // Drops the waiting entry after a failed start, so a later manifest for this root
                // does not begin a download. The hub is tested first because it may have gone
                // during the wait.
                if (hub) hub->_pendingShareDownloads.erase(root);
            }
        };
        startDetached(starting(self, root, *e->shareKeyHex, isVideoName(q(e->fileName)), e->serverId));
        return false;  // the message arms see the header too
    }
    if (const auto* e = event.as<wire::NetworkEvent_ShareManifestReady>()) {
        const auto root = q(e->rootHash);
        qInfo().noquote() << QStringLiteral("[TARVEX-SHARE] manifest ready: %1 (%2 bytes, %3 chunks) root=%4")
                                 .arg(q(e->fileName))
                                 .arg(e->totalSize)
                                 .arg(e->chunkCount)
                                 .arg(root);
        const auto pending = _pendingShareDownloads.find(root);
        // A manifest for a share that was not queued by a file header is only logged.
        if (pending == _pendingShareDownloads.end()) return true;
        // The link is copied out before the erase invalidates the iterator. Erasing at once also
        // means a repeated manifest event does not start a second download.
        const auto link = pending->second.second;
        _pendingShareDownloads.erase(pending);
        qInfo().noquote() << "[TARVEX-SHARE] Auto-starting download for share-backed file " + root;
        startDetached(api::shareStartDownload(root.toStdString(), std::string(), link.toStdString(),
                                              isVideoName(q(e->fileName))),
                      QStringLiteral("[TARVEX] Auto-download failed: "));
        return true;
    }
    if (const auto* e = event.as<wire::NetworkEvent_ShareProgress>()) {
        // Progress arrives by root hash while transfers are keyed by file id; a root with no
        // recorded file is ignored.
        const auto it = _shareFileIds.find(q(e->rootHash));
        if (it != _shareFileIds.end()) {
            transfers.onFileProgress(it->second, e->chunksHave, e->chunksTotal);
            transfers.onSeedersUpdate(it->second, e->seeders);
        }
        return true;
    }
    if (const auto* e = event.as<wire::NetworkEvent_ShareCompleted>()) {
        const auto root = q(e->rootHash);
        qInfo().noquote() << "[TARVEX-SHARE] completed " + root + " → " + q(e->diskPath);
        const auto it = _shareFileIds.find(root);
        if (it == _shareFileIds.end()) return true;
        // Copied before the erase, which frees the entry. With the mapping gone, a repeated
        // completion stops at the check above and later progress for this root no longer reaches
        // the transfer.
        const auto fileId = it->second;
        _shareFileIds.erase(it);
        qInfo().noquote() << "[TARVEX-SHARE] Bridging share completion to file " + fileId + " → " +
                                 q(e->diskPath);
        // The transfer is told right away, before the detached task marks the stored file and
        // reloads its conversation, so it does not depend on the store call succeeding.
        transfers.onFileCompleted(fileId, q(e->diskPath));
        startDetached(completeStoredFile(QPointer<EventStreamNotifier>(this), &_app, fileId, q(e->diskPath)),
                      QStringLiteral("[TARVEX] Reloading a completed share's conversation failed: "));
        return true;
    }
    if (const auto* e = event.as<wire::NetworkEvent_ShareFailed>()) {
        qInfo().noquote() << "[TARVEX-SHARE] failed " + q(e->rootHash) + ": " + q(e->error);
        return true;
    }
    if (const auto* e = event.as<wire::NetworkEvent_ShareCreated>()) {
        qInfo().noquote() << QStringLiteral("[TARVEX-SHARE] created %1 (%2 bytes) root=%3")
                                 .arg(q(e->fileName))
                                 .arg(e->totalSize)
                                 .arg(q(e->rootHash));
        // Only the link and the file name are handed on; the root hash is just logged and no entry
        // is made in the share maps.
        transfers.onShareCreatedForFile(q(e->link), q(e->fileName));
        return true;
    }
    if (const auto* e = event.as<wire::NetworkEvent_ShareCreatedHidden>()) {
        // The key is not written anywhere.
        qInfo().noquote() << QStringLiteral("[TARVEX-SHARE] hidden share created %1 (%2 bytes) root=%3")
                                 .arg(q(e->fileName))
                                 .arg(e->totalSize)
                                 .arg(q(e->rootHash));
        return true;
    }
    return false;
}

}  // namespace tarvex
