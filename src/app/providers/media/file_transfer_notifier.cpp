/*
 * Sends files and tracks each transfer in a map keyed by file id, which for a sent file is the
 * message id. `sendFile` picks the route: a hidden share above the size limit, a still plus vault
 * upload for videos in large servers, and a direct send otherwise, followed by a vault upload
 * where the server uses one. The share route pauses until `onShareCreatedForFile` resumes it from
 * `_pendingShareSends`. The `on...` methods fold incoming events into the map; vault events carry
 * a content id, so they find their entry by scanning for it. Coroutines that touch the notifier
 * after a wait check first that it still exists.
 */
#include "app/providers/media/file_transfer_notifier.h"

#include <QByteArray>
#include <algorithm>
#include <climits>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QSaveFile>
#include <QPointer>
#include <QtConcurrent/QtConcurrentRun>
#include <qcoro/qcorofuture.h>

#include "bridge/api/crdt.h"
#include "bridge/api/network.h"
#include "bridge/api/share.h"
#include "app/services/video_thumbnail_service.h"
#include "app/data_directory.h"
#include "app/detached_task.h"
#include "app/providers/media/outgoing_image.h"
#include "tarvex/log_area.h"
#include "app/models/file_attachment.h"
#include "app/models/qt_text.h"

namespace tarvex {

namespace {

// None, zero and negative sizes all become none: 640 stays 640, while 0 is sent as unknown.
std::optional<std::uint32_t> dimension(const std::optional<int>& value) {
    return value && *value > 0 ? std::optional<std::uint32_t>(std::uint32_t(*value)) : std::nullopt;
}
std::optional<wire::Bytes> bytesOf(const std::optional<QByteArray>& value) {
    if (!value) return std::nullopt;
    return wire::Bytes(std::vector<std::uint8_t>(value->begin(), value->end()));
}

// Goes by the extension alone, in any case: `clip.MP4` is a video, `clip.mp4.part` is not, because
// the text after the last dot counts.
bool isVideoPath(const QString& path) {
    static const QStringList kVideo = {"mp4", "webm", "mov", "mkv", "avi", "m4v"};
    return kVideo.contains(QFileInfo(path).suffix().toLower());
}

// Accepts both kinds of slash, whatever the platform: `C:\x\a.txt` gives `a.txt`. Empty parts are
// skipped, so a trailing slash does no harm, and a path without parts gives "file".
QString fileNameOf(const QString& path) {
    const auto parts = QString(path).replace(u'\\', u'/').split(u'/', Qt::SkipEmptyParts);
    return parts.isEmpty() ? QStringLiteral("file") : parts.last();
}

}  // namespace

// The prefix is 15 characters long and optional. The rest must decode to exactly 65 bytes, of
// which bytes 33 to 64 come back as 64 hex digits. Invalid base64 decodes to nothing, so it fails
// the length check as well and gives an empty string.
QString shareKeyHexFromLink(const QString& link) {
    QString rest = link;
    const auto at = rest.indexOf(QLatin1String("tarvex://share/"));
    if (at >= 0) rest.remove(at, 15);
    const auto decoded = QByteArray::fromBase64(
        rest.toLatin1(), QByteArray::Base64UrlEncoding | QByteArray::AbortOnBase64DecodingErrors);
    if (decoded.size() != 65) return {};
    return QString::fromLatin1(decoded.mid(33, 32).toHex());
}

// `outgoingFolder` gives each message a folder of its own, so re-encoded pictures with the same
// name do not collide.
FileTransferNotifier::FileTransferNotifier(QObject* parent)
    : StateNotifier<FileTransferMap>({}, parent), outgoingFolder([](const QString& messageId) {
          return QDir(tarvexDataDir()).filePath(QStringLiteral("files/outgoing/") + messageId);
      }) {}

// Replaces the whole entry, so progress and ids from before are dropped; `isSending` stays set to
// show that it was a send that failed.
void FileTransferNotifier::setError(const QString& messageId, const QString& fileName, const QString& error) {
    update([&](FileTransferMap map) {
        map[messageId] = {.fileId = messageId, .fileName = fileName, .isSending = true, .error = error};
        return map;
    });
}

// The request is taken by value because it is changed on the way and has to survive the waits.
// Failures in the sending part end up in the entry through `setError` instead of reaching the
// caller.
QCoro::Task<void> FileTransferNotifier::sendFile(SendRequest request) {
    QPointer<FileTransferNotifier> self(this);
    const bool video = isVideoPath(request.filePath);
    // A still picture goes at the chosen quality: encoded off the user-interface thread.
    if (!request.isVoice && !video && webpQualityFor(request.imageQuality)) {
        const QString folder = outgoingFolder(request.messageId);
        // The worker gets copies of the path, quality and folder, so it touches neither the
        // request nor the notifier from its thread.
        auto encoding = QtConcurrent::run([path = request.filePath, quality = request.imageQuality, folder] {
            return reencodeForSending(path, quality, folder);
        });
        const std::optional<QString> reencoded = co_await encoding;
        if (!self) co_return;
        // Without a re-encoded file the original goes out. From here on the name, the size check
        // and the uploads all follow the new path, so this has to come before them.
        if (reencoded) request.filePath = *reencoded;
    }
    const QString fileName =
        request.isVoice ? QString::fromLatin1(kVoiceMessageFileName) : fileNameOf(request.filePath);
    // Entered before the still is extracted and the file sent, so the transfer is visible during
    // those waits. It also replaces an earlier entry of this message, including its error.
    update([&](FileTransferMap map) {
        map[request.messageId] = {.fileId = request.messageId, .fileName = fileName, .isSending = true};
        return map;
    });
    std::optional<VideoThumbnailResult> still;
    if (video) {
        auto extracting = VideoThumbnailService::extractVideoThumbnail(request.filePath);
        still = co_await extracting;
        if (!self) co_return;
        // The measured size overrides what the caller gave. Without a still the caller's width,
        // height and poster remain, and the send goes on.
        if (still) {
            logs::app.info() << QStringLiteral("Pre-extracted video dimensions: %1x%2")
                                    .arg(still->width)
                                    .arg(still->height);
            request.width = still->width;
            request.height = still->height;
            request.poster = still->webp;
        }
    }
    // A server of six or more members keeps its channel files in its vault, so members who join
    // or come back later fetch them from there.
    const bool usesVault = request.serverId && request.channelId && request.memberCount >= kVaultMinMembers;
    try {
        const QFileInfo info(request.filePath);
        // Thrown inside the `try` so that a missing file or a folder is reported on the entry like
        // any other failed send.
        if (!info.isFile())
            throw std::runtime_error("cannot read the file: " + request.filePath.toStdString());
        // A file of exactly the limit still goes directly. This test stands before the vault one,
        // so a large video takes the share route even in a server that uses its vault.
        if (info.size() > kDirectFileLimitBytes) {
            logs::app.info()
                << QStringLiteral("File >34 MB (%1 bytes) — creating hidden Share").arg(info.size());
            // Queued before the share is created, so that the event announcing it finds the
            // request even if it arrives during the wait. Nothing is sent here;
            // `onShareCreatedForFile` takes over, and the vault step below is skipped.
            _pendingShareSends.push_back(request);
            auto creating = api::shareCreateFromFile(request.filePath.toStdString());
            co_await creating;
            co_return;
        }
        if (video && usesVault) {
            // This route uploads to the vault itself, hence the return afterwards. What it throws
            // is caught below and shown on the entry.
            auto sending = sendVaultVideo(request, std::move(still));
            co_await sending;
            co_return;
        }
        // The four calls of `api::sendFile` differ in their optional arguments. After the caption
        // come the video reference, width, height, the share's root hash, its key, the voice flag
        // and the poster, so a direct send leaves out the reference and the share pair.
        auto sending = api::sendFile(
            s(request.peerId), s(request.serverId), s(request.channelId), request.filePath.toStdString(),
            request.messageId.toStdString(), request.caption.toStdString(), std::nullopt,
            dimension(request.width), dimension(request.height), std::nullopt, std::nullopt,
            request.isVoice ? std::optional(true) : std::nullopt, bytesOf(request.poster));
        co_await sending;
    } catch (const std::exception& e) {
        logs::app.warning() << "File send failed: " + QString::fromUtf8(e.what());
        // The log line is written in either case, but the entry can be updated just while the
        // notifier exists.
        if (self) self->setError(request.messageId, fileName, QString::fromUtf8(e.what()));
        co_return;
    }
    if (!self || !usesVault) co_return;
    // The message has already gone out directly, so a failure here is logged and does not mark the
    // entry as failed.
    try {
        auto uploading = uploadToVault(request);
        const QString contentId = co_await uploading;
        if (!self) co_return;
        logs::app.info() << "Vault upload started: " + contentId;
        self->setContentId(request.messageId, contentId, std::nullopt);
    } catch (const std::exception& e) {
        logs::app.warning() << "Vault upload failed (P2P still ok): " + QString::fromUtf8(e.what());
    }
}

// Needs both a server and a channel id, since it dereferences them unchecked; `usesVault` makes
// sure of that. Errors pass to the caller, because each call site treats them differently.
QCoro::Task<QString> FileTransferNotifier::uploadToVault(SendRequest request) {
    auto uploading = api::vaultUploadFile(request.serverId->toStdString(), request.channelId->toStdString(),
                                          request.filePath.toStdString(), request.messageId.toStdString());
    co_return QString::fromStdString(co_await uploading);
}

void FileTransferNotifier::setContentId(const QString& messageId, const QString& contentId,
                                        std::optional<wire::VideoThumbRef> videoThumb) {
    // Without this check `map[messageId]` would create an entry that has no name and no file id.
    if (!state().contains(messageId)) return;
    update([&](FileTransferMap map) {
        auto& entry = map[messageId];
        entry.contentId = contentId;
        // A call without a reference leaves one set earlier in place.
        if (videoThumb) entry.videoThumb = std::move(videoThumb);
        return map;
    });
}

// Sends a small still in place of the video, with a reference to the copy in the vault. The upload
// comes first because the reference needs its content id.
QCoro::Task<void> FileTransferNotifier::sendVaultVideo(SendRequest request,
                                                       std::optional<VideoThumbnailResult> still) {
    QPointer<FileTransferNotifier> self(this);
    // A second attempt at the still, reached when the extraction in `sendFile` gave none.
    if (!still) {
        auto extracting = VideoThumbnailService::extractVideoThumbnail(request.filePath);
        still = co_await extracting;
        if (!self) co_return;
    }
    if (!still) {
        logs::app.info() << "Video thumbnail extraction failed for " + request.filePath +
                                " — falling back to legacy file card path";
        // Without a still the video itself is sent as a plain file, with no size or reference. If
        // this send throws, the error goes up to `sendFile`; the upload after it is allowed to
        // fail, since the file is already out.
        auto sending = api::sendFile(std::nullopt, s(request.serverId), s(request.channelId),
                                     request.filePath.toStdString(), request.messageId.toStdString(),
                                     request.caption.toStdString(), std::nullopt, std::nullopt, std::nullopt,
                                     std::nullopt, std::nullopt, std::nullopt, std::nullopt);
        co_await sending;
        try {
            auto uploading = uploadToVault(request);
            const QString contentId = co_await uploading;
            if (self) self->setContentId(request.messageId, contentId, std::nullopt);
        } catch (const std::exception& e) {
            logs::app.warning() << "Vault upload failed in fallback: " + QString::fromUtf8(e.what());
        }
        co_return;
    }
    QString contentId;
    try {
        auto uploading = uploadToVault(request);
        contentId = co_await uploading;
    } catch (const std::exception& e) {
        logs::app.warning() << "Vault upload failed for video " + request.filePath + ": " +
                                   QString::fromUtf8(e.what());
        // Passed on so that no message goes out pointing to content that was not uploaded;
        // `sendFile` puts the error on the entry.
        throw;
    }
    // The still stays beside the cached stills of videos: the own card shows it, and members who
    // ask for the message's file later get it from there.
    const auto cached = VideoThumbnailService::thumbCachePathFor(request.filePath);
    // The cache path serves just to find the folder. The still gets the message id as its name
    // there, so it does not overwrite the cached still of the video.
    const QString folder = cached ? QFileInfo(*cached).absolutePath() : QString();
    if (folder.isEmpty() || !QDir().mkpath(folder))
        throw std::runtime_error("cannot keep the video's still: no folder for it");
    const QString stillPath = QDir(folder).filePath(request.messageId + QStringLiteral(".webp"));
    // `QSaveFile` writes to a temporary file and puts it in place at `commit`, so a short or
    // failed write leaves no partial still under the final name.
    QSaveFile out(stillPath);
    if (!out.open(QIODevice::WriteOnly) || out.write(still->webp) != still->webp.size() || !out.commit())
        throw std::runtime_error("cannot write the video's still: " + stillPath.toStdString());
    // For `Trip.MP4` the extension is `mp4` and the name stays `Trip.MP4`. The duration is held at
    // 0 or more first, because -1 converted to 32 unsigned bits would become 4294967295.
    const wire::VideoThumbRef ref{
        contentId.toStdString(), QFileInfo(request.filePath).suffix().toLower().toStdString(),
        fileNameOf(request.filePath).toStdString(), wire::U64(QFileInfo(request.filePath).size()),
        std::uint32_t(std::max<qint64>(0, still->durationMs))};
    // The path is that of the still, and width and height are the still's as well; the reference
    // describes the video.
    auto sending = api::sendFile(
        std::nullopt, s(request.serverId), s(request.channelId), stillPath.toStdString(),
        request.messageId.toStdString(), request.caption.toStdString(), ref, dimension(still->width),
        dimension(still->height), std::nullopt, std::nullopt, std::nullopt, std::nullopt);
    co_await sending;
    if (!self) co_return;
    // Gives the sender's own entry the same content id and reference, so later vault events for
    // this content find it.
    self->setContentId(request.messageId, contentId, ref);
    logs::app.info()
        << QStringLiteral("Vault video sent: cid=%1 thumb=%2 bytes").arg(contentId).arg(still->webp.size());
}

// The event names a file and no message, so the waiting request is found by the end of its path:
// `/a/clip.mkv` matches `clip.mkv`. Of several matches the one queued first is taken. Without a
// match the share belongs to no waiting send and is ignored.
void FileTransferNotifier::onShareCreatedForFile(const QString& link, const QString& fileName) {
    const auto it = std::find_if(_pendingShareSends.begin(), _pendingShareSends.end(),
                                 [&](const SendRequest& r) { return r.filePath.endsWith(fileName); });
    if (it == _pendingShareSends.end()) return;
    // Copied before the erase, which invalidates the iterator. Taking it out of the queue keeps a
    // second event from sending the same message twice.
    SendRequest request = *it;
    _pendingShareSends.erase(it);
    logs::app.info() << "Share ready for large file — sending FileHeader with share_ref";
    startDetached(sendSharedFile(std::move(request), link), logs::app(u"Failed to send share-backed file: "));
}

// Works on its own copies of request and link and does not touch the notifier, so it can finish
// without it. The root hash comes from the decoded link, the key from the link's text.
QCoro::Task<void> FileTransferNotifier::sendSharedFile(SendRequest request, QString link) {
    auto decoding = api::shareDecodeLink(link.toStdString());
    const auto info = co_await decoding;
    const QString keyHex = shareKeyHexFromLink(link);
    auto sending = api::sendFile(s(request.peerId), s(request.serverId), s(request.channelId),
                                 request.filePath.toStdString(), request.messageId.toStdString(),
                                 request.caption.toStdString(), std::nullopt, dimension(request.width),
                                 dimension(request.height), info.rootHash, keyHex.toStdString(), std::nullopt,
                                 bytesOf(request.poster));
    co_await sending;
}

void FileTransferNotifier::onFileHeaderReceived(const QString& fileId, const QString& fileName, qint64 size,
                                                bool isImage, std::optional<int> width,
                                                std::optional<int> height,
                                                std::optional<QString> shareRootHash) {
    // A repeated header changes nothing, so it cannot reset a running or finished transfer or the
    // entry of a file sent from here.
    if (state().contains(fileId)) return;
    update([&](FileTransferMap map) {
        map[fileId] = {.fileId = fileId,
                       .fileName = fileName,
                       .size = size,
                       .shareRootHash = std::move(shareRootHash),
                       .isImage = isImage,
                       .width = width,
                       .height = height};
        return map;
    });
}

void FileTransferNotifier::onFileProgress(const QString& fileId, std::uint32_t received,
                                          std::uint32_t total) {
    const auto found = state().find(fileId);
    // Chunks still on their way after the user declined must not start the download again.
    if (found != state().end() && found->second.declined) return;
    update([&](FileTransferMap map) {
        auto it = map.find(fileId);
        // Progress may arrive before the header; the entry then starts without a name.
        if (it == map.end()) {
            map[fileId] = {
                .fileId = fileId, .totalChunks = total, .chunksReceived = received, .isDownloading = true};
            return map;
        }
        FileTransferState& entry = it->second;
        // With a total already known, or none in this report, just the count moves. For an entry
        // from a header, a report of 3 of 40 falls through and rebuilds it as downloading, which
        // drops an old error, disk path and completion; the next report, 4 of 40, ends here.
        if (entry.totalChunks != 0 || total < 1) {
            entry.chunksReceived = received;
            return map;
        }
        // The first report that carries a total starts the download afresh.
        entry = {.fileId = entry.fileId,
                 .fileName = entry.fileName,
                 .size = entry.size,
                 .totalChunks = total,
                 .chunksReceived = received,
                 .isSending = entry.isSending,
                 .isDownloading = true,
                 .isImage = entry.isImage,
                 .width = entry.width,
                 .height = entry.height};
        return map;
    });
}

void FileTransferNotifier::onFileBytesProgress(const QString& fileId, std::uint64_t received,
                                               std::uint64_t total) {
    const auto found = state().find(fileId);
    if (found == state().end() || found->second.declined || found->second.isComplete || total < 1) return;
    const FileTransferState& old = found->second;
    // Limits the total to what the signed field can hold. On the next line the received count is
    // held at the total, so it cannot exceed 100 percent.
    const qint64 size = qint64(std::min<std::uint64_t>(total, std::uint64_t(INT64_MAX)));
    const qint64 now = qint64(std::min(received, total));
    const auto percent = [](qint64 part, qint64 whole) {
        return whole < 1 ? -1 : int(100.0 * double(part) / double(whole));
    };
    // Skips reports that would not change the whole percent, to spare listeners needless updates:
    // of 1000 bytes, 101 and then 109 are both 10, so the second is dropped, while 110 passes as
    // 11. A first report, a changed size and the final byte pass in any case. `old` refers into
    // the current state, so it is used before the update.
    if (old.receivedBytes && old.size == size && old.isDownloading && now != size &&
        percent(*old.receivedBytes, size) == percent(now, size))
        return;
    update([&](FileTransferMap map) {
        FileTransferState& entry = map[fileId];
        entry.size = size;
        entry.receivedBytes = now;
        entry.isDownloading = true;
        return map;
    });
}

// A finished file cannot be declined. For others the entry is rebuilt with just its description,
// so progress and errors are gone. An unknown id gets an entry too, so that its later progress is
// refused.
void FileTransferNotifier::markDeclined(const QString& fileId) {
    const auto found = state().find(fileId);
    if (found != state().end() && found->second.isComplete) return;
    update([&](FileTransferMap map) {
        const FileTransferState old = map.contains(fileId) ? map[fileId] : FileTransferState{};
        map[fileId] = {.fileId = fileId,
                       .fileName = old.fileName,
                       .size = old.size,
                       .shareRootHash = old.shareRootHash,
                       .isImage = old.isImage,
                       .width = old.width,
                       .height = old.height,
                       .declined = true};
        return map;
    });
}

// Lifts just the flag, after which the progress methods accept reports for this file again.
void FileTransferNotifier::clearDeclined(const QString& fileId) {
    const auto found = state().find(fileId);
    if (found == state().end() || !found->second.declined) return;
    update([&](FileTransferMap map) {
        map[fileId].declined = false;
        return map;
    });
}

void FileTransferNotifier::onSeedersUpdate(const QString& fileId, int seeders) {
    if (!state().contains(fileId)) return;
    update([&](FileTransferMap map) {
        map[fileId].seeders = seeders;
        return map;
    });
}

void FileTransferNotifier::onFileCompleted(const QString& fileId, const QString& diskPath) {
    update([&](FileTransferMap map) {
        auto& entry = map[fileId];
        if (entry.fileId.isEmpty())
            entry = {.fileId = fileId, .fileName = QStringLiteral("file"), .totalChunks = 1};
        entry.isComplete = true;
        entry.isDownloading = false;
        entry.diskPath = diskPath;
        entry.declined = false;
        // Sets the count to the full total, 40 of 40 for example, or to 1 where no total was
        // reported.
        entry.chunksReceived = entry.totalChunks < 1 ? 1 : entry.totalChunks;
        return map;
    });
}

// Rebuilding the entry ends the download and clears the disk path, content id and declined flag,
// while the chunk counts stay to show how far it came.
void FileTransferNotifier::onFileFailed(const QString& fileId, const QString& error) {
    update([&](FileTransferMap map) {
        const auto old = map.contains(fileId) ? map[fileId] : FileTransferState{};
        map[fileId] = {.fileId = fileId,
                       .fileName = old.fileName.isEmpty() ? QStringLiteral("file") : old.fileName,
                       .size = old.size,
                       .totalChunks = old.totalChunks,
                       .chunksReceived = old.chunksReceived,
                       .isSending = old.isSending,
                       .error = error};
        return map;
    });
}

namespace {

// The map is keyed by file id, so a content id takes a scan. When several messages share the same
// content, the first in the map's order stands for all of them.
FileTransferMap::iterator firstWithContentId(FileTransferMap& map, const QString& contentId) {
    return std::find_if(map.begin(), map.end(),
                        [&](const auto& item) { return item.second.contentId == contentId; });
}

// Key for content fetched without a known message; the prefix keeps it apart from plain file ids,
// `abc` becoming `vault:abc`.
QString vaultKey(const QString& contentId) {
    return QStringLiteral("vault:") + contentId;
}

}  // namespace

void FileTransferNotifier::onVaultDownloadStarted(const QString& contentId) {
    update([&](FileTransferMap map) {
        // The vault's events reach the first entry with the content id: that one follows the fetch.
        // A finished one starts again, since its copy in the cache may be gone.
        auto it = firstWithContentId(map, contentId);
        // No message with this content is known, so an entry under the vault key takes its place
        // and the later vault events find it by its content id.
        if (it == map.end())
            it = map.emplace(vaultKey(contentId), FileTransferState{.fileId = vaultKey(contentId),
                                                                    .fileName = QStringLiteral("file"),
                                                                    .contentId = contentId})
                     .first;
        auto& entry = it->second;
        entry.isDownloading = true;
        // Completion has to be cleared here, since `onVaultDownloadFailed` ignores entries that
        // are complete and a failed new fetch would otherwise go unseen.
        entry.isComplete = false;
        entry.diskPath.reset();
        entry.error.reset();
        entry.vaultPhase.reset();
        return map;
    });
}

// Progress for unknown content is dropped; entries are made at the start or at completion.
void FileTransferNotifier::onVaultDownloadProgress(const QString& contentId, const QString& phase) {
    update([&](FileTransferMap map) {
        const auto it = firstWithContentId(map, contentId);
        if (it != map.end()) {
            it->second.vaultPhase = phase;
            it->second.isDownloading = true;
        }
        return map;
    });
}

void FileTransferNotifier::onVaultDownloadComplete(const QString& contentId, const QString& diskPath) {
    update([&](FileTransferMap map) {
        const auto it = firstWithContentId(map, contentId);
        // Completion without a seen start still gets an entry, finished at 1 of 1 chunks, so that
        // `vaultEntryFor` can give its path.
        if (it == map.end()) {
            map[vaultKey(contentId)] = {.fileId = vaultKey(contentId),
                                        .fileName = QStringLiteral("file"),
                                        .totalChunks = 1,
                                        .chunksReceived = 1,
                                        .isComplete = true,
                                        .diskPath = diskPath,
                                        .contentId = contentId};
            return map;
        }
        auto& entry = it->second;
        entry.isComplete = true;
        entry.isDownloading = false;
        entry.diskPath = diskPath;
        // Phase and error belong to the fetch that has now succeeded, so neither may stay on a
        // finished entry.
        entry.vaultPhase.reset();
        entry.error.reset();
        return map;
    });
}

void FileTransferNotifier::onVaultDownloadFailed(const QString& contentId, const QString& error) {
    update([&](FileTransferMap map) {
        const auto it = firstWithContentId(map, contentId);
        // A failure reported after completion is ignored, so the file already on disk stays
        // usable.
        if (it == map.end() || it->second.isComplete) return map;
        it->second.isDownloading = false;
        it->second.vaultPhase.reset();
        it->second.error = error;
        return map;
    });
}

// Scans in the same way as the event methods, so it gives the entry they update. The pointer leads
// into the current state and must not be kept across an update; null means the content is unknown.
const FileTransferState* FileTransferNotifier::vaultEntryFor(const QString& contentId) const {
    const auto& map = state();
    const auto it = std::find_if(map.begin(), map.end(),
                                 [&](const auto& item) { return item.second.contentId == contentId; });
    return it == map.end() ? nullptr : &it->second;
}

}  // namespace tarvex

#include "moc_file_transfer_notifier.cpp"
