/*
 * Keeps the list of shares in step with the core by folding each event into one observed state,
 * with the root hash linking an event to its items. A full listing rebuilds the list, while the
 * other handlers add, change or drop single shares. A link's manifest waits outside that state in
 * _pendingManifests until startDownload turns it into an item or clearPendingManifest discards it.
 */
#include "app/providers/media/share_tab_notifier.h"

#include <QDateTime>
#include <QDebug>

#include "bridge/api/share.h"
#include "tarvex/log_area.h"
#include "app/models/qt_text.h"

namespace tarvex {

std::vector<ShareItemState> downloadingShares(const std::vector<ShareItemState>& items) {
    std::vector<ShareItemState> out;
    for (const auto& item : items) {
        if (item.status == QLatin1String("downloading") || item.status == QLatin1String("failed"))
            out.push_back(item);
    }
    return out;
}

ShareTabNotifier::ShareTabNotifier(QObject* parent) : StateNotifier<ShareTabState>({}, parent) {}

QCoro::Task<void> ShareTabNotifier::loadAll() {
    try {
        auto listing = api::shareList();
        co_await listing;
    } catch (const std::exception& e) {
        // A failed request ends here in the log and leaves the current list as it was.
        logs::share.warning() << "loadAll failed: " + QString::fromUtf8(e.what());
    }
}

// Runs change on the items with this hash. An unknown hash matches none, so a late event for a
// removed share does not bring it back.
template <typename F>
void ShareTabNotifier::changeItems(const QString& rootHash, F&& change) {
    update([&](ShareTabState s) {
        for (auto& item : s.items) {
            if (item.rootHash == rootHash) change(item);
        }
        return s;
    });
}

// Membership and order come from entries alone: an item the core no longer lists disappears, and
// an empty listing empties the list.
void ShareTabNotifier::handleShareList(const wire::List<wire::ShareEntry>& entries) {
    update([&](ShareTabState s) {
        std::vector<ShareItemState> next;
        for (const auto& e : entries.items()) {
            ShareItemState item;
            const QString root = q(e.rootHash);
            const auto old = std::find_if(s.items.begin(), s.items.end(),
                                          [&](const ShareItemState& i) { return i.rootHash == root; });
            // For a known share the live figures from events win over the listing. An item at 40
            // of 100 chunks stays at 40 even if its entry says 35; the entry's counts, seeding
            // flag and uploaded bytes are used only for a hash seen for the first time. Seeders,
            // leechers and speed are not taken from the entry, so copying the old item is what
            // preserves them.
            if (old != s.items.end()) {
                item = *old;
            } else {
                item.chunksHave = e.chunksHave;
                item.chunksTotal = e.chunksTotal;
                item.seeding = e.seeding;
                item.bytesUploaded = qint64(e.bytesUploaded);
            }
            item.rootHash = root;
            item.fileName = q(e.fileName);
            item.totalSize = qint64(e.totalSize);
            item.status = q(e.status);
            item.diskPath = q(e.diskPath);
            item.link = q(e.link);
            item.createdAt = e.createdAt;
            item.serverId = q(e.serverId);
            item.origin = q(e.context);
            // The core's list carries no failure text: a download it still lists as failed keeps
            // the one its failure event brought.
            if (item.status != QLatin1String("failed")) item.error.reset();
            next.push_back(std::move(item));
        }
        s.items = std::move(next);
        return s;
    });
}

void ShareTabNotifier::handleShareCreated(const QString& rootHash, const QString& link,
                                          const QString& fileName, qint64 totalSize) {
    const bool known = std::any_of(state().items.begin(), state().items.end(),
                                   [&](const ShareItemState& i) { return i.rootHash == rootHash; });
    // A share already listed keeps its place, name, size and creation time, so a repeated event
    // adds no second row.
    if (known) {
        changeItems(rootHash, [&](ShareItemState& item) {
            item.seeding = true;
            item.status = QStringLiteral("completed");
            item.link = link;
        });
        return;
    }
    // The event carries no chunk count, so 1 of 1 stands in for it and makes progress() give 1.0
    // for a file that is already complete.
    update([&](ShareTabState s) {
        s.items.insert(s.items.begin(), ShareItemState{.rootHash = rootHash,
                                                       .fileName = fileName,
                                                       .totalSize = totalSize,
                                                       .chunksHave = 1,
                                                       .chunksTotal = 1,
                                                       .seeding = true,
                                                       .status = QStringLiteral("completed"),
                                                       .link = link,
                                                       .createdAt = QDateTime::currentMSecsSinceEpoch()});
        return s;
    });
}

void ShareTabNotifier::handleShareSeedingChanged(const QString& rootHash, bool seeding, int seeders,
                                                 int leechers, qint64 bytesUploaded) {
    changeItems(rootHash, [&](ShareItemState& item) {
        item.seeding = seeding;
        item.seeders = seeders;
        item.leechers = leechers;
        item.bytesUploaded = bytesUploaded;
    });
}

void ShareTabNotifier::handleShareFailed(const QString& rootHash, const QString& error) {
    // These two texts end a download without leaving a failed row. They are compared exactly, so a
    // change in the core's wording would send them to the branch below. Completed items with the
    // same hash stay in the list.
    if (error == QLatin1String("Cancelled") || error == QLatin1String("No seeders found")) {
        update([&](ShareTabState s) {
            std::erase_if(s.items, [&](const ShareItemState& i) {
                return i.rootHash == rootHash && i.status != QLatin1String("completed");
            });
            return s;
        });
        return;
    }
    changeItems(rootHash, [&](ShareItemState& item) {
        item.status = QStringLiteral("failed");
        item.error = error;
    });
}

void ShareTabNotifier::handleShareCompleted(const QString& rootHash, const QString& diskPath) {
    changeItems(rootHash, [&](ShareItemState& item) {
        // A finished download is shown as seeding at once, without waiting for
        // handleShareSeedingChanged.
        item.seeding = true;
        item.status = QStringLiteral("completed");
        item.diskPath = diskPath;
    });
}

void ShareTabNotifier::handleShareProgress(const QString& rootHash, qint64 chunksHave, qint64 chunksTotal,
                                           int seeders, int leechers, qint64 bytesPerSec) {
    changeItems(rootHash, [&](ShareItemState& item) {
        item.chunksHave = chunksHave;
        item.chunksTotal = chunksTotal;
        item.seeders = seeders;
        item.leechers = leechers;
        item.bytesPerSec = bytesPerSec;
    });
}

void ShareTabNotifier::handleShareManifestReady(const QString& rootHash, const QString& fileName,
                                                qint64 totalSize, qint64 chunkCount) {
    // Stored before the serial is bumped, so that an observer reacting to the update finds the
    // manifest. A second manifest for the same hash replaces the first.
    _pendingManifests[rootHash] = {fileName, totalSize, chunkCount};
    update([](ShareTabState s) {
        ++s.manifestSerial;
        return s;
    });
}

void ShareTabNotifier::startDownload(const QString& rootHash, const QString& link) {
    const auto found = _pendingManifests.find(rootHash);
    // Taking the manifest out below makes a repeated call for the same hash stop here, until
    // another manifest arrives.
    if (found == _pendingManifests.end()) return;
    // Copied first, because erase() invalidates found.
    const ShareManifest manifest = found->second;
    _pendingManifests.erase(found);
    update([&](ShareTabState s) {
        // chunksHave keeps its default of 0, so progress() starts at 0.0 and moves with
        // handleShareProgress.
        s.items.insert(s.items.begin(), ShareItemState{.rootHash = rootHash,
                                                       .fileName = manifest.fileName,
                                                       .totalSize = manifest.totalSize,
                                                       .chunksTotal = manifest.chunkCount,
                                                       .status = QStringLiteral("downloading"),
                                                       .link = link,
                                                       .createdAt = QDateTime::currentMSecsSinceEpoch()});
        return s;
    });
}

// The serial is not bumped, so observers are not told of this removal.
void ShareTabNotifier::clearPendingManifest(const QString& rootHash) {
    _pendingManifests.erase(rootHash);
}

// Changes only this list; a later listing that still holds the hash adds the share again.
void ShareTabNotifier::removeShare(const QString& rootHash) {
    update([&](ShareTabState s) {
        std::erase_if(s.items, [&](const ShareItemState& i) { return i.rootHash == rootHash; });
        return s;
    });
}

// A missing stored value and an empty one both read as the empty text.
ShareDownloadPathNotifier::ShareDownloadPathNotifier(QObject* parent)
    : AsyncPreferenceNotifier<QString>(
          "share_download_path",
          [](const prefs::StoredText& text) { return text ? QString::fromStdString(*text) : QString(); },
          parent) {}

QCoro::Task<void> ShareDownloadPathNotifier::setPath(QString folder) {
    // Converted in its own statement because the call below moves folder away, and the order in
    // which arguments are evaluated is not fixed.
    const std::string text = folder.toStdString();
    co_await store(std::move(folder), text);
}

}  // namespace tarvex

#include "moc_share_tab_notifier.cpp"
