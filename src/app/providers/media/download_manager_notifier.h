#pragma once
// What the downloads popup lists besides share downloads: the files the user saved from
// conversations, newest first, and the shard rebalances of server vaults. The saved files are kept
// across restarts once `load` has read them (the newest 200, as a setting; a file no longer on
// disk is left out when they are read); rebalances live for the process.

#include <qcoro/qcorotask.h>
#include <QString>
#include <map>
#include <optional>
#include <vector>

#include "app/providers/base/state_holder.h"

namespace tarvex {

struct SavedFileRecord {
    QString fileName{};
    QString path{};
    qint64 sequence = 0;  // higher is newer
    bool isImage = false;
    bool isVideo = false;
    bool operator==(const SavedFileRecord&) const = default;
};

struct RebalanceTracker {
    QString serverId{};
    qint64 moved = 0;
    qint64 total = 0;  // 0 or less while not reported
    bool completed = false;
    bool operator==(const RebalanceTracker&) const = default;
};

struct DownloadManagerOwnedState {
    std::map<QString, SavedFileRecord> savedFiles;  // by full path
    // By server id, in the order they were first reported.
    std::vector<RebalanceTracker> rebalances;
    qint64 sequenceCounter = 0;
    bool operator==(const DownloadManagerOwnedState&) const = default;
};

enum class DownloadEntryType { savedFile, rebalance };
enum class DownloadEntryStatus { active, complete };

struct DownloadManagerEntry {
    DownloadEntryType type = DownloadEntryType::savedFile;
    QString title{};
    DownloadEntryStatus status = DownloadEntryStatus::complete;
    std::optional<QString> detail{};
    std::optional<QString> path{};
    bool isImage = false;
    bool isVideo = false;
    bool operator==(const DownloadManagerEntry&) const = default;
};

// The popup's rows: running rebalances, saved files newest first, finished rebalances.
std::vector<DownloadManagerEntry> downloadManagerEntries(const DownloadManagerOwnedState& state);

class DownloadManagerNotifier : public StateNotifier<DownloadManagerOwnedState> {
    Q_OBJECT
  public:
    static constexpr int kKeptFiles = 200;

    explicit DownloadManagerNotifier(QObject* parent = nullptr);

    // Reads the saved files kept by an earlier run (below those recorded since); from then on
    // every change of them is written back. A failed read keeps what is here.
    QCoro::Task<void> load();

    void recordSavedFile(bool isVideo, const QString& path, bool isImage = false);
    void onRebalanceStarted(const QString& serverId, qint64 shardsToMove);
    void onRebalanceProgress(const QString& serverId, qint64 moved, qint64 total);
    void onRebalanceCompleted(const QString& serverId);
    // Drops saved files and finished rebalances; running ones stay.
    void clearAll();

    // Running rebalances; the popup's button adds the share downloads without an origin.
    int activeRebalances() const;

  private:
    void keepSavedFiles();
    bool _keeping = false;
};

}  // namespace tarvex
