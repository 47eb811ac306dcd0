// Encrypted backups through the real bridge and core library: a backup restored into a fresh
// data folder gives the same identity and history, and a backup that does not verify changes
// nothing in the folder it was meant for.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstdlib>
#include <fstream>
#include <map>

#include "await_task.h"
#include "core_error_of.h"
#include "bridge/api/identity.h"
#include "bridge/api/storage.h"
#include "bridge/core_bridge.h"
#include "bridge/core_errors.h"
#include "identity/identity_service.h"
#include "store/message_store.h"
#include "store/store_registry.h"
#include "store_test_support.h"

namespace tarvex {
namespace core_backup_test {

namespace fs = std::filesystem;
using corelib::testing::dm;
using tarvex::testing::awaitTask;
using tarvex::testing::errorOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// Bytes of the container before its first sealed message, and of one whole sealed message.
constexpr std::size_t kHeaderBytes = 93;
// 64 KiB of content and 17 bytes on top, 65,553 bytes. Together with the header the first message
// ends at byte 65,646.
constexpr std::size_t kSealedChunkBytes = 64 * 1024 + 17;

std::string readAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// Replaces what the file held. The stream is a temporary and closes at the end of the statement,
// so the bytes can be read back at once.
void writeAll(const fs::path& file, const std::string& bytes) {
    std::ofstream(file, std::ios::binary) << bytes;
}

// Every file below a folder with its contents.
std::map<std::string, std::string> treeOf(const fs::path& folder) {
    // Folders are entered as "/", so an empty folder that appears or vanishes also makes two trees
    // differ, just like a changed, added or removed file.
    std::map<std::string, std::string> tree;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        tree[entry.path().lexically_relative(folder).string()] =
            entry.is_regular_file() ? readAll(entry.path()) : "/";
    return tree;
}

// Gives each test a fresh root with a source folder; exportSource fills that folder, writes the
// backup and then moves the bridge over to the target.
class CoreBackupTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(_root.isValid());
        setenv("TARVEX_PASSWORD_HASH_COST", "interactive", 1);
        // Set before a test first reaches the core. setenv copies the text, so the path may be a
        // temporary.
        setenv("TARVEX_DATA_DIR", source().c_str(), 1);
        fs::create_directories(source());
    }

    fs::path root() const { return _root.path().toStdString(); }
    fs::path source() const { return root() / "source"; }
    fs::path target() const { return root() / "target"; }
    fs::path backupFile() const { return root() / "tarvex-backup.tarvex"; }

    // A data folder with an identity, history, a setting, a media file and a download large
    // enough that the backup spans more than one sealed message. Returns the peer id.
    std::string exportSource() {
        {
            corelib::IdentityService::instance().loadOrCreate();
            // The store is opened directly with the key derived from the identity, so the identity
            // has to exist first.
            const auto key = corelib::IdentityService::instance().derivedKey(
                corelib::StoreRegistry::kMessageStoreKeyContext);
            // The enclosing block closes this store again before the bridge opens the same file
            // below.
            corelib::MessageStore store(source() / "messages.db", key);
            const std::vector history{dm("peer", "hello there", 100, "m1"),
                                      dm("peer", "my reply", 200, "m2", true)};
            store.insertDirectMessages(history);
            store.saveFriend({"peer", "accepted", "outgoing", 1, 2});
            // The record names the file by its full path in the source folder, so a restore into
            // another folder has to rewrite it.
            store.saveFile(
                corelib::testing::completeFile("f1", (source() / "downloads" / "big.bin").string()));
        }
        fs::create_directories(source() / "media" / "images");
        writeAll(source() / "media" / "images" / "a.png", "png bytes");
        fs::create_directories(source() / "downloads");
        // At 100 KiB of content this file alone exceeds the 64 KiB of one sealed message.
        writeAll(source() / "downloads" / "big.bin", std::string(100 * 1024, 'd'));

        awaitTask(CoreBridge::instance().init());
        const auto peerId = awaitTask(api::loadOrCreateIdentity()).peerId;
        awaitTask(api::openMessageStore());
        awaitTask(api::saveSetting("theme", "dark"));
        const auto size = awaitTask(api::exportBackup(backupFile().string(), false, true, "correct horse"));
        EXPECT_EQ(size, fs::file_size(backupFile()));
        // From here on the bridge works in the target folder. The tests start out there and switch
        // back themselves where they need the source.
        awaitTask(api::setDataDir(target().string()));
        return peerId;
    }

    QTemporaryDir _root;
};

TEST_F(CoreBackupTest, ARestoredBackupGivesTheSameIdentityHistoryAndSettings) {
    const auto peerId = exportSource();
    // The target has no identity yet, so the one found after the import can only come from the
    // backup.
    EXPECT_FALSE(awaitTask(api::hasIdentity()));

    awaitTask(api::importBackup(backupFile().string(), "correct horse"));

    EXPECT_TRUE(awaitTask(api::hasIdentity()));
    // The history stays sealed at rest, under the restored identity's key.
    EXPECT_THAT(readAll(target() / "messages.db").substr(0, 15), ::testing::Ne("SQLite format 3"));
    // The device key stays with the installation that made it.
    EXPECT_FALSE(fs::exists(target() / "identity.device"));
    // This call would create a new identity if none were there, so only the equal peer id proves
    // that the old one came back.
    EXPECT_EQ(awaitTask(api::loadOrCreateIdentity()).peerId, peerId);
    awaitTask(api::openMessageStore());
    // The messages can be read only if the restored identity yields the key the store was sealed
    // with.
    EXPECT_THAT(corelib::testing::textsOf(awaitTask(api::loadAllDmMessages("peer")).items()),
                ElementsAre("hello there", "my reply"));
    EXPECT_EQ(awaitTask(api::loadFriends(std::optional<std::string>{})).items().size(), 1u);
    EXPECT_EQ(awaitTask(api::loadSetting("theme")), "dark");
    EXPECT_EQ(readAll(target() / "media" / "images" / "a.png"), "png bytes");
    // The file is larger than one sealed message, so its size also shows that content running
    // across messages is joined again.
    EXPECT_EQ(fs::file_size(target() / "downloads" / "big.bin"), 100u * 1024);
    // The download's record names it in the folder it was restored into.
    EXPECT_EQ(awaitTask(api::getFileMetadata("f1"))->diskPath, (target() / "downloads" / "big.bin").string());
    // No record may count as stale after the move; the restored download stays complete.
    EXPECT_EQ(awaitTask(api::resetStaleFiles()), 0u);
    EXPECT_EQ(awaitTask(api::getStorageBreakdown()).downloadsBytes, 100u * 1024);
    // Nothing staged is left beside the folders.
    std::vector<std::string> beside;
    for (const auto& entry : fs::directory_iterator(root()))
        beside.push_back(entry.path().filename().string());
    // The order in which a folder is listed is not specified, while ElementsAre compares in order.
    std::ranges::sort(beside);
    EXPECT_THAT(beside, ElementsAre("source", "target", "tarvex-backup.tarvex"));
}

TEST_F(CoreBackupTest, ABackupThatDoesNotVerifyLeavesTheTargetFolderAsItWas) {
    exportSource();
    awaitTask(api::saveSetting("theme", "light"));  // the target already holds settings
    // Taken after the setting is saved, so the snapshot includes it and a lost setting would show.
    const auto before = treeOf(target());
    const auto original = readAll(backupFile());
    // Without this length the cut after the first message would remove nothing, and the case would
    // import an intact backup.
    ASSERT_GT(original.size(), kHeaderBytes + kSealedChunkBytes);

    // One damaged backup with the passphrase tried on it and the exact error expected. The damage
    // function gets its own copy of the bytes.
    struct Case {
        const char* what;
        std::function<std::string(std::string)> damage;
        const char* passphrase;
        const char* error;
    };
    // Position 0 stands for the last byte, as the file's size is known only once the bytes are
    // handed over.
    const auto flip = [](std::size_t at) {
        return [at](std::string b) {
            b[at == 0 ? b.size() - 1 : at] ^= 0x01;
            return b;
        };
    };
    const auto cut = [](std::size_t size) { return [size](std::string b) { return b.substr(0, size); }; };
    // The error depends on where reading stops. Passphrase and salt both go into the key, so a
    // change to either reads as a wrong passphrase. A cut inside a message breaks that message and
    // counts as damage, while a cut exactly between messages leaves only valid ones, and just the
    // missing end gives it away as incomplete.
    const Case kCases[] = {
        {"wrong passphrase", [](std::string b) { return b; }, "correct horse!", "wrong backup passphrase"},
        {"byte flipped in the first message", flip(kHeaderBytes + 100), "correct horse",
         "the backup file is damaged or was altered"},
        {"last byte flipped", flip(0), "correct horse", "the backup file is damaged or was altered"},
        {"salt changed", flip(30), "correct horse", "wrong backup passphrase"},
        {"cut inside a message", cut(original.size() - 5), "correct horse",
         "the backup file is damaged or was altered"},
        {"cut after a whole message", cut(kHeaderBytes + kSealedChunkBytes), "correct horse",
         "the backup file is incomplete"},
        {"cut inside the header", cut(40), "correct horse", "the backup file is incomplete"},
        {"bytes appended", [](std::string b) { return b + "x"; }, "correct horse",
         "the backup file is damaged or was altered"},
        {"not a backup", [](std::string) { return std::string("SQLite format 3"); }, "correct horse",
         "this is not a Tarvex backup file"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.what);
        // Every round starts from the intact bytes, so the damage of earlier cases does not add
        // up.
        writeAll(backupFile(), c.damage(original));
        EXPECT_EQ(errorOf(api::importBackup(backupFile().string(), c.passphrase)), c.error);
        // Compares the whole folder after each case, so files left behind by a refused import
        // would show, too.
        EXPECT_EQ(treeOf(target()), before);
        EXPECT_FALSE(awaitTask(api::hasIdentity()));
    }
    // The bridge still works in the target folder after all the refusals and reads its setting.
    EXPECT_EQ(awaitTask(api::loadSetting("theme")), "light");
    // Only part of the text is compared, as the message may say more.
    EXPECT_THAT(errorOf(api::importBackup((root() / "missing.tarvex").string(), "correct horse")),
                HasSubstr("cannot read the backup file"));
}

TEST_F(CoreBackupTest, ABackupIsNotRestoredOverAnExistingIdentity) {
    exportSource();
    // Goes back to the folder the identity was made in. Backup and passphrase are both right, so
    // the existing identity is the only reason to refuse.
    awaitTask(api::setDataDir(source().string()));
    const auto key = readAll(source() / "identity.key");
    EXPECT_THAT(errorOf(api::importBackup(backupFile().string(), "correct horse")),
                HasSubstr("already has an identity"));
    // The key file must keep its bytes; losing it would lose the identity.
    EXPECT_EQ(readAll(source() / "identity.key"), key);
}

TEST_F(CoreBackupTest, AnExportNeedsAPassphraseAndAnIdentity) {
    // The source folder is still empty here, so the first export fails for want of an identity
    // although it has a passphrase.
    awaitTask(CoreBridge::instance().init());
    EXPECT_THAT(errorOf(api::exportBackup(backupFile().string(), false, false, "pass")),
                HasSubstr("no identity"));
    // With an identity in place the empty passphrase is the only thing wrong with the second
    // export.
    awaitTask(api::loadOrCreateIdentity());
    EXPECT_EQ(errorOf(api::exportBackup(backupFile().string(), false, false, "")),
              "the backup passphrase must not be empty");
    // Neither refusal may leave a file, not even an empty one that could be taken for a backup.
    EXPECT_FALSE(fs::exists(backupFile()));
}

}  // namespace core_backup_test
}  // namespace tarvex
