/*
 * Keeps the rows of the downloads popup in one state value: saved files by path and rebalance
 * trackers by server. Events change that value through `update`, and `downloadManagerEntries`
 * turns it into rows without changing it. Saved files are also written to a setting as a JSON
 * array, newest first. `load` has to finish its read before anything is written, because until
 * then `keepSavedFiles` returns at once.
 */
#include "app/providers/media/download_manager_notifier.h"

#include <QFileInfo>
#include <QPointer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>

#include "app/detached_task.h"
#include "app/providers/base/setting_writes.h"
#include "tarvex/log_area.h"

namespace tarvex {

namespace {

constexpr char kSavedFilesKey[] = "downloads_saved_files";

// The pointers lead into the map of `state`, so the result is good just as long as that state is
// neither changed nor destroyed. Both callers use it up within the same call. The map itself is
// ordered by path, which is why the order by age has to be made here.
std::vector<const SavedFileRecord*> newestFirst(const DownloadManagerOwnedState& state) {
    std::vector<const SavedFileRecord*> saved;
    for (const auto& [path, record] : state.savedFiles) saved.push_back(&record);
    std::sort(saved.begin(), saved.end(), [](auto* a, auto* b) { return a->sequence > b->sequence; });
    return saved;
}

}  // namespace

// Goes over the rebalances twice, with the saved files in between, so running ones land at the top
// and finished ones at the bottom. Within each group the trackers keep their stored order.
std::vector<DownloadManagerEntry> downloadManagerEntries(const DownloadManagerOwnedState& state) {
    std::vector<DownloadManagerEntry> rows;
    for (const auto& t : state.rebalances) {
        if (t.completed) continue;
        // The counts appear once a total is known: moved 3 of total 10 reads "Moving 3/10 shards",
        // while a total of 0 reads "In progress...".
        rows.push_back({.type = DownloadEntryType::rebalance,
                        .title = QStringLiteral("Shard rebalance"),
                        .status = DownloadEntryStatus::active,
                        .detail = t.total >= 1
                                      ? QStringLiteral("Moving %1/%2 shards").arg(t.moved).arg(t.total)
                                      : QStringLiteral("In progress...")});
    }
    for (const auto* r : newestFirst(state)) {
        rows.push_back({.type = DownloadEntryType::savedFile,
                        .title = r->fileName,
                        .status = DownloadEntryStatus::complete,
                        .path = r->path,
                        .isImage = r->isImage,
                        .isVideo = r->isVideo});
    }
    for (const auto& t : state.rebalances) {
        if (!t.completed) continue;
        rows.push_back({.type = DownloadEntryType::rebalance,
                        .title = QStringLiteral("Shard rebalance"),
                        .status = DownloadEntryStatus::complete,
                        .detail = QStringLiteral("Complete")});
    }
    return rows;
}

DownloadManagerNotifier::DownloadManagerNotifier(QObject* parent)
    : StateNotifier<DownloadManagerOwnedState>({}, parent) {}

// Saving to the same path again replaces the record and gives it a higher sequence, so the file
// moves to the top instead of being listed twice. Backslashes are turned round just to cut out the
// name: `C:\a\b.png` gives `b.png`, while the record keeps the path as passed.
void DownloadManagerNotifier::recordSavedFile(bool isVideo, const QString& path, bool isImage) {
    const QString normal = QString(path).replace(u'\\', u'/');
    const auto slash = normal.lastIndexOf(u'/');
    const QString name = slash >= 0 ? normal.mid(slash + 1) : normal;
    update([&](DownloadManagerOwnedState s) {
        s.sequenceCounter += 1;
        s.savedFiles[path] = {name, path, s.sequenceCounter, isImage, isVideo};
        return s;
    });
    keepSavedFiles();
}

QCoro::Task<void> DownloadManagerNotifier::load() {
    QPointer<DownloadManagerNotifier> self(this);
    auto reading = readSettingText(kSavedFilesKey);
    const std::optional<QString> text = co_await reading;
    // The notifier may be destroyed while the read is pending, so the pointer is checked before
    // any member is touched.
    if (!self) co_return;
    // Set after the read has come back: a write before that would replace the earlier run's list
    // with just the files of this run. If the read throws, this line is not reached and the
    // setting stays as it was.
    _keeping = true;
    // Text that is not valid JSON, or holds something other than an array, gives an empty array
    // and so counts as no kept files.
    const QJsonArray kept = text ? QJsonDocument::fromJson(text->toUtf8()).array() : QJsonArray();
    update([&](DownloadManagerOwnedState s) {
        // Newest first in the setting; below everything recorded in this run.
        qint64 below = 0;
        // Files recorded in this run count up from 1, so with those alone `below` stays 0 and the
        // kept ones get -1, -2, -3 in the order of the array. If a skipped entry leaves a gap,
        // nothing changes, since sequences are just compared.
        for (const auto& [path, record] : s.savedFiles) below = std::min(below, record.sequence);
        for (qsizetype i = 0; i < kept.size() && i < kKeptFiles; ++i) {
            const QJsonObject o = kept[i].toObject();
            const QString path = o.value(QLatin1String("path")).toString();
            // A file already recorded in this run wins over its kept copy, and of two kept entries
            // with one path the first, newer one stays. An element that is not an object yields an
            // empty path and is skipped here too.
            if (path.isEmpty() || s.savedFiles.contains(path) || !QFileInfo(path).isFile()) continue;
            s.savedFiles[path] = {QFileInfo(path).fileName(), path, below - 1 - i,
                                  o.value(QLatin1String("image")).toBool(),
                                  o.value(QLatin1String("video")).toBool()};
        }
        return s;
    });
    // Writes the merged list, which brings in files recorded while the read was pending; their own
    // calls to `keepSavedFiles` wrote nothing.
    keepSavedFiles();
}

void DownloadManagerNotifier::keepSavedFiles() {
    if (!_keeping) return;
    QJsonArray kept;
    // The array's order stands in for the sequences, which are not stored: `load` numbers the
    // entries downwards by position. Files beyond the limit are left out of the setting but stay
    // in the state.
    for (const auto* r : newestFirst(state())) {
        if (kept.size() >= kKeptFiles) break;
        kept.append(QJsonObject{{QStringLiteral("path"), r->path},
                                {QStringLiteral("image"), r->isImage},
                                {QStringLiteral("video"), r->isVideo}});
    }
    startDetached(
        saveSettingInOrder(kSavedFilesKey, QJsonDocument(kept).toJson(QJsonDocument::Compact).toStdString()),
        logs::app(u"Keeping the downloads list failed: "));
}

namespace {

// The pointer leads into the vector, so adding a tracker may invalidate it. Null means the server
// has no tracker yet.
RebalanceTracker* trackerOf(DownloadManagerOwnedState& s, const QString& serverId) {
    for (auto& t : s.rebalances) {
        if (t.serverId == serverId) return &t;
    }
    return nullptr;
}

// Replacing in place keeps one tracker per server and leaves it at its old position, also when a
// finished rebalance starts anew.
void putTracker(DownloadManagerOwnedState& s, RebalanceTracker tracker) {
    if (auto* t = trackerOf(s, tracker.serverId)) {
        *t = std::move(tracker);
    } else {
        s.rebalances.push_back(std::move(tracker));
    }
}

}  // namespace

void DownloadManagerNotifier::onRebalanceStarted(const QString& serverId, qint64 shardsToMove) {
    update([&](DownloadManagerOwnedState s) {
        putTracker(s, {serverId, 0, shardsToMove, false});
        return s;
    });
}

void DownloadManagerNotifier::onRebalanceProgress(const QString& serverId, qint64 moved, qint64 total) {
    update([&](DownloadManagerOwnedState s) {
        const RebalanceTracker* old = trackerOf(s, serverId);
        // A report without a total keeps the one known before: after a start with 40 shards, a
        // report of 5 moved and total 0 shows 5/40. The value is copied out before `putTracker`
        // changes the vector that `old` points into.
        const qint64 kept = total < 1 && old ? old->total : total;
        putTracker(s, {serverId, moved, kept, false});
        return s;
    });
}

void DownloadManagerNotifier::onRebalanceCompleted(const QString& serverId) {
    update([&](DownloadManagerOwnedState s) {
        // Completion for a server without a tracker is ignored. Otherwise the moved count is
        // raised to the total, so the two agree even if the last progress report did not arrive.
        if (RebalanceTracker* t = trackerOf(s, serverId)) {
            t->completed = true;
            t->moved = t->total;
        }
        return s;
    });
}

void DownloadManagerNotifier::clearAll() {
    update([](DownloadManagerOwnedState s) {
        s.savedFiles.clear();
        std::erase_if(s.rebalances, [](const RebalanceTracker& t) { return t.completed; });
        return s;
    });
    // Without this write the cleared files would come back from the setting at the next start.
    keepSavedFiles();
}

int DownloadManagerNotifier::activeRebalances() const {
    return int(std::count_if(state().rebalances.begin(), state().rebalances.end(),
                             [](const RebalanceTracker& t) { return !t.completed; }));
}

}  // namespace tarvex

#include "moc_download_manager_notifier.cpp"
