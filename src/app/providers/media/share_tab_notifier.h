#pragma once
// The application's view of the content shares: the share list the share dashboard, the
// downloads popup and the paste-link dialog read, kept current from the core's share events, and
// the manifests of links the user opened but has not started to download yet.

#include <qcoro/qcorotask.h>

#include <QString>
#include <map>
#include <optional>
#include <vector>

#include "app/providers/base/preference_notifier.h"
#include "app/providers/base/state_holder.h"
#include "tarvex/wire/records.h"

namespace tarvex {

struct ShareItemState {
    QString rootHash{};
    QString fileName{};
    qint64 totalSize = 0;
    qint64 chunksHave = 0;
    qint64 chunksTotal = 0;
    int seeders = 0;
    int leechers = 0;
    qint64 bytesPerSec = 0;
    bool seeding = false;
    qint64 bytesUploaded = 0;
    // "downloading", "completed" or "failed" for changes made here; the core's text otherwise.
    QString status{};
    QString link{};
    std::optional<QString> diskPath{};
    std::optional<QString> error{};
    qint64 createdAt = 0;
    std::optional<QString> serverId{};
    // Set for shares started from a conversation's file; those stay out of the user's own list.
    std::optional<QString> origin{};
    bool operator==(const ShareItemState&) const = default;

    // Chunks held over chunks in total; 0 while the total is not known.
    double progress() const { return chunksTotal < 1 ? 0.0 : double(chunksHave) / double(chunksTotal); }
};

struct ShareManifest {
    QString fileName;
    qint64 totalSize = 0;
    qint64 chunkCount = 0;
    bool operator==(const ShareManifest&) const = default;
};

struct ShareTabState {
    std::vector<ShareItemState> items;  // newest additions first
    // Bumped when a manifest arrives, so observers hear of it although the list is unchanged.
    int manifestSerial = 0;
    bool operator==(const ShareTabState&) const = default;
};

// The items still in the download stage (downloading or failed), in list order.
std::vector<ShareItemState> downloadingShares(const std::vector<ShareItemState>& items);

class ShareTabNotifier : public StateNotifier<ShareTabState> {
    Q_OBJECT
  public:
    explicit ShareTabNotifier(QObject* parent = nullptr);

    // Asks the core for its list, which arrives later as an event. Never fails.
    QCoro::Task<void> loadAll();
    void handleShareList(const wire::List<wire::ShareEntry>& entries);
    void handleShareCreated(const QString& rootHash, const QString& link, const QString& fileName,
                            qint64 totalSize);
    void handleShareSeedingChanged(const QString& rootHash, bool seeding, int seeders, int leechers,
                                   qint64 bytesUploaded);
    void handleShareFailed(const QString& rootHash, const QString& error);
    void handleShareCompleted(const QString& rootHash, const QString& diskPath);
    void handleShareProgress(const QString& rootHash, qint64 chunksHave, qint64 chunksTotal, int seeders,
                             int leechers, qint64 bytesPerSec);
    void handleShareManifestReady(const QString& rootHash, const QString& fileName, qint64 totalSize,
                                  qint64 chunkCount);
    // Moves an opened link's manifest into the list as a download; nothing without a manifest.
    void startDownload(const QString& rootHash, const QString& link);
    void clearPendingManifest(const QString& rootHash);
    void removeShare(const QString& rootHash);

    const std::map<QString, ShareManifest>& pendingManifests() const { return _pendingManifests; }

  private:
    template <typename F>
    void changeItems(const QString& rootHash, F&& change);

    std::map<QString, ShareManifest> _pendingManifests;
};

// The folder share downloads are saved in ("share_download_path"); "" lets the core choose.
class ShareDownloadPathNotifier : public AsyncPreferenceNotifier<QString> {
  public:
    explicit ShareDownloadPathNotifier(QObject* parent = nullptr);
    // Saves the folder, then makes it current; a failed save reaches the caller.
    QCoro::Task<void> setPath(QString folder);
};

}  // namespace tarvex
