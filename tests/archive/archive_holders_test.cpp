// The vault activity and the recovery pool fed by the hub's events, the hidden and imported
// archive lists in the settings store, the stored conversation lists, and what an imported
// archive file turns into for its viewer.

#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include "archive_core_fake.h"
#include "await_task.h"
#include "wait_for.h"
#include "app/providers/app_state.h"
#include "app/providers/archive/imported_archive_prep.h"
#include "app/providers/archive/storage_usage.h"
#include "ui/archive/recovery_pool_dialogs.h"

namespace tarvex::testing {
namespace archive_holders_test {

namespace ev = wire::network_event;

// Runs the archive state holders of a real AppState against a fake core, and checks the plain
// functions that turn a loaded archive file into what its viewer shows. Fixture tests push network
// events through dispatch, or set the fake's settings, counts and errors, then read the holders'
// state and the fake's call counters. Holder tests therefore depend on the order of events and
// calls, and the counters add up within a test, which is why several are read before a step and
// compared after it. The ImportedArchive tests need neither core nor events: they fill a
// wire::ArchiveData and compare the converted result.
class ArchiveHolders : public ::testing::Test {
  protected:
    // The installed fake is reached through a plain pointer that the fixture does not delete.
    // Members are constructed before SetUp runs, so app already exists when the fake is put in
    // place.
    void SetUp() override { core = &FakeCoreApi::install<ArchiveCoreFake>(); }
    void dispatch(const wire::NetworkEventRef& e) { app.eventStreamProvider().dispatch(e); }
    ArchiveArea& area() { return app.archiveArea(); }
    ArchiveCoreFake* core = nullptr;
    AppState app;
};

// The events come in awkward orders on purpose: an answer before its upload is known, a completion
// before the first progress, a failure before further progress. Each id stands for one such order,
// so adding an event for an existing id changes what its checks mean.
TEST_F(ArchiveHolders, VaultEventsFollowUploadsDownloadsAndStoredShards) {
    dispatch(ev::shardStoreAckReceived("s", "c1", std::uint16_t(0), true, ""));  // no upload record yet
    // This creates the record for c1. Of the three answers for c1, the one before this line finds
    // no record, shard 1 is accepted and shard 2 is refused, so shardsConfirmed ends at 1.
    dispatch(ev::vaultUploadProgress("s", "c1", "distributing", 0.5f));
    dispatch(ev::shardStoreAckReceived("s", "c1", std::uint16_t(1), true, ""));
    dispatch(ev::shardStoreAckReceived("s", "c1", std::uint16_t(2), false, "full"));
    // A completion for an unknown id makes a finished record with progress 1.0. The late
    // "distributing" event at 0.0 must not pull it back, or a finished upload would show as
    // running again.
    dispatch(ev::vaultUploadComplete("s", "c2", "ch"));  // never seen before
    // The holders answered before the core told that it began handing it out.
    dispatch(ev::vaultUploadProgress("s", "c2", "distributing", 0.0f));
    dispatch(ev::vaultDownloadFailed("s", "d1", "gone"));
    dispatch(ev::vaultDownloadProgress("s", "d1", "fetching", 0.25f));
    dispatch(ev::vaultDownloadProgress("s", "d2", "fetching", 0.1f));
    // A completed download is removed from activeDownloads, unlike a completed upload, which stays
    // listed with the phase "complete".
    dispatch(ev::vaultDownloadComplete("s", "d2", "/tmp/x"));
    dispatch(ev::shardStored("s", "c9", std::uint16_t(0), "p"));
    // A failed store leaves the local count alone, so shardsStoredLocally stays at the 1 that came
    // from c9.
    dispatch(ev::shardStoreFailed("s", "c1", std::uint16_t(3), "p", "no space"));

    const VaultServerStatus s = area().vaultStatusProvider().of("s");
    EXPECT_EQ(s.activeUploads.at("c1").shardsConfirmed, 1);
    EXPECT_DOUBLE_EQ(s.activeUploads.at("c1").progress, 0.5);
    EXPECT_EQ(s.activeUploads.at("c2").phase, "complete");
    EXPECT_DOUBLE_EQ(s.activeUploads.at("c2").progress, 1.0);
    EXPECT_EQ(s.activeUploads.at("c2").shardsConfirmed, 0);
    // A failure's text stays while later progress changes the phase.
    EXPECT_EQ(s.activeDownloads.at("d1").phase, "fetching");
    EXPECT_EQ(s.activeDownloads.at("d1").error, QString("gone"));
    EXPECT_EQ(s.activeDownloads.count("d2"), 0u);
    EXPECT_EQ(s.shardsStoredLocally, 1);
    // Asking for a server without events gives a default status, so readers need no check for a
    // missing entry.
    EXPECT_EQ(area().vaultStatusProvider().of("other"), VaultServerStatus{});
}

// Each clean-up is run once with success and once with a core error. The error does not reach the
// caller as an exception: the task gives 0 instead of the 4096 bytes, and the breakdown is still
// loaded again.
TEST_F(ArchiveHolders, StorageCleanUpsGiveWhatTheyFreedAndReloadTheBreakdownAlsoWhenTheyFail) {
    StorageUsage usage;
    // The watch handle has to be held: while it lives, a clean-up triggers a reload, and the
    // counts below rely on that.
    auto breakdown = usage.storageBreakdownProvider().watch();
    ASSERT_TRUE(waitUntil([&] { return breakdown->state().hasData(); }));
    StorageActions& actions = usage.storageActionsProvider();
    struct Case {
        const char* name;
        std::function<QCoro::Task<qint64>()> run;
    };
    const Case cases[] = {
        {"vault cache", [&] { return actions.clearVaultCache(); }},
        {"all files", [&] { return actions.clearAllFileBytes(); }},
        {"unused assets", [&] { return actions.clearUnreferencedAssets(); }},
        {"one channel", [&] { return actions.clearContext("channel", "s:c"); }},
    };
    for (const auto& c : cases) {
        for (const std::string error : {"", "disk gone"}) {
            core->clearError = error;
            core->freed = 4096;
            // The counter is read before the clean-up because it keeps growing over the eight
            // runs; each run is expected to add one load.
            const int loads = core->calls["getStorageBreakdown"];
            EXPECT_EQ(awaitTask(c.run()), error.empty() ? 4096 : 0) << c.name << error;
            // The reload may finish after the clean-up's own task, so the count is waited for
            // instead of being read at once.
            EXPECT_TRUE(waitUntil([&] { return core->calls["getStorageBreakdown"] == loads + 1; }))
                << c.name << error;
        }
    }
    // The channel key goes to the core unsplit, as "s:c" together with its kind.
    EXPECT_EQ(core->clearedContext, std::make_pair(std::string("channel"), std::string("s:c")));

    // Nobody watching: nothing loads until the next reader.
    breakdown.reset();
    // With the handle dropped, the count must stay the same across a clean-up. The next watch then
    // loads once, so a new reader gets fresh figures and not those from before the clean-up.
    const int loads = core->calls["getStorageBreakdown"];
    awaitTask(actions.clearVaultCache());
    EXPECT_EQ(core->calls["getStorageBreakdown"], loads);
    breakdown = usage.storageBreakdownProvider().watch();
    EXPECT_TRUE(waitUntil([&] { return breakdown->state().hasData(); }));
    EXPECT_EQ(core->calls["getStorageBreakdown"], loads + 1);
}

// The pool is an optional state: empty without a pool, filled by a created or joined event, and
// matched by server id for the events that follow.
TEST_F(ArchiveHolders, RecoveryPoolFollowsItsOwnServerOnly) {
    auto& pool = area().recoveryPoolProvider();
    // Both calls are made with no pool present and must leave the state empty instead of creating
    // one.
    pool.confirmJoin();
    pool.clear();
    EXPECT_FALSE(pool.state());

    dispatch(ev::recoveryPoolCreated("s", "tarvex://recovery?server=s&token=t"));
    dispatch(ev::recoveryPoolMemberJoined("s", "p"));
    // A repeated join is stored twice, giving {"p","p"}, while a single leave removes both
    // entries. Code that counts members from this list has to allow for duplicates.
    dispatch(ev::recoveryPoolMemberJoined("s", "p"));
    dispatch(ev::recoveryPoolMemberJoined("other", "q"));
    ASSERT_EQ(pool.state()->memberPeerIds, (QStringList{"p", "p"}));
    dispatch(ev::recoveryPoolMemberLeft("s", "p"));
    EXPECT_TRUE(pool.state()->memberPeerIds.isEmpty());

    // A finished vault download counts as recovered while this server's pool runs.
    dispatch(ev::recoveryPoolFileRecovered("s", "f1", "/x"));
    // The recovered event and this download both name f1 and both add an entry, while f2 belongs
    // to another server and adds none, so the size is 2: entries are not merged by file id.
    dispatch(ev::vaultDownloadComplete("s", "f1", "/x"));
    dispatch(ev::vaultDownloadComplete("other", "f2", "/y"));
    EXPECT_EQ(pool.state()->recoveredFiles.size(), 2u);
    // A failed join for the same server does not end the pool that is already running here; the
    // status after it still finds a state to update.
    dispatch(ev::recoveryPoolJoinFailed("s", "wrong token"));
    dispatch(ev::recoveryPoolStatus("s", std::uint32_t(4), std::uint32_t(2), std::uint32_t(1),
                                    std::uint32_t(1), 50.0f));
    EXPECT_EQ(pool.state()->reconstructable, 2);

    // The initiator keeps the figures of a stopped pool; nothing more is counted then.
    dispatch(ev::recoveryPoolStopped("s"));
    ASSERT_TRUE(pool.state());
    EXPECT_FALSE(pool.state()->isActive);
    dispatch(ev::vaultDownloadComplete("s", "f3", "/z"));
    EXPECT_EQ(pool.state()->recoveredFiles.size(), 2u);

    // A joiner's pool ends with its stop.
    dispatch(ev::recoveryPoolJoined("t"));
    EXPECT_TRUE(pool.state()->isPending);
    pool.confirmJoin();
    EXPECT_FALSE(pool.state()->isPending);
    dispatch(ev::recoveryPoolStopped("t"));
    EXPECT_FALSE(pool.state());
}

// The flow is checked through its callbacks, whose order is recorded in turns. Success gives
// "busy" then "joined" with no "idle" between them; failure gives "busy", "idle" and then the
// message.
TEST_F(ArchiveHolders, AJoinIsConfirmedWhenAMemberAnswersAndUndoneWhenNobodyDoes) {
    QObject dialog;
    auto& pool = area().recoveryPoolProvider();
    std::vector<QString> turns;
    const RecoveryPoolFlows::Outcome outcome{.busy = [&](bool on) { turns.push_back(on ? "busy" : "idle"); },
                                             .joined = [&] { turns.push_back("joined"); },
                                             .failed = [&](const QString& text) { turns.push_back(text); }};
    const QString link = "tarvex://recovery?server=s&token=t";

    // A member answers a little later: the join is confirmed.
    core->onJoin = [&] {
        dispatch(ev::recoveryPoolJoined("s"));
        // The answer is posted 30 ms later, so it arrives while the flow is already waiting. The
        // dialog is the timer's context object, so the callback would be dropped if the dialog
        // were gone.
        QTimer::singleShot(30, &dialog, [&] { dispatch(ev::recoveryPoolMemberJoined("s", "p")); });
    };
    awaitTask(RecoveryPoolFlows::join(app, &dialog, link, outcome, 20, 10));
    ASSERT_TRUE(pool.state());
    EXPECT_FALSE(pool.state()->isPending);
    EXPECT_EQ(turns, (std::vector<QString>{"busy", "joined"}));
    EXPECT_EQ(core->calls["stopRecoveryPool"], 0);

    // Nobody answers: the pool is stopped (its failure ignored) and cleared.
    pool.clear();
    // The recorder and the pool are shared by both joins and must be emptied first, or the second
    // comparison would still hold the first join's entries. The call counter is not reset; it was
    // 0 after the first join, so the 1 below belongs to the second.
    turns.clear();
    // The join is reported but no member follows, which leaves the pool pending until the flow
    // gives up.
    core->onJoin = [&] { dispatch(ev::recoveryPoolJoined("s")); };
    awaitTask(RecoveryPoolFlows::join(app, &dialog, link, outcome, 3, 10));
    EXPECT_FALSE(pool.state());
    EXPECT_EQ(core->calls["stopRecoveryPool"], 1);
    EXPECT_EQ(turns, (std::vector<QString>{"busy", "idle", "No active pool found. Nobody responded"}));
}

// Changes made before the load are kept in memory and merged into the stored set by load. Saving
// them at once would replace ["a","b"] with ["c"] and lose two hidden conversations.
TEST_F(ArchiveHolders, HiddenConversationsKeepWhatIsStoredAndWhatChangedBeforeTheLoad) {
    auto& hidden = area().hiddenArchiveDmsProvider();
    core->settings["hidden_archive_dms"] = R"(["a","b"])";
    awaitTask(hidden.hide("c"));
    EXPECT_EQ(core->calls["saveSetting"], 0);  // the stored set is not read yet
    awaitTask(hidden.load());
    EXPECT_EQ(hidden.state(), (QStringList{"a", "b", "c"}));
    EXPECT_EQ(core->settings["hidden_archive_dms"], R"(["a","b","c"])");

    const int saves = core->calls["saveSetting"];
    // Hiding what is hidden and unhiding what is not are both without effect, so neither writes to
    // the settings store.
    awaitTask(hidden.hide("a"));
    awaitTask(hidden.unhide("z"));
    EXPECT_EQ(core->calls["saveSetting"], saves);
    awaitTask(hidden.unhide("b"));
    EXPECT_EQ(core->settings["hidden_archive_dms"], R"(["a","c"])");

    // A stored value that is not an array of texts leaves the set as it is.
    AppState other;
    core->settings["hidden_archive_dms"] = R"(["a",3])";
    awaitTask(other.archiveArea().hiddenArchiveDmsProvider().load());
    EXPECT_TRUE(other.archiveArea().hiddenArchiveDmsProvider().state().isEmpty());
}

// Loading filters the stored paths by whether the file exists and writes the shortened list back.
// Adding a path makes no such check, which is why "/elsewhere/b.tarvex-archive" is accepted below.
TEST_F(ArchiveHolders, ImportedPathsDropMissingFilesAndPersistChanges) {
    QTemporaryDir dir;
    const QString kept = dir.filePath("kept.tarvex-archive");
    // Opening for writing creates an empty file, and the temporary QFile closes it at the end of
    // the statement. Its content does not matter here, since loading the list needs just the path
    // to exist.
    QFile(kept).open(QIODevice::WriteOnly);
    const QString gone = dir.filePath("gone.tarvex-archive");
    core->settings["imported_archive_paths"] = QStringLiteral(R"(["%1","%2"])").arg(gone, kept).toStdString();
    auto& paths = area().importedArchivePathsProvider();
    awaitTask(paths.ensureLoaded());
    EXPECT_EQ(paths.state().valueOr({}), QStringList{kept});
    EXPECT_EQ(core->settings["imported_archive_paths"], QStringLiteral(R"(["%1"])").arg(kept).toStdString());

    const int saves = core->calls["saveSetting"];
    // Adding a path already in the list is not a change, so nothing is saved and the list keeps
    // one entry for it.
    awaitTask(paths.addPath(kept));
    EXPECT_EQ(core->calls["saveSetting"], saves);
    awaitTask(paths.addPath("/elsewhere/b.tarvex-archive"));
    EXPECT_EQ(paths.state().valueOr({}).size(), 2);

    area().selectedImportedArchiveProvider().set(kept);
    // Removing a path clears the selection if that path is the selected one; removing another
    // leaves it. Without this the viewer would stay on an archive that is no longer listed.
    awaitTask(paths.removePath("/elsewhere/b.tarvex-archive"));
    EXPECT_EQ(area().selectedImportedArchiveProvider().state(), kept);
    awaitTask(paths.removePath(kept));
    EXPECT_FALSE(area().selectedImportedArchiveProvider().state());

    // A failed save fails the operation and keeps the list shown.
    core->saveError = "disk full";
    EXPECT_THROW(awaitTask(paths.addPath("/c.tarvex-archive")), std::exception);
    // The fallback {"x"} is not empty on purpose: if the failed save had left the provider without
    // a value, this check would fail instead of passing by accident.
    EXPECT_TRUE(paths.state().valueOr({"x"}).isEmpty());
}

// Of the three conversations, b has no messages and is dropped, and c with 9 comes before a with
// 2.
TEST_F(ArchiveHolders, StoredListsLeaveOutEmptyVoiceAndHiddenChannels) {
    core->dmPeers = {"a", "b", "c"};
    core->dmCounts = {{"a", 2}, {"b", 0}, {"c", 9}};
    auto dms = area().archiveDmList();
    ASSERT_TRUE(waitUntil([&] { return dms->state().hasData(); }));
    ASSERT_EQ(dms->state().value->size(), 2u);
    EXPECT_EQ((*dms->state().value)[0].peerId, "c");

    auto channel = [](std::string id, std::string type, bool canView) {
        wire::ChannelFfi c{};
        c.channelId = id;
        c.name = id + "-name";
        c.channelType = type;
        c.canView = canView;
        return c;
    };
    core->servers = {{"s1", "One", 3, 4}, {"s2", "Two", 1, 1}};
    // Each channel but t fails exactly one condition: v is a voice channel, h cannot be viewed,
    // and e has no messages. The counts of 5 for v and h show that messages alone do not get a
    // channel listed.
    core->channels["s1"] = {channel("t", "text", true), channel("v", "voice", true),
                            channel("h", "text", false), channel("e", "text", true)};
    core->channels["s2"] = {channel("x", "text", true)};
    core->channelCounts = {{"s1/t", 5}, {"s1/v", 5}, {"s1/h", 5}, {"s1/e", 0}, {"s2/x", 0}};
    auto groups = area().archiveChannelList();
    ASSERT_TRUE(waitUntil([&] { return groups->state().hasData(); }));
    // The second server goes entirely, as its single channel is empty and a group without channels
    // is not shown.
    ASSERT_EQ(groups->state().value->size(), 1u);
    const auto& g = (*groups->state().value)[0];
    ASSERT_EQ(g.channels.size(), 1u);
    EXPECT_EQ(g.channels[0].key(), "s1:t");

    // A key without ":" asks the core nothing; an id with ":" is passed whole.
    EXPECT_TRUE(awaitTask(loadArchiveChannelMessages("nokey")).empty());
    EXPECT_EQ(core->calls["loadAllChannelMessages"], 0);
    // The key is split at the first ":", so "srv:chan:extra" gives the channel id "chan:extra".
    EXPECT_EQ(splitChannelKey("srv:chan:extra")->second, "chan:extra");
}

// All messages get the same timestamp of 1000, so tests built on this tell them apart by id,
// sender and text, not by time.
wire::ArchiveMessageFfi message(std::string id, std::string sender, std::string text,
                                std::optional<std::string> file,
                                std::optional<std::string> channel = std::nullopt) {
    wire::ArchiveMessageFfi m{};
    m.messageId = id;
    m.senderPeerId = sender;
    m.text = text;
    m.timestamp = 1000;
    m.fileId = file;
    m.channelId = channel;
    return m;
}

// The file name is built from the id, so an id with "../" in it puts the same parts into the name.
wire::ArchiveFileFfi file(std::string id, std::string ext, bool included) {
    wire::ArchiveFileFfi f{};
    f.fileId = id;
    f.fileName = id + "." + ext;
    f.extension = ext;
    f.included = included;
    return f;
}

// The three messages cover the three outcomes: f1 is included and gets a path, f2 is listed but
// not included and becomes an incomplete attachment without a path, and "missing" is not in the
// file list and gives no attachment at all.
TEST(ImportedArchive, FilesAreOnDiskOnlyWhenIncludedAndInsideTheArchiveFolder) {
    wire::ArchiveData data{};
    auto m1 = message("m1", "me", "one", "f1");
    m1.reactions = wire::List<wire::ArchiveReactionFfi>({{"👍", "a", 1, {}, {}}, {"👍", "b", 2, {}, {}}});
    data.messages = wire::List<wire::ArchiveMessageFfi>(
        {m1, message("m2", "them", "two", "f2"), message("m3", "them", "three", "missing")});
    data.files = wire::List<wire::ArchiveFileFfi>({file("f1", "png", true), file("f2", "pdf", false)});
    data.filesDir = "/data/archive_files/abc";

    const auto out = convertArchiveMessages(data, "me");
    ASSERT_EQ(out.size(), 3u);
    EXPECT_TRUE(out[0].isOwn);
    EXPECT_FALSE(out[1].isOwn);
    EXPECT_EQ(out[0].fileAttachment->diskPath, QString("/data/archive_files/abc/f1.png"));
    // Reactions arrive one per person and are grouped by emoji, with the people in the order they
    // came.
    EXPECT_EQ(out[0].reactions.at("👍"), (QStringList{"a", "b"}));
    EXPECT_FALSE(out[1].fileAttachment->diskPath);
    EXPECT_FALSE(out[1].fileAttachment->isComplete);
    EXPECT_EQ(out[1].fileAttachment->chunksReceived, 0);
    EXPECT_FALSE(out[2].fileAttachment);

    // Without a folder an included file is complete but has no path; a name that would leave
    // the folder gets none either.
    data.filesDir = std::nullopt;
    EXPECT_FALSE(convertArchiveMessages(data, "me")[0].fileAttachment->diskPath);
    data.filesDir = "/data/archive_files/abc";
    data.files = wire::List<wire::ArchiveFileFfi>({file("../../etc/passwd", "png", true)});
    data.messages = wire::List<wire::ArchiveMessageFfi>({message("m1", "me", "one", "../../etc/passwd")});
    EXPECT_FALSE(convertArchiveMessages(data, "me")[0].fileAttachment->diskPath);
}

// The message line is chosen by the counts: failures come first, so 117 verified with 3 failed
// reports the 3. With none verified and none failed it says there are no signatures. The archive's
// own signature changes just the first line, as the last case shows.
TEST(ImportedArchive, BannerLinesTellTheCoresVerdict) {
    struct Case {
        bool valid;
        std::uint32_t verified;
        std::uint32_t failed;
        bool compact;
        QString first;
        QString second;
    };
    const Case kCases[] = {
        {true, 0, 0, false, "Archive signed by Ann on ", "120 messages (no signatures)"},
        {true, 117, 3, false, "Archive signed by Ann on ", "3 of 120 messages failed signature verification"},
        {true, 117, 3, true, "Signed by Ann on ", "3/120 messages failed verification"},
        {true, 120, 0, false, "Archive signed by Ann on ", "120 messages verified from original senders"},
        {false, 0, 0, false, "Archive signature invalid: may have been tampered with",
         "120 messages (no signatures)"},
    };
    for (const auto& c : kCases) {
        wire::ArchiveData data{};
        data.kind = "dm";
        data.verification.signerPeerId = "ann";
        data.verification.signatureValid = c.valid;
        data.verification.messageCount = 120;
        data.verification.verifiedCount = c.verified;
        data.verification.failedCount = c.failed;
        const auto prep = prepareImportedArchive(
            data, [](const QString& id) { return id == "ann" ? QString("Ann") : id; }, std::nullopt, "me",
            c.compact, std::nullopt);
        // The signed line goes on after "on ", so just its start is compared.
        EXPECT_TRUE(prep.signatureLine.startsWith(c.first)) << prep.signatureLine.toStdString();
        EXPECT_EQ(prep.messagesLine, c.second);
        // This flag follows the failed message count alone, so the case with an invalid archive
        // signature and no failed messages leaves it false.
        EXPECT_EQ(prep.hasFailures, c.failed > 0);
    }
}

TEST(ImportedArchive, ServerArchiveShowsTheChosenChannelAndItsSenders) {
    wire::ArchiveData data{};
    data.kind = "server";
    data.serverId = "srv";
    data.serverName = "Srv";
    data.channels = wire::List<wire::ArchiveChannelInfoFfi>({{"c1", "general", 0}, {"c2", "random", 0}});
    data.messages = wire::List<wire::ArchiveMessageFfi>(
        {message("1", "bob", "a", std::nullopt, "c1"), message("2", "Zed", "b", std::nullopt, "c1"),
         message("3", "amy", "c", std::nullopt, "c2"), message("4", "bob", "d", std::nullopt, "c1")});
    auto name = [](const QString& id) { return id; };
    // No channel is chosen, so the first one, c1, is taken. It holds messages 1, 2 and 4, which is
    // allMessages; the filter for bob leaves 1 and 4 in messages.
    auto prep = prepareImportedArchive(data, name, QString("bob"), "me", false, std::nullopt);
    EXPECT_EQ(prep.selectedChannelId, QString("c1"));
    EXPECT_EQ(prep.title, "general");
    EXPECT_EQ(prep.subtitle, QString("in Srv"));
    EXPECT_EQ(prep.contextId, "srv:c1");
    EXPECT_EQ(prep.messages.size(), 2u);
    EXPECT_EQ(prep.allMessages.size(), 3u);
    // Senders come from the channel before the filter, so Zed stays selectable while bob is
    // chosen, and amy from c2 is absent. They are sorted with capitals first, hence Zed before bob
    // although bob wrote first.
    EXPECT_EQ(prep.senders, (QStringList{"Zed", "bob"}));

    // A channel that is gone is named by its id and shows nothing.
    prep = prepareImportedArchive(data, name, std::nullopt, "me", false, QString("gone"));
    EXPECT_EQ(prep.title, "gone");
    EXPECT_TRUE(prep.messages.empty());

    // A sender filter does not apply to a direct conversation.
    data.kind = "dm";
    data.dmPeerId = "bob";
    prep = prepareImportedArchive(data, name, QString("bob"), "me", false, std::nullopt);
    // A direct archive ignores both the sender filter and the channel ids its messages carry here,
    // so all four are shown.
    EXPECT_EQ(prep.messages.size(), 4u);
    EXPECT_EQ(prep.contextId, "bob");
    EXPECT_TRUE(prep.senders.isEmpty());
}

// A direct conversation's title names the person across from the viewer: the peer for the
// exporter (or a third person), the exporter for the peer.
TEST(ImportedArchive, ADirectArchiveIsTitledByTheOtherPerson) {
    wire::ArchiveData data{};
    data.kind = "dm";
    data.exporterPeerId = "ann";
    data.dmPeerId = "bob";
    const struct {
        QString viewer;
        QString other;
    } kCases[] = {{"ann", "bob"}, {"bob", "ann"}, {"cy", "bob"}, {"", "bob"}};
    // The name lookup returns upper case, which proves that the title went through it while
    // otherPeerId stayed a raw id. The contextId is "bob" for each viewer, even where the title
    // names ann: it is tied to the archive's dmPeerId and not to who is looking.
    for (const auto& c : kCases) {
        const auto prep = prepareImportedArchive(
            data, [](const QString& id) { return id.toUpper(); }, std::nullopt, c.viewer, false,
            std::nullopt);
        EXPECT_EQ(prep.otherPeerId, c.other) << c.viewer.toStdString();
        EXPECT_EQ(prep.title, c.other.toUpper());
        EXPECT_EQ(prep.contextId, "bob");
    }
}

}  // namespace archive_holders_test
}  // namespace tarvex::testing
