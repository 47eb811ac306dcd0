/*
 * Builds and upgrades the SQLite schema of the message store from an ordered list of SQL scripts,
 * and reports which version a database has reached. An upgrade reads the stored number from the
 * table schema_version, refuses a database that is ahead of the list, and runs the scripts above
 * that number in ascending order. The new number is written in the same transaction as its script,
 * so the two cannot drift apart. The scripts build on one another: version 2 puts triggers on
 * tables of version 1, version 4 alters the table of version 3, and version 5 replaces indexes of
 * version 1.
 */
#include "message_store_schema.h"

#include <array>
#include <string>

#include "../core_failure.h"
#include "sqlite_database.h"
#include "sqlite_statement.h"

namespace tarvex::corelib {

namespace {

// Version 1: messages, edits, reactions, profiles, friends and blocked peers.
constexpr const char* kVersion1 = R"sql(
CREATE TABLE dm_messages (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    peer_id TEXT NOT NULL,
    text TEXT NOT NULL,
    is_own INTEGER NOT NULL,
    timestamp INTEGER NOT NULL,
    signature TEXT,
    public_key TEXT,
    message_id TEXT,
    edited_at INTEGER,
    hidden_at INTEGER,
    reply_to_mid TEXT,
    file_id TEXT,
    link_preview TEXT
);
CREATE INDEX dm_messages_by_time ON dm_messages (peer_id, timestamp, id);
CREATE UNIQUE INDEX dm_messages_by_message_id ON dm_messages (peer_id, message_id) WHERE message_id IS NOT NULL;

CREATE TABLE channel_messages (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    server_id TEXT NOT NULL,
    channel_id TEXT NOT NULL,
    sender_id TEXT NOT NULL,
    text TEXT NOT NULL,
    is_own INTEGER NOT NULL,
    timestamp INTEGER NOT NULL,
    signature TEXT,
    public_key TEXT,
    message_id TEXT,
    edited_at INTEGER,
    hidden_at INTEGER,
    reply_to_mid TEXT,
    file_id TEXT,
    link_preview TEXT
);
CREATE INDEX channel_messages_by_time ON channel_messages (server_id, channel_id, timestamp, id);
CREATE UNIQUE INDEX channel_messages_by_message_id ON channel_messages (server_id, channel_id, message_id)
    WHERE message_id IS NOT NULL;

CREATE TABLE message_edits (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    message_id TEXT NOT NULL,
    old_text TEXT NOT NULL,
    new_text TEXT NOT NULL,
    edited_at INTEGER NOT NULL,
    signature TEXT,
    public_key TEXT,
    prev_signature TEXT,
    prev_public_key TEXT,
    prev_timestamp INTEGER
);
CREATE INDEX message_edits_by_message ON message_edits (message_id, id);

CREATE TABLE reactions (
    message_id TEXT NOT NULL,
    emoji TEXT NOT NULL,
    peer_id TEXT NOT NULL,
    created_at INTEGER NOT NULL,
    PRIMARY KEY (message_id, emoji, peer_id)
);

CREATE TABLE profiles (
    peer_id TEXT PRIMARY KEY NOT NULL,
    display_name TEXT NOT NULL,
    status TEXT NOT NULL,
    about TEXT NOT NULL,
    updated_at INTEGER NOT NULL,
    avatar BLOB,
    banner BLOB,
    twitch_username TEXT NOT NULL,
    showcase_board TEXT NOT NULL,
    avatar_frame TEXT NOT NULL,
    avatar_anim TEXT NOT NULL,
    banner_anim TEXT NOT NULL
);

CREATE TABLE friends (
    peer_id TEXT PRIMARY KEY NOT NULL,
    status TEXT NOT NULL,
    direction TEXT NOT NULL,
    created_at INTEGER NOT NULL,
    updated_at INTEGER NOT NULL
);

CREATE TABLE blocked_peers (
    peer_id TEXT PRIMARY KEY NOT NULL,
    blocked_at INTEGER NOT NULL
);
)sql";

// Version 2: full-text search over message texts. The indexes borrow the texts of the message
// tables (external content) and triggers keep them in step; the rebuild indexes what is stored.
constexpr const char* kVersion2 = R"sql(
CREATE VIRTUAL TABLE dm_messages_fts USING fts5 (
    text, content = 'dm_messages', content_rowid = 'id', tokenize = 'unicode61 remove_diacritics 2'
);
CREATE TRIGGER dm_messages_fts_insert AFTER INSERT ON dm_messages BEGIN
    INSERT INTO dm_messages_fts (rowid, text) VALUES (new.id, new.text);
END;
CREATE TRIGGER dm_messages_fts_delete AFTER DELETE ON dm_messages BEGIN
    INSERT INTO dm_messages_fts (dm_messages_fts, rowid, text) VALUES ('delete', old.id, old.text);
END;
CREATE TRIGGER dm_messages_fts_update AFTER UPDATE OF text ON dm_messages BEGIN
    INSERT INTO dm_messages_fts (dm_messages_fts, rowid, text) VALUES ('delete', old.id, old.text);
    INSERT INTO dm_messages_fts (rowid, text) VALUES (new.id, new.text);
END;
INSERT INTO dm_messages_fts (dm_messages_fts) VALUES ('rebuild');

CREATE VIRTUAL TABLE channel_messages_fts USING fts5 (
    text, content = 'channel_messages', content_rowid = 'id', tokenize = 'unicode61 remove_diacritics 2'
);
CREATE TRIGGER channel_messages_fts_insert AFTER INSERT ON channel_messages BEGIN
    INSERT INTO channel_messages_fts (rowid, text) VALUES (new.id, new.text);
END;
CREATE TRIGGER channel_messages_fts_delete AFTER DELETE ON channel_messages BEGIN
    INSERT INTO channel_messages_fts (channel_messages_fts, rowid, text) VALUES ('delete', old.id, old.text);
END;
CREATE TRIGGER channel_messages_fts_update AFTER UPDATE OF text ON channel_messages BEGIN
    INSERT INTO channel_messages_fts (channel_messages_fts, rowid, text) VALUES ('delete', old.id, old.text);
    INSERT INTO channel_messages_fts (rowid, text) VALUES (new.id, new.text);
END;
INSERT INTO channel_messages_fts (channel_messages_fts) VALUES ('rebuild');
)sql";

// Version 3: the records of files that messages carry.
constexpr const char* kVersion3 = R"sql(
CREATE TABLE files (
    file_id TEXT PRIMARY KEY NOT NULL,
    file_name TEXT NOT NULL,
    extension TEXT NOT NULL,
    mime_type TEXT NOT NULL,
    size_bytes INTEGER NOT NULL,
    total_chunks INTEGER NOT NULL,
    chunks_received INTEGER NOT NULL,
    is_image INTEGER NOT NULL,
    width INTEGER,
    height INTEGER,
    message_id TEXT,
    context_type TEXT NOT NULL,
    context_id TEXT NOT NULL,
    sender_id TEXT NOT NULL,
    extra_flag INTEGER NOT NULL,
    created_at INTEGER NOT NULL,
    completed_at INTEGER,
    disk_path TEXT,
    expired_at INTEGER,
    video_thumb TEXT,
    share_root_hash TEXT,
    share_key_hex TEXT,
    thumb_b64 TEXT,
    content_id TEXT
);
CREATE INDEX files_by_context ON files (context_type, context_id);
)sql";

// Version 4: the SHA-256 a file's post announced, which later answers for it must match.
constexpr const char* kVersion4 = R"sql(
ALTER TABLE files ADD COLUMN announced_sha256 TEXT;
)sql";

// Version 5: conversations in their one order (tarvex/message_order.h): time, then message id,
// then row. The indexes by (time, row) gave equal times in the order of arrival, which differs
// between members; the new ones end in the message id, and SQLite ends every index with the row
// id, so they serve the order, its pages and its points without a sort.
constexpr const char* kVersion5 = R"sql(
DROP INDEX dm_messages_by_time;
CREATE INDEX dm_messages_in_order ON dm_messages (peer_id, timestamp, message_id);
DROP INDEX channel_messages_by_time;
CREATE INDEX channel_messages_in_order ON channel_messages (server_id, channel_id, timestamp, message_id);
)sql";

// Must stay in ascending order: upgrade() walks it from front to back, and latestVersion() takes
// the last entry as the newest. A script defined above does not run until it has an entry here.
constexpr std::array kMigrations{
    MessageStoreMigration{1, kVersion1}, MessageStoreMigration{2, kVersion2},
    MessageStoreMigration{3, kVersion3}, MessageStoreMigration{4, kVersion4},
    MessageStoreMigration{5, kVersion5},
};

// The full-text tables are left out because the triggers of version 2 fill them as rows enter
// dm_messages and channel_messages, and schema_version because upgrade() writes it. A table made
// by a later migration has to be added here by hand and the array size raised with it; a size
// larger than the list of names would leave null pointers at the end.
constexpr std::array<const char*, 8> kDataTables{
    "dm_messages", "channel_messages", "message_edits", "reactions",
    "profiles",    "friends",          "blocked_peers", "files"};

}  // namespace

// The span views a constant with static storage, so it stays valid for the whole run and the
// caller owns nothing.
std::span<const MessageStoreMigration> MessageStoreSchema::migrations() {
    return kMigrations;
}

std::span<const char* const> MessageStoreSchema::dataTables() {
    return kDataTables;
}

// Follows the list by itself: with the entries above it gives 5, and a new last entry raises it.
int MessageStoreSchema::latestVersion() {
    return kMigrations.back().version;
}

// Asks sqlite_master first, because preparing a SELECT on a table that does not exist is an error
// in SQLite and a new database has no schema_version yet. It only reads, so upgrade() can call it
// both before and inside a transaction.
int MessageStoreSchema::versionOf(SqliteDatabase& db) {
    auto exists = db.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = 'schema_version'");
    if (!exists.step()) return 0;
    auto stmt = db.prepare("SELECT version FROM schema_version");
    // A schema_version table without a row counts as version 0, just like a missing table.
    return stmt.step() ? static_cast<int>(stmt.integer(0)) : 0;
}

// A database that is already current passes through without a write. From version 3, the loop
// skips 1 to 3 and runs 4 and 5 in two transactions, so an interruption during 5 leaves version 4,
// from which the next call goes on.
void MessageStoreSchema::upgrade(SqliteDatabase& db) {
    // A first look, taken outside the transactions: it decides the refusal and which scripts to
    // skip, while the second look inside each transaction has the last word.
    const int current = versionOf(db);
    // Stands before the first write, so a database that is too new is left as it was found.
    if (current > latestVersion())
        throw CoreFailure("the message store has schema version " + std::to_string(current) +
                          ", newer than this version of the application knows (" +
                          std::to_string(latestVersion()) + ")");
    for (const auto& migration : kMigrations) {
        if (migration.version <= current) continue;
        // The return inside leaves just the lambda: a migration that another connection has
        // already made is passed over, and the loop goes on with the next one.
        db.transaction([&] {
            // Read again under the write lock: another connection may have upgraded meanwhile.
            if (versionOf(db) >= migration.version) return;
            // The first migration of a new database creates the table here; the later ones find it
            // in place.
            db.exec("CREATE TABLE IF NOT EXISTS schema_version (version INTEGER NOT NULL)");
            // The scripts create, drop and alter without IF EXISTS guards, so a second run of the
            // same one would fail. The version checks above are what keeps it to a single run.
            db.exec(migration.sql);
            // The table has no key, so an insert alone would add a second row, and versionOf()
            // takes whichever row comes first. Emptying the table keeps it at one row.
            db.exec("DELETE FROM schema_version");
            auto stmt = db.prepare("INSERT INTO schema_version (version) VALUES (?1)");
            stmt.bind(1, static_cast<std::int64_t>(migration.version));
            stmt.run();
        });
    }
}

}  // namespace tarvex::corelib
