// The core's file and share events as the holders keep them: a transfer moves from its header
// through progress to completion or a decline; share events keep the share list; the downloads
// list keeps saved files and rebalances; a manual share download that fails to start leaves
// nothing waiting for its manifest. A direct conversation's missing files are asked for from the
// friend, else from the user's other device, at most three times and ten minutes apart.

#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include "await_task.h"
#include "app/providers/app_state.h"
#include "fake_core_api.h"
#include "holders_core_fake.h"
#include "wait_for.h"

namespace tarvex::testing {
namespace file_events_test {

namespace ev = wire::network_event;
namespace ops = wire::ops;

// Records what the holders ask of the core, so a test can check both that a call was made and
// which arguments it carried.
class FileCore : public FakeCoreApi {
  public:
    bool failStart = false;
    std::vector<ops::ShareStartFromRef::Args> started;
    std::vector<ops::ShareStartDownload::Args> downloads;
    QCoro::Task<wire::Unit> coreApiShareShareStartFromRef(ops::ShareStartFromRef::Args a) override {
        // Thrown inside a coroutine, the error is stored in the task and reaches the caller only
        // when the task is awaited.
        if (failStart) throw std::runtime_error("No seeders found");
        started.push_back(a);
        co_return wire::Unit{};
    }
    QCoro::Task<wire::Unit> coreApiShareShareStartDownload(ops::ShareStartDownload::Args a) override {
        downloads.push_back(a);
        co_return wire::Unit{};
    }
};

// Announces an image of 640 by 480 named photo.png; only the id and the size vary between tests.
wire::NetworkEventRef header(const std::string& id, std::uint64_t size) {
    return ev::fileHeaderReceived(id, std::string("photo.png"), size, true, std::optional<std::uint32_t>(640),
                                  std::optional<std::uint32_t>(480), id, std::string("peer"), std::string(),
                                  std::string(), std::nullopt, std::nullopt, std::nullopt, std::nullopt);
}

TEST(FileEvents, ATransferGoesFromItsHeaderThroughProgressToCompletion) {
    FakeCoreApi::install<FileCore>();
    AppState app;
    auto& hub = app.eventStreamProvider();
    // Held by reference, so each check below sees what the latest event left behind. A copy would
    // stay at the empty map.
    const auto& map = app.fileTransferProvider().state();

    hub.dispatch(header("f1", 5000));
    ASSERT_TRUE(map.contains("f1"));
    EXPECT_EQ(map.at("f1").fileName, "photo.png");
    EXPECT_TRUE(map.at("f1").isImage);
    EXPECT_EQ(map.at("f1").width, 640);
    EXPECT_FALSE(map.at("f1").isDownloading);

    hub.dispatch(ev::fileProgress(std::string("f1"), 1u, 4u));
    EXPECT_TRUE(map.at("f1").isDownloading);
    EXPECT_EQ(map.at("f1").totalChunks, 4u);
    EXPECT_TRUE(map.at("f1").isImage);  // the first total keeps what the header said
    // One chunk of four gives 1 / 4 = 0.25.
    EXPECT_DOUBLE_EQ(map.at("f1").progress(), 0.25);
    // A total of 0 means unknown: the count moves on to 3, while the 4 learned earlier stays.
    hub.dispatch(ev::fileProgress(std::string("f1"), 3u, 0u));
    EXPECT_EQ(map.at("f1").chunksReceived, 3u);
    EXPECT_EQ(map.at("f1").totalChunks, 4u);

    hub.dispatch(ev::fileCompleted(std::string("f1"), std::string("/tmp/downloads/f1/photo.png")));
    EXPECT_TRUE(map.at("f1").isComplete);
    EXPECT_FALSE(map.at("f1").isDownloading);
    // The last progress said 3 of 4, so completion itself must raise the count to the total.
    EXPECT_EQ(map.at("f1").chunksReceived, 4u);
    EXPECT_EQ(map.at("f1").diskPath, QString("/tmp/downloads/f1/photo.png"));

    // Progress of a file no header announced starts a nameless download.
    hub.dispatch(ev::fileProgress(std::string("f9"), 2u, 0u));
    EXPECT_TRUE(map.at("f9").isDownloading);
    // With no total known the count stays 0, so code that works out a share of the whole has to
    // cope with a zero total.
    EXPECT_EQ(map.at("f9").totalChunks, 0u);
}

TEST(FileEvents, ADeclinedFileIgnoresProgressUntilTheUserAsks) {
    FakeCoreApi::install<FileCore>();
    AppState app;
    auto& hub = app.eventStreamProvider();
    auto& transfers = app.fileTransferProvider();
    hub.dispatch(header("f2", 5000));
    // This one reason text marks the file as declined rather than failed. The name from the header
    // must survive it, so the file can still be offered.
    hub.dispatch(ev::fileFailed(std::string("f2"), std::string("auto_download_off")));
    EXPECT_TRUE(transfers.state().at("f2").declined);
    EXPECT_EQ(transfers.state().at("f2").fileName, "photo.png");
    hub.dispatch(ev::fileProgress(std::string("f2"), 1u, 4u));
    EXPECT_FALSE(transfers.state().at("f2").isDownloading);

    // Stands for the user asking for the file. The same progress event that was ignored a moment
    // ago now starts the download.
    transfers.clearDeclined("f2");
    hub.dispatch(ev::fileProgress(std::string("f2"), 1u, 4u));
    EXPECT_TRUE(transfers.state().at("f2").isDownloading);

    // Any other failure keeps its text; a complete file is never declined afterwards.
    hub.dispatch(ev::fileFailed(std::string("f2"), std::string("the file arrived out of order")));
    EXPECT_EQ(transfers.state().at("f2").error, QString("the file arrived out of order"));
    hub.dispatch(ev::fileCompleted(std::string("f3"), std::string("/x")));
    // f3 had no header, so completion alone created its entry. Marking it declined must leave that
    // entry as it is.
    transfers.markDeclined("f3");
    EXPECT_FALSE(transfers.state().at("f3").declined);
}

TEST(FileEvents, ShareEventsKeepTheShareList) {
    FakeCoreApi::install<FileCore>();
    AppState app;
    auto& hub = app.eventStreamProvider();
    auto& shares = app.shareTabProvider();
    // Returns a fresh copy of the list on each call, so every check reads the state after the
    // latest event.
    const auto items = [&] { return shares.state().items; };

    // A link opened: its manifest waits until the download starts; without one nothing starts.
    shares.startDownload("r0", "tarvex://share/x");
    EXPECT_TRUE(items().empty());
    // The manifest brings the name, the size and the chunk count, 3 chunks for 3 MiB here. The
    // link passed to startDownload holds none of these, so the item's total of 3 can only come
    // from here.
    hub.dispatch(
        ev::shareManifestReady(std::string("r1"), std::string("big.iso"), std::uint64_t(3u << 20), 3u));
    ASSERT_TRUE(shares.pendingManifests().contains("r1"));
    shares.startDownload("r1", "tarvex://share/link1");
    ASSERT_EQ(items().size(), 1u);
    EXPECT_EQ(items()[0].status, "downloading");
    EXPECT_EQ(items()[0].chunksTotal, 3);
    // Starting the download uses up the manifest, so a second start for r1 would find none
    // waiting.
    EXPECT_FALSE(shares.pendingManifests().contains("r1"));

    hub.dispatch(
        ev::shareProgress(std::string("r1"), 2u, 3u, std::uint8_t(1), std::uint8_t(0), std::uint64_t(900)));
    EXPECT_EQ(items()[0].chunksHave, 2);
    EXPECT_EQ(items()[0].bytesPerSec, 900);

    struct Case {
        const char* error;
        const char* status;  // of the item before the failure
        bool kept;
    };
    // The outcome depends on both the error and the status. A cancelled or seederless download
    // vanishes, but the same "Cancelled" leaves a completed share in the list. Other errors keep
    // the item, so the user can read what went wrong.
    const Case kCases[] = {{"Cancelled", "downloading", false},
                           {"No seeders found", "downloading", false},
                           {"Cancelled", "completed", true},
                           {"the seeder no longer holds this share", "downloading", true}};
    for (const Case& c : kCases) {
        // The new list replaces the old one, so each case begins with r2 as the only item, in the
        // status under test.
        shares.handleShareList(wire::List<wire::ShareEntry>({wire::ShareEntry{
            .rootHash = "r2", .fileName = "f.bin", .totalSize = 10, .chunksTotal = 1, .status = c.status}}));
        hub.dispatch(ev::shareFailed(std::string("r2"), std::string(c.error)));
        // The list may be empty after the failure, so that is tested before the first item is
        // read.
        const bool present = !items().empty() && items()[0].rootHash == "r2";
        EXPECT_EQ(present, c.kept) << c.error << " / " << c.status;
        if (present && std::string(c.status) == "downloading") {
            EXPECT_EQ(items()[0].status, "failed");
            EXPECT_EQ(items()[0].error, QString(c.error));
        }
    }

    // A new list replaces the old one but keeps the live counts of shares it still has.
    shares.handleShareList(wire::List<wire::ShareEntry>({wire::ShareEntry{
        .rootHash = "r3", .fileName = "a", .chunksHave = 1, .chunksTotal = 4, .status = "downloading"}}));
    hub.dispatch(
        ev::shareProgress(std::string("r3"), 3u, 4u, std::uint8_t(2), std::uint8_t(1), std::uint64_t(50)));
    // This list still says 1 chunk, while the progress event has already reported 3. Taking the
    // list's count would make the download jump backwards, so the live 3 and the 2 seeders stay
    // and only the context is new.
    shares.handleShareList(
        wire::List<wire::ShareEntry>({wire::ShareEntry{.rootHash = "r3",
                                                       .fileName = "a",
                                                       .chunksHave = 1,
                                                       .chunksTotal = 4,
                                                       .status = "downloading",
                                                       .context = std::string("channel")}}));
    ASSERT_EQ(items().size(), 1u);
    EXPECT_EQ(items()[0].chunksHave, 3);
    EXPECT_EQ(items()[0].seeders, 2);
    EXPECT_EQ(items()[0].origin, QString("channel"));

    // A finished download that is then reported created stays one item, now seeding.
    hub.dispatch(ev::shareCreated(std::string("r3"), std::string("tarvex://share/l3"), std::string("a"),
                                  std::uint64_t(4)));
    // The created event is matched by its root hash, r3. Added blindly, it would show the same
    // share twice, once downloading and once seeding.
    ASSERT_EQ(items().size(), 1u);
    EXPECT_TRUE(items()[0].seeding);
    EXPECT_EQ(items()[0].status, "completed");
    EXPECT_EQ(downloadingShares(items()).size(), 0u);
}

TEST(FileEvents, TheDownloadsListKeepsSavedFilesAndRebalances) {
    DownloadManagerNotifier downloads;
    downloads.recordSavedFile(false, "/home/u/a.png", true);
    downloads.recordSavedFile(false, "/home/u/b.txt");
    downloads.recordSavedFile(false, "/home/u/a.png", true);  // saved again: one row, now the newest
    // Progress for a server that never reported a start still opens a row. Its total is 0, so the
    // row can't show a fraction and says "In progress..." instead.
    downloads.onRebalanceProgress("s1", 0, 0);
    downloads.onRebalanceStarted("s2", 8);
    downloads.onRebalanceProgress("s2", 3, 0);  // an unknown total keeps the known one
    downloads.onRebalanceCompleted("s9");       // never started: nothing
    auto rows = downloadManagerEntries(downloads.state());
    // Two rebalances and two files: the running rebalances come first, then the files, newest
    // first. Saving a.png again moved it above b.txt.
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].detail, QString("In progress..."));
    EXPECT_EQ(rows[1].detail, QString("Moving 3/8 shards"));
    EXPECT_EQ(rows[2].title, "a.png");
    EXPECT_EQ(rows[3].title, "b.txt");

    downloads.onRebalanceCompleted("s2");
    // Clearing drops the saved files and the finished rebalance of s2. That of s1 never completed,
    // so its row must remain visible.
    downloads.clearAll();
    rows = downloadManagerEntries(downloads.state());
    ASSERT_EQ(rows.size(), 1u);  // the running one stays
    EXPECT_EQ(rows[0].status, DownloadEntryStatus::active);
    EXPECT_EQ(downloads.activeRebalances(), 1);
}

// The saved files come back after a restart, newest first and below what the new run saved
// before it read them; one no longer on disk is left out, and clearing the list clears it for good.
TEST(FileEvents, SavedFilesAreListedAgainAfterARestartWhileTheyAreOnDisk) {
    auto& core = FakeCoreApi::install<HoldersCoreFake>();
    QTemporaryDir dir;
    // Creates a real, empty file, because loading checks the disk. The QFile closes when the
    // lambda returns.
    auto file = [&](const char* name) {
        QFile f(dir.filePath(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        return dir.filePath(name);
    };
    const QString a = file("a.png"), b = file("b.txt"), gone = file("gone.txt"), later = file("later.txt");
    // Uses find, so looking doesn't create the setting, and gives empty text until something has
    // been saved. That keeps "not saved yet" apart from the "[]" of a cleared list.
    const auto kept = [&] {
        const auto it = core.settings.find("downloads_saved_files");
        return it == core.settings.end() ? std::string() : it->second;
    };
    {
        DownloadManagerNotifier first;
        awaitTask(first.load());
        first.recordSavedFile(false, a, true);
        first.recordSavedFile(false, gone);
        first.recordSavedFile(false, b);
        // Saving is asynchronous, so the test waits until all three entries are in the stored
        // text. Leaving the block earlier would destroy the first notifier with its list perhaps
        // only partly written.
        ASSERT_TRUE(waitUntil([&] { return QString::fromStdString(kept()).count("path") == 3; }));
    }
    // Deleted after it was recorded, so the stored list still names it and only the check during
    // loading can leave it out.
    QFile::remove(gone);
    DownloadManagerNotifier second;
    // Recorded before the load, so the load has to merge into the list rather than replace it. The
    // stored order, newest first, is b.txt, gone.txt, a.png; with gone.txt dropped, the other two
    // go below later.txt.
    second.recordSavedFile(false, later);
    awaitTask(second.load());
    QStringList titles;
    for (const auto& row : downloadManagerEntries(second.state())) titles << row.title;
    EXPECT_EQ(titles, QStringList({"later.txt", "b.txt", "a.png"}));
    // The last row is a.png, whose image mark has to survive being written to the setting and read
    // back.
    EXPECT_TRUE(downloadManagerEntries(second.state()).back().isImage);
    second.clearAll();
    EXPECT_TRUE(waitUntil([&] { return kept() == "[]"; }));
}

TEST(FileEvents, AManualShareDownloadThatFailsToStartLeavesNothingWaiting) {
    auto& core = FakeCoreApi::install<FileCore>();
    AppState app;
    auto& hub = app.eventStreamProvider();
    // The root is made of the letter d and the other id passed below of the letter e, so swapping
    // the two would show up in the checks.
    const std::string root(64, 'd');
    core.failStart = true;
    // Awaiting the task rethrows the core's error, so the caller learns that the start failed.
    EXPECT_THROW(awaitTask(hub.startManualShareDownload("f5", QString(64, 'e'), QString::fromStdString(root),
                                                        false, "")),
                 std::exception);
    // The manifest for the same root turns up after all. Had the failed start left its entry
    // behind, this event would begin a download nobody is waiting for.
    hub.dispatch(ev::shareManifestReady(root, std::string("clip.bin"), std::uint64_t(5), 1u));
    // Gives anything queued by the event a chance to run; checking at once could pass before an
    // unwanted download had started.
    QCoreApplication::processEvents();
    EXPECT_TRUE(core.downloads.empty());

    core.failStart = false;
    awaitTask(hub.startManualShareDownload("f5", QString(64, 'e'), QString::fromStdString(root), true, "s"));
    ASSERT_EQ(core.started.size(), 1u);
    EXPECT_TRUE(core.started[0].isVideo);
    // The same event that had no effect after the failed start must now begin the download,
    // because the second start left its root waiting.
    hub.dispatch(ev::shareManifestReady(root, std::string("clip.bin"), std::uint64_t(5), 1u));
    ASSERT_TRUE(waitUntil([&] { return core.downloads.size() == 1; }));
    // The manifest event has no video flag, so the value must have been kept from the manual
    // start.
    EXPECT_TRUE(core.downloads[0].isVideo);
    // Its progress and completion reach the chat file.
    hub.dispatch(ev::shareProgress(root, 1u, 2u, std::uint8_t(1), std::uint8_t(0), std::uint64_t(1)));
    // The share events name only the root, while the chat knows the file as f5. The hub has to
    // translate one to the other for progress as well as for completion.
    EXPECT_EQ(app.fileTransferProvider().state().at("f5").chunksReceived, 1u);
    hub.dispatch(ev::shareCompleted(root, std::string("/tmp/clip.bin")));
    EXPECT_TRUE(app.fileTransferProvider().state().at("f5").isComplete);
}

class MissingFilesCore : public FakeCoreApi {
  public:
    // The order matters: requests are expected in the order in which the core lists the files.
    std::vector<std::string> missing{"f1", "v1", "f2"};
    std::vector<ops::RequestFileFromPeer::Args> requests;
    std::optional<std::string> setting;
    QCoro::Task<wire::List<std::string>> coreApiStorageGetMissingFileIdsForDm(
        ops::GetMissingFileIdsForDm::Args) override {
        co_return wire::List<std::string>(std::vector<std::string>(missing));
    }
    QCoro::Task<std::optional<wire::StoredFileInfo>> coreApiStorageGetFileMetadata(
        ops::GetFileMetadata::Args a) override {
        wire::StoredFileInfo info{};
        info.fileId = a.fileId;
        // Only the file name tells v1 apart as a voice message; the other two are plain text
        // files.
        info.fileName = a.fileId == "v1" ? "voice_1.ogg" : "notes.txt";
        co_return info;
    }
    QCoro::Task<wire::Unit> coreApiNetworkRequestFileFromPeer(ops::RequestFileFromPeer::Args a) override {
        requests.push_back(a);
        co_return wire::Unit{};
    }
    // A single slot serves every key, so a load returns whatever was saved last. That is enough
    // while a test saves just one setting.
    QCoro::Task<std::optional<std::string>> coreApiStorageLoadSetting(ops::LoadSetting::Args) override {
        co_return std::optional<std::string>(setting);
    }
    QCoro::Task<wire::Unit> coreApiStorageSaveSetting(ops::SaveSetting::Args a) override {
        setting = a.value;
        co_return wire::Unit{};
    }
};

// Picks the files asked of one peer, in the order of the requests, so a file asked of the wrong
// peer is missing from the result.
std::vector<std::string> requestedIds(const MissingFilesCore& core, const std::string& from) {
    std::vector<std::string> ids;
    for (const auto& r : core.requests)
        if (r.peerId == from) ids.push_back(r.fileId);
    return ids;
}

TEST(FileEvents, MissingDirectFilesAreAskedForFromTheFriendElseFromAnOwnDevice) {
    struct Case {
        const char* what;
        QStringList online;
        bool voiceOnly;
        std::string from;
        std::vector<std::string> asked;
    };
    // The friend is asked under the identity "friend" even when only "friend-phone" is online,
    // whereas the user's own device is asked by its device id, "me-desktop". With automatic
    // download off, only the voice message is still fetched.
    const Case kCases[] = {
        {"the friend's phone online", {"friend-phone", "me-desktop"}, false, "friend", {"f1", "v1", "f2"}},
        {"only the user's other device", {"me-desktop"}, false, "me-desktop", {"f1", "v1", "f2"}},
        {"nobody online", {}, false, "", {}},
        {"automatic download off", {"friend"}, true, "friend", {"v1"}},
    };
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.what);
        auto& core = FakeCoreApi::install<MissingFilesCore>();
        // The throttle is static and outlives each AppState. Without clearing it, the files asked
        // for in the first case would be refused in the second, because ten minutes haven't
        // passed.
        for (const char* id : {"f1", "v1", "f2"}) EventStreamNotifier::clearFileRequestThrottle(id);
        AppState app;
        app.identityProvider().setPeerId("me-laptop");
        // The user's own devices resolve to "me-laptop", the id set above, so "me-desktop" is
        // recognised as another device of the same user.
        app.peerDirectory().identityOf = [](const QString& device) {
            return device.startsWith("friend") ? QString("friend")
                   : device.startsWith("me")   ? QString("me-laptop")
                                               : device;
        };
        for (const QString& peer : c.online) app.peersProvider().addPeer(peer, {});
        // A threshold of 0 turns automatic download off. The save is awaited so that the setting
        // holds before any file is asked for.
        if (c.voiceOnly) awaitTask(app.autoDownloadThresholdProvider().setThreshold(0));
        auto& hub = app.eventStreamProvider();
        // Removes the wait before asking, so the test doesn't have to sit through it.
        hub.missingFileDelayMs = 0;
        // A file already on its way is not asked for again.
        app.fileTransferProvider().onFileProgress("f2", 1, 4);
        awaitTask(hub.requestMissingFilesForDm("friend"));
        std::vector<std::string> expected = c.asked;
        // f2 has progress of 1 of 4 and so is left out. The first case thus expects f1 and v1;
        // where f2 wasn't listed, erasing it changes nothing.
        std::erase(expected, "f2");
        EXPECT_EQ(requestedIds(core, c.from), expected);
        // The total must match too; otherwise an extra request to some other peer would go
        // unnoticed, above all when nobody is online and nothing may be sent.
        EXPECT_EQ(core.requests.size(), expected.size());
    }
}

TEST(FileEvents, AMissingFileIsAskedForThreeTimesTenMinutesApartUntilItIsHere) {
    EventStreamNotifier::clearFileRequestThrottle("f9");
    // The time is passed in as an argument, so the ten-minute gaps are tested without waiting.
    const qint64 start = 1'000'000;
    constexpr qint64 kApart = EventStreamNotifier::kFileRequestSpacingMs;
    EXPECT_TRUE(EventStreamNotifier::throttleFileRequest("f9", start));
    // One millisecond short of the spacing is refused, and the refusal neither uses up one of the
    // three tries nor restarts the gap: at exactly start + kApart the next request passes.
    EXPECT_FALSE(EventStreamNotifier::throttleFileRequest("f9", start + kApart - 1));
    EXPECT_TRUE(EventStreamNotifier::throttleFileRequest("f9", start + kApart));
    EXPECT_TRUE(EventStreamNotifier::throttleFileRequest("f9", start + 2 * kApart));
    // The last request was seven spacings ago, so the gap can't be the reason; the three tries are
    // used up.
    EXPECT_FALSE(EventStreamNotifier::throttleFileRequest("f9", start + 9 * kApart));
    // Complete, it may be asked for again.
    FakeCoreApi::install<FileCore>();
    AppState app;
    app.eventStreamProvider().dispatch(ev::fileCompleted(std::string("f9"), std::string("/tmp/f9")));
    // The same moment that was refused above is now accepted, so completion must have cleared the
    // count of tries.
    EXPECT_TRUE(EventStreamNotifier::throttleFileRequest("f9", start + 9 * kApart));
}

}  // namespace file_events_test
}  // namespace tarvex::testing
