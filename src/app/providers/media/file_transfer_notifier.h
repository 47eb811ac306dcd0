#pragma once
// Files going out from this user's conversations and the share-backed files coming in, by file
// (message) id. A file up to 34 MiB goes to the core as bytes; a larger one first becomes a
// content share, and its message goes out, carrying the share's root hash and key, once the core
// reports the share created. Incoming share-backed files take their progress and completion from
// the share events the hub hands over.

#include <qcoro/qcorotask.h>

#include <QByteArray>
#include <QString>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "app/providers/base/state_holder.h"
#include "app/providers/shell/image_quality_provider.h"
#include "app/services/video_thumbnail_service.h"
#include "tarvex/wire/records.h"

namespace tarvex {

struct FileTransferState {
    QString fileId{};
    QString fileName{};
    qint64 size = 0;
    std::uint32_t totalChunks = 0;
    std::uint32_t chunksReceived = 0;
    bool isSending = false;
    bool isDownloading = false;
    bool isComplete = false;
    std::optional<QString> diskPath{};
    std::optional<QString> error{};
    std::optional<int> seeders{};
    std::optional<QString> shareRootHash{};
    // The copy in the server's vault, once its upload started; for a vault video being fetched,
    // the video's.
    std::optional<QString> contentId{};
    // The core's phase text while the file comes from the vault ("fetching").
    std::optional<QString> vaultPhase{};
    // A video sent as its still, the video itself kept in the vault.
    std::optional<wire::VideoThumbRef> videoThumb{};
    bool isImage = false;
    std::optional<int> width{};
    std::optional<int> height{};
    // Automatic download turned the file down; the user has not asked for it yet.
    bool declined = false;
    bool operator==(const FileTransferState&) const = default;

    // Bytes received over a data channel, against `size`; none for a file the core fetches.
    std::optional<qint64> receivedBytes{};

    // Received over the size, or over total chunks; 0 while the total is not known.
    double progress() const {
        if (receivedBytes && size >= 1) return double(*receivedBytes) / double(size);
        return totalChunks < 1 ? 0.0 : double(chunksReceived) / double(totalChunks);
    }
};

using FileTransferMap = std::map<QString, FileTransferState>;

// Strictly larger files go as shares; exactly 34 MiB still goes as bytes.
inline constexpr qint64 kDirectFileLimitBytes = 35'651'584;
// Servers of at least this many members keep vault copies of channel files.
inline constexpr int kVaultMinMembers = 6;

// Bytes 33 to 64 of a share link's 65, as 64 lower-case hex digits; empty for anything else.
QString shareKeyHexFromLink(const QString& link);

class FileTransferNotifier : public StateNotifier<FileTransferMap> {
    Q_OBJECT
  public:
    explicit FileTransferNotifier(QObject* parent = nullptr);

    struct SendRequest {
        QString filePath;
        bool isVoice = false;
        QString messageId;
        QString caption;
        std::optional<QString> peerId{};
        std::optional<QString> serverId{};
        std::optional<QString> channelId{};
        // A video's still, taken before the send: its size and poster go with the file.
        std::optional<int> width{};
        std::optional<int> height{};
        std::optional<QByteArray> poster{};
        // The server's member count (0 when unknown); from six on, channel files get a vault copy.
        int memberCount = 0;
        // A still picture goes as a WebP at this quality; lossless sends the file's bytes.
        ImageQuality imageQuality = ImageQuality::lossless;
    };
    // Never fails: a failure is kept as the entry's error.
    QCoro::Task<void> sendFile(SendRequest request);
    // Every share the core reports created; finishes a large file's send waiting for it.
    void onShareCreatedForFile(const QString& link, const QString& fileName);

    // An incoming file's header; a file already known keeps its entry.
    void onFileHeaderReceived(const QString& fileId, const QString& fileName, qint64 size, bool isImage,
                              std::optional<int> width, std::optional<int> height,
                              std::optional<QString> shareRootHash);
    void onFileProgress(const QString& fileId, std::uint32_t received, std::uint32_t total);
    // A known file's bytes arriving over a data channel; published at each whole percent and at
    // the end, so a large file does not redraw its card for every frame. Other transfers (shards,
    // share chunks) have no entry and are passed over.
    void onFileBytesProgress(const QString& fileId, std::uint64_t received, std::uint64_t total);
    // The core did not fetch the file by itself; cleared when the user asks for it.
    void markDeclined(const QString& fileId);
    void clearDeclined(const QString& fileId);
    void onSeedersUpdate(const QString& fileId, int seeders);
    void onFileCompleted(const QString& fileId, const QString& diskPath);
    void onFileFailed(const QString& fileId, const QString& error);

    // A vault file of `contentId` asked for here: the first entry with the content id (else a
    // new one, "vault:<content id>") is downloading afresh and follows the fetch.
    void onVaultDownloadStarted(const QString& contentId);
    // The first entry with the content id shows the phase and is downloading.
    void onVaultDownloadProgress(const QString& contentId, const QString& phase);
    // The first entry with the content id is complete at `diskPath`; without one, a complete entry
    // "vault:<content id>" is added.
    void onVaultDownloadComplete(const QString& contentId, const QString& diskPath);
    // The first entry with the content id stops downloading and keeps the error (a finished file
    // stays as it was).
    void onVaultDownloadFailed(const QString& contentId, const QString& error);
    // The entry a vault fetch of `contentId` ends in: the first with the content id.
    const FileTransferState* vaultEntryFor(const QString& contentId) const;

    std::size_t pendingShareSends() const { return _pendingShareSends.size(); }

    // Where a picture re-encoded for sending is kept (the core serves the message's file from
    // there): a folder of its own per message under the data folder's "files/outgoing".
    std::function<QString(const QString& messageId)> outgoingFolder;

  private:
    QCoro::Task<void> sendSharedFile(SendRequest request, QString link);
    // A video for a large server: the vault keeps it, the message carries its still and names it.
    QCoro::Task<void> sendVaultVideo(SendRequest request, std::optional<VideoThumbnailResult> still);
    // The vault copy of a channel file; answers its content id.
    static QCoro::Task<QString> uploadToVault(SendRequest request);
    void setContentId(const QString& messageId, const QString& contentId,
                      std::optional<wire::VideoThumbRef> videoThumb);
    void setError(const QString& messageId, const QString& fileName, const QString& error);
    // In insertion order, by file path.
    std::vector<SendRequest> _pendingShareSends;
};

}  // namespace tarvex
