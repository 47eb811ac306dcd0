/*
 * Builds message databases of several ages in a temporary folder and checks that constructing a
 * MessageStore brings them to the latest schema with their contents kept. createFromSql has to run
 * first, because the upgrade happens in the constructor; versionOnDisk then reads the result
 * through a connection of its own. The fixtures hold rows written before the upgrade, so the
 * searches, orders and hashes read afterwards show what the migrations did to old data. A newer
 * schema or a file that is no database must make the constructor throw CoreFailure and leave the
 * file as it was.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QTemporaryDir>
#include <fstream>
#include <sstream>

#include "core_failure.h"
#include "store/message_store.h"
#include "store/message_store_schema.h"
#include "store/sqlite_database.h"
#include "store/sqlite_statement.h"
#include "store_test_support.h"

namespace tarvex::corelib {
namespace message_store_migration_test {

using ::testing::ElementsAre;
using ::testing::HasSubstr;
using testing::textsOf;

// Binary mode keeps the bytes exact for comparison. A path that cannot be opened yields an empty
// string, so a wrong fixture folder shows up later as missing rows.
std::string readFile(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Builds a database from a fixture's SQL with plain SQLite, as an older build would have left it.
void createFromSql(const std::filesystem::path& file, const std::string& sql) {
    sqlite3* db = nullptr;
    // A fatal assertion returns from this helper alone; the calling test goes on.
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    // The text is copied before SQLite frees it, and the result is checked after closing, so a
    // failing script leaks neither the message nor the connection.
    const std::string message = error ? error : "";
    sqlite3_free(error);
    sqlite3_close(db);
    ASSERT_EQ(rc, SQLITE_OK) << message;
}

class MessageStoreMigrationTest : public ::testing::Test {
  protected:
    std::filesystem::path file() const {
        return std::filesystem::path(_dir.path().toStdString()) / "messages.db";
    }
    int versionOnDisk() {
        // Opened for this one read and closed on return, so the number comes from the file even
        // while a store is open.
        SqliteDatabase db(file(), "test");
        return MessageStoreSchema::versionOf(db);
    }

    QTemporaryDir _dir;
};

TEST_F(MessageStoreMigrationTest, MigrationsAreNumberedOneByOne) {
    int expected = 1;
    // Versions must run 1, 2, 3 in list order; a gap, a repeat or a misplaced entry fails here.
    for (const auto& migration : MessageStoreSchema::migrations()) EXPECT_EQ(migration.version, expected++);
}

TEST_F(MessageStoreMigrationTest, AnEmptyDatabaseGetsTheWholeSchema) {
    // Without any SQL there are no tables and no version, so the schema is built from the first
    // step.
    createFromSql(file(), "");
    MessageStore store(file());
    EXPECT_EQ(versionOnDisk(), MessageStoreSchema::latestVersion());
    store.insertDirectMessages(std::vector{testing::dm("p", "first words", 1, "m1")});
    // A hit shows that the search index exists and that inserts feed it.
    EXPECT_THAT(textsOf(store.searchDmMessages("p", "words", 20)), ElementsAre("first words"));
}

TEST_F(MessageStoreMigrationTest, AnUpgradedStoreKeepsTheHashAFilesPostAnnounced) {
    createFromSql(file(), readFile(std::filesystem::path(TARVEX_STORE_FIXTURE_DIR) / "messages_v1.sql"));
    MessageStore store(file());
    store.saveFile(testing::completeFile("f1", std::nullopt));
    // A freshly saved record has no announced hash; setAnnouncedSha256 adds it afterwards.
    EXPECT_FALSE(store.announcedSha256("f1"));
    const std::string hash(64, 'a');
    store.setAnnouncedSha256("f1", hash);
    EXPECT_EQ(store.announcedSha256("f1"), hash);
    store.saveFile(testing::completeFile("f1", std::nullopt));  // a save replaces the record
    EXPECT_FALSE(store.announcedSha256("f1"));
}

TEST_F(MessageStoreMigrationTest, VersionOneGainsSearchOverWhatItAlreadyHeld) {
    createFromSql(file(), readFile(std::filesystem::path(TARVEX_STORE_FIXTURE_DIR) / "messages_v1.sql"));
    MessageStore store(file());
    EXPECT_EQ(versionOnDisk(), MessageStoreSchema::latestVersion());

    EXPECT_THAT(textsOf(store.loadAllDmMessages("peer-a")),
                ElementsAre("the harbour crane is rusty", "bring the lantern"));
    // This row came from the fixture, so the migration must have indexed what was already stored.
    EXPECT_THAT(textsOf(store.searchDmMessages("peer-a", "lantern", 20)), ElementsAre("bring the lantern"));
    EXPECT_THAT(textsOf(store.searchChannelMessages("srv", "general", "lantern", 20)),
                ElementsAre("lantern festival tonight"));
    EXPECT_EQ(store.loadReactions(std::vector<std::string>{"m1"}).size(), 1u);
    EXPECT_EQ(store.avatar("peer-a"), (std::vector<std::uint8_t>{1, 2}));

    // New messages and edits after the upgrade are searchable too.
    store.insertDirectMessages(std::vector{testing::dm("peer-a", "a new lantern", 3000, "m3")});
    // m1 is a fixture row too. Its edit must replace the old index entry: "painted" is found, and
    // "rusty" no longer is.
    EXPECT_TRUE(store.editDirectMessage("peer-a", {"m1", "the harbour crane is painted", 4000, {}, {}}));
    EXPECT_EQ(store.searchDmMessages("peer-a", "lantern", 20).size(), 2u);
    EXPECT_THAT(textsOf(store.searchDmMessages("peer-a", "painted", 20)),
                ElementsAre("the harbour crane is painted"));
    EXPECT_TRUE(store.searchDmMessages("peer-a", "rusty", 20).empty());
}

TEST_F(MessageStoreMigrationTest, VersionFourOrdersOneMillisecondByMessageIdAndKeepsWhatItHeld) {
    createFromSql(file(), readFile(std::filesystem::path(TARVEX_STORE_FIXTURE_DIR) / "messages_v4.sql"));
    {
        MessageStore store(file());
        EXPECT_EQ(versionOnDisk(), MessageStoreSchema::latestVersion());

        // Stored as c, a, (no id), b within one millisecond: read without an id first, then by id.
        const std::vector<std::string> inOrder{"a second earlier", "kept from before ids", "first by id",
                                               "second by id", "third by id"};
        EXPECT_EQ(textsOf(store.loadAllDmMessages("peer-a")), inOrder);
        // The limit cuts inside the shared millisecond, so the page is right only if ids decide
        // the order there.
        EXPECT_EQ(textsOf(store.loadMessages("peer-a", 2)),
                  (std::vector<std::string>{"second by id", "third by id"}));
        // The place is m-b itself, so the page ends just before it and includes the message
        // without an id.
        EXPECT_EQ(textsOf(store.loadMessagesBeside("peer-a", "m-b", 5000, 10, false)),
                  (std::vector<std::string>{"a second earlier", "kept from before ids", "first by id"}));
        EXPECT_THAT(textsOf(store.searchChannelMessages("srv", "general", "lantern", 20)),
                    ElementsAre("lantern at the harbour", "lantern on the hill"));
        EXPECT_EQ(store.announcedSha256("f1"), "ab");
    }
    // The order is read from the new indexes; the ones by (time, row) are gone.
    SqliteDatabase db(file(), "test");
    auto names = db.prepare(
        "SELECT name FROM sqlite_master WHERE type = 'index'"
        " AND tbl_name IN ('dm_messages', 'channel_messages') ORDER BY name");
    std::vector<std::string> indexes;
    while (names.step()) indexes.push_back(names.text(0));
    // The exact list fails on a leftover index as well as on a missing one; ORDER BY name fixes
    // the sequence.
    EXPECT_THAT(indexes, ElementsAre("channel_messages_by_message_id", "channel_messages_in_order",
                                     "dm_messages_by_message_id", "dm_messages_in_order"));
}

TEST_F(MessageStoreMigrationTest, RefusesADatabaseFromANewerVersionAndLeavesItAlone) {
    createFromSql(
        file(),
        "CREATE TABLE schema_version (version INTEGER NOT NULL); INSERT INTO schema_version VALUES (99);"
        "CREATE TABLE future (x);");
    // FAIL() is reached if the constructor returns, and an exception of another type fails the
    // case as well.
    try {
        MessageStore store(file());
        FAIL() << "a newer schema must not be opened";
    } catch (const CoreFailure& e) {
        EXPECT_THAT(e.what(), HasSubstr("schema version 99"));
    }
    // Still 99, so the refusal came before any migration recorded its own number.
    EXPECT_EQ(versionOnDisk(), 99);
}

TEST_F(MessageStoreMigrationTest, AFileThatIsNoDatabaseFailsWithoutBeingTouched) {
    const std::string junk(4096, 'j');
    std::ofstream(file(), std::ios::binary) << junk;
    try {
        MessageStore store(file());
        FAIL() << "junk must not open";
    } catch (const CoreFailure& e) {
        EXPECT_THAT(e.what(), HasSubstr("message store"));
    }
    // Compares every byte, so even a rewritten header of the same length would be noticed.
    EXPECT_EQ(readFile(file()), junk);
}

}  // namespace message_store_migration_test
}  // namespace tarvex::corelib
