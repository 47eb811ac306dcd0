/*
 * Keeps direct and channel messages, their edits, previews and reactions in one SQLite database,
 * either in the clear or through an encrypting VFS. Both constructors end in prepareConnection,
 * which sets durability and brings the schema up to date; a clear file opened with a key is first
 * rewritten as a sealed one. Public calls take _mutex and use the single connection. Inserts may
 * be deferred into a shared commit, and syncDeferred must then return before such messages are
 * acknowledged. Edits and hides are confined to the conversation named by the caller.
 */
#include "message_store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstring>
#include <fstream>
#include <nlohmann/json.hpp>

#include "../core_failure.h"
#include "message_store_rows.h"
#include "message_store_schema.h"
#include "sealed_vfs.h"
#include "sqlite_statement.h"

namespace tarvex::corelib {

namespace {

using Json = nlohmann::json;
using message_store_rows::requirePeer;

// The five fixed fields are always written, while an optional one is left out when it has no
// value, so that linkPreviewFrom reads it back as absent. No preview at all becomes a null column.
std::optional<std::string> linkPreviewJson(const std::optional<wire::LinkPreviewRef>& preview) {
    if (!preview) return std::nullopt;
    Json j{{"url", preview->url},
           {"title", preview->title},
           {"description", preview->description},
           {"domain", preview->domain},
           {"siteName", preview->siteName}};
    auto put = [&j](const char* name, const auto& value) {
        if (value) j[name] = *value;
    };
    put("thumbnailBase64", preview->thumbnailBase64);
    put("imageWidth", preview->imageWidth);
    put("imageHeight", preview->imageHeight);
    put("cardStyle", preview->cardStyle);
    put("headline", preview->headline);
    put("videoUrl", preview->videoUrl);
    put("videoWidth", preview->videoWidth);
    put("videoHeight", preview->videoHeight);
    // Texts from the network need not be valid UTF-8; replacing bad bytes keeps the message.
    return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// A preview that cannot be read back is dropped rather than failing the whole conversation.
std::optional<wire::LinkPreviewRef> linkPreviewFrom(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    try {
        const auto j = Json::parse(*text);
        wire::LinkPreviewRef preview;
        // at() throws for a missing key and get() for a wrong type, so a text without one of these
        // five fields yields no preview.
        preview.url = j.at("url").get<std::string>();
        preview.title = j.at("title").get<std::string>();
        preview.description = j.at("description").get<std::string>();
        preview.domain = j.at("domain").get<std::string>();
        preview.siteName = j.at("siteName").get<std::string>();
        // The target's own value_type decides how the JSON is read. A missing key leaves the field
        // absent, but a key of the wrong type throws and drops the whole preview.
        auto take = [&j](const char* name, auto& target) {
            if (j.contains(name))
                target = j.at(name).get<typename std::decay_t<decltype(target)>::value_type>();
        };
        take("thumbnailBase64", preview.thumbnailBase64);
        take("imageWidth", preview.imageWidth);
        take("imageHeight", preview.imageHeight);
        take("cardStyle", preview.cardStyle);
        take("headline", preview.headline);
        take("videoUrl", preview.videoUrl);
        take("videoWidth", preview.videoWidth);
        take("videoHeight", preview.videoHeight);
        return preview;
    } catch (const Json::exception&) {
        return std::nullopt;
    }
}

// Replaces one message's text in `table`, recording the replaced version, inside the caller's
// transaction. `where` picks the message by its conversation and message id (parameters from ?2).
bool applyEdit(SqliteDatabase& db, const std::string& table, const std::string& where,
               const std::function<void(SqliteStatement&)>& bindConversation, const MessageEditInput& edit) {
    // Parameter ?1 is the message id and the conversation's values start at ?2, which
    // bindConversation fills in. Table and condition are joined into the SQL as text, so they must
    // be fixed strings from the callers, never user input.
    auto find = db.prepare("SELECT id, text, signature, public_key, timestamp, edited_at FROM " + table +
                           " WHERE message_id = ?1 AND " + where);
    find.bind(1, std::string_view(edit.messageId));
    bindConversation(find);
    if (!find.step()) return false;
    const auto rowId = find.integer(0);
    const auto oldText = find.text(1);
    const auto prevSignature = find.optionalText(2);
    const auto prevPublicKey = find.optionalText(3);
    // The replaced version dates from the last edit, or from the sending when there was none. For
    // a message sent at 100 and edited at 200 and 300, the two records hold 100 and then 200.
    const auto prevTimestamp = find.optionalInteger(5).value_or(find.integer(4));
    // Only a later edit applies, so a repeated or late one changes nothing: after an edit at 200,
    // another one at 200 or 150 returns false and leaves no record.
    if (const auto lastEdit = find.optionalInteger(5); lastEdit && edit.editedAt <= *lastEdit) return false;

    auto record = db.prepare(
        "INSERT INTO message_edits (message_id, old_text, new_text, edited_at, signature, public_key,"
        " prev_signature, prev_public_key, prev_timestamp) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9)");
    record.bind(1, std::string_view(edit.messageId))
        .bind(2, std::string_view(oldText))
        .bind(3, std::string_view(edit.newText))
        .bind(4, edit.editedAt)
        .bind(5, edit.signature)
        .bind(6, edit.publicKey)
        .bind(7, prevSignature)
        .bind(8, prevPublicKey)
        .bind(9, prevTimestamp);
    record.run();

    // The signature and key are replaced along with the text they belong to; the old pair has just
    // been kept in message_edits.
    auto update = db.prepare("UPDATE " + table +
                             " SET text = ?1, edited_at = ?2, signature = ?3, public_key = ?4 WHERE id = ?5");
    update.bind(1, std::string_view(edit.newText))
        .bind(2, edit.editedAt)
        .bind(3, edit.signature)
        .bind(4, edit.publicKey)
        .bind(5, rowId);
    update.run();
    return true;
}

// The clear header is 16 bytes, 15 characters and a zero. A missing file, or one shorter than
// that, fails the read and counts as not clear, so the keyed constructor goes on to open it as a
// sealed store.
bool isClearDatabase(const std::filesystem::path& file) {
    static constexpr char kHeader[16] = "SQLite format 3";  // with its terminating zero
    std::ifstream in(file, std::ios::binary);
    char head[16] = {};
    return in.read(head, sizeof head) && std::memcmp(head, kHeader, sizeof head) == 0;
}

void removeWithCompanions(const std::filesystem::path& file) {
    std::error_code ec;
    for (const char* suffix : {"", "-wal", "-shm", "-journal"})
        std::filesystem::remove(file.string() + suffix, ec);
}

// A rename is durable only once its directory is synced. A bare file name has an empty parent
// path, which stands for the current directory.
void syncStoreFolder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Every row of `table` from one connection into the same table of the other, column by column.
void copyRows(SqliteDatabase& from, SqliteDatabase& to, const char* table) {
    // Columns are matched by position, not by name, so both tables must have the same columns in
    // the same order. That is why sealInPlace brings both stores to the current schema first.
    auto select = from.prepare(std::string("SELECT * FROM ") + table);
    const int columns = sqlite3_column_count(select.raw());
    std::string sql = std::string("INSERT INTO ") + table + " VALUES (";
    // Three columns give "?, ?, ?".
    for (int i = 0; i < columns; ++i) sql += i ? ", ?" : "?";
    auto insert = to.prepare(sql + ")");
    while (select.step()) {
        // sqlite3_bind_value carries the type over with the value, so nulls, blobs and integers
        // arrive as they were. Each parameter is bound again for each row, so nothing is left over
        // from the one before.
        for (int i = 0; i < columns; ++i)
            sqlite3_bind_value(insert.raw(), i + 1, sqlite3_column_value(select.raw(), i));
        insert.run();
    }
}

// Made absolute first, so a later change of working directory does not matter: with /a as the
// current one, "b/../m.db" gives /a.
std::filesystem::path folderOf(const std::filesystem::path& file) {
    return std::filesystem::absolute(file).lexically_normal().parent_path();
}

}  // namespace

MessageStore::MessageStore(const std::filesystem::path& file)
    : _file(file),
      _folder(folderOf(file)),
      _db(std::make_unique<SqliteDatabase>(file, "message store")),
      _log(file, "message store") {
    {
        // Fails here, with a readable text, for a file that is not a database.
        auto mode = _db->prepare("PRAGMA journal_mode=WAL");
        if (!mode.step() || mode.text(0) != "wal")
            throw CoreFailure("message store: cannot switch " + file.string() + " to write-ahead logging");
    }
    prepareConnection();
}

// A clear file has to be converted before the key is set and the file opened through the VFS,
// which expects sealed pages. _db stays empty until openSealed, so the conversion has the file to
// itself.
MessageStore::MessageStore(const std::filesystem::path& file, const SecretBytes& key)
    : _file(file), _folder(folderOf(file)), _log(file, "message store") {
    SealedVfs::ensureRegistered();
    if (isClearDatabase(file)) sealInPlace(file, key);
    SealedVfs::setKey(file, key);
    openSealed();
}

void MessageStore::openSealed() {
    _db = std::make_unique<SqliteDatabase>(_file, "message store", SealedVfs::kName);
    // Nothing may reach the disk outside the sealed pages: temporary tables and statement
    // journals stay in memory, and a new file goes straight to write-ahead logging (its first
    // transaction with an in-memory journal, as it has nothing to roll back to).
    _db->exec("PRAGMA temp_store=MEMORY");
    // Every page read from the file is decrypted and checked: keep 8 MiB of them in the clear in
    // memory, so paging through a conversation and searching it do not decrypt the same pages again.
    _db->exec("PRAGMA cache_size=-8192");
    std::string mode;
    {
        auto query = _db->prepare("PRAGMA journal_mode");  // fails here for a wrong key
        if (query.step()) mode = query.text(0);
    }
    // A sealed store made earlier already reports "wal" and skips this. For a new file the page
    // size has to come first, as SQLite cannot change it once the database is in write-ahead mode.
    if (mode != "wal") {
        _db->exec("PRAGMA page_size=4096");
        _db->exec("PRAGMA journal_mode=MEMORY");
        auto wal = _db->prepare("PRAGMA journal_mode=WAL");
        if (!wal.step() || wal.text(0) != "wal")
            throw CoreFailure("message store: cannot switch " + _file.string() + " to write-ahead logging");
    }
    {
        // The VFS works on pages of kPageSize, so a file made with another size is refused before
        // anything is written to it.
        auto size = _db->prepare("PRAGMA page_size");
        if (!size.step() || size.integer(0) != SealedVfs::kPageSize)
            throw CoreFailure("message store: " + _file.string() + " has an unexpected page size");
    }
    prepareConnection();
}

void MessageStore::prepareConnection() {
    _db->exec("PRAGMA foreign_keys=ON");
    // A crash or power cut loses at most the write in progress, never an acknowledged one.
    _db->exec("PRAGMA synchronous=FULL");
    // Deferred writes (messages from peers) share a commit until the next sync, or until anything
    // else writes; each commit of theirs is counted for the log's sync. A commit that failed lost
    // them: the next sync says so, so nothing is acknowledged that is not held.
    _db->setGroupCommit({"PRAGMA synchronous=NORMAL", "PRAGMA synchronous=FULL", [this](bool committed) {
                             if (committed)
                                 _log.written();
                             else
                                 _groupLost = true;
                         }});
    MessageStoreSchema::upgrade(*_db);
    relocateFilePaths();
}

// Copies the clear database into a sealed one beside it, then renames that over the original.
// Until the rename the clear file stays complete under its own name, so after an interruption the
// next opening finds it clear and starts over.
void MessageStore::sealInPlace(const std::filesystem::path& file, const SecretBytes& key) {
    const std::filesystem::path sealing = file.string() + ".sealing";
    removeWithCompanions(sealing);  // left by a sealing that was interrupted
    SealedVfs::setKey(sealing, key);
    {
        // This is the constructor without a key, so it does not come back here. The sealed store
        // below does not either, since its file was just removed and so has no clear header.
        MessageStore clear(file);  // brings it to the current schema
        clear._db->exec("PRAGMA wal_checkpoint(TRUNCATE)");
        MessageStore sealed(sealing, key);
        sealed._db->transaction([&] {
            for (const char* table : MessageStoreSchema::dataTables())
                copyRows(*clear._db, *sealed._db, table);
            // The inserts above set each counter to the highest id copied, which can be lower than
            // the original if the last rows were deleted. With ids up to 12 used and 10 the
            // highest left, the copied counter keeps 12, so 11 and 12 are not given out again.
            sealed._db->exec("DELETE FROM sqlite_sequence");
            copyRows(*clear._db, *sealed._db, "sqlite_sequence");
        });
        sealed._db->exec("PRAGMA wal_checkpoint(TRUNCATE)");
    }
    // Both closed, each log folded into its file: the sealed file replaces the clear one.
    std::error_code ec;
    // A clear log left here would be taken for the log of the sealed file that is about to get
    // this name. Its content is already in the main file after the checkpoint.
    for (const char* suffix : {"-wal", "-shm"}) std::filesystem::remove(file.string() + suffix, ec);
    // This call sets ec afresh, so the check below speaks of the rename alone and not of the
    // removals.
    std::filesystem::rename(sealing, file, ec);
    SealedVfs::forgetKey(sealing);
    if (ec) throw CoreFailure("message store: cannot replace " + file.string() + ": " + ec.message());
    syncStoreFolder(file.parent_path());
}

void MessageStore::writeTransaction(Sync sync, const std::function<void()>& body) {
    if (sync == Sync::now)
        _db->transaction(body);
    else
        _db->grouped(body);
}

// The order carries the promise: commitGroup ends the shared transaction and its callback counts
// the commit in _log, and only then does _log.sync cover it. Syncing first would miss the commit.
void MessageStore::syncDeferred() {
    {
        std::lock_guard lock(_mutex);
        _db->commitGroup();
        // The flag is cleared as it is read, so a loss is reported by one call and later groups
        // start afresh.
        if (_groupLost.exchange(false))
            throw CoreFailure("message store: writes waiting for their commit were lost");
    }
    // Readers and writers of the store do not wait for the disk meanwhile (`LogSync`).
    _log.sync();
}

MessageStore::~MessageStore() {
    // An exception leaving a destructor would end the program. The commit is made here, in the
    // body, because its callback uses _log and _groupLost, which are still alive at this point.
    try {
        std::lock_guard lock(_mutex);
        if (_db) _db->commitGroup();
    } catch (const CoreFailure&) {
        // Not acknowledged to anyone: the senders offer those messages again.
    }
}

// Returns one id for each message, in the order given, with 0 for a message the table already
// holds. Of three messages whose second is a duplicate, the answer looks like 41, 0, 42. With a
// deferred sync the ids come back before the rows are durable.
std::vector<std::int64_t> MessageStore::insertDirectMessages(std::span<const wire::StoredMessage> messages,
                                                             Sync sync) {
    std::lock_guard lock(_mutex);
    std::vector<std::int64_t> ids;
    ids.reserve(messages.size());
    writeTransaction(sync, [&] {
        auto stmt = _db->prepare(
            "INSERT INTO dm_messages (peer_id, text, is_own, timestamp, signature, public_key, message_id,"
            " edited_at, hidden_at, reply_to_mid, file_id, link_preview)"
            " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12) ON CONFLICT DO NOTHING");
        for (const auto& m : messages) {
            requirePeer(m.peerId);
            stmt.bind(1, std::string_view(m.peerId))
                .bind(2, std::string_view(m.text))
                .bind(3, std::int64_t{m.isOwn})
                .bind(4, m.timestamp)
                .bind(5, m.signature)
                .bind(6, m.publicKey)
                .bind(7, m.messageId)
                .bind(8, m.editedAt)
                .bind(9, m.hiddenAt)
                .bind(10, m.replyToMid)
                .bind(11, m.fileId)
                .bind(12, linkPreviewJson(m.linkPreview));
            stmt.run();
            // After a skipped insert lastInsertRowId still gives the id of an earlier row, so
            // changes() has to be asked first.
            ids.push_back(_db->changes() > 0 ? _db->lastInsertRowId() : 0);
        }
    });
    return ids;
}

std::vector<std::int64_t> MessageStore::insertChannelMessages(
    std::span<const wire::StoredChannelMessage> messages, Sync sync) {
    std::lock_guard lock(_mutex);
    std::vector<std::int64_t> ids;
    ids.reserve(messages.size());
    writeTransaction(sync, [&] {
        auto stmt = _db->prepare(
            "INSERT INTO channel_messages (server_id, channel_id, sender_id, text, is_own, timestamp, "
            "signature,"
            " public_key, message_id, edited_at, hidden_at, reply_to_mid, file_id, link_preview)"
            " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14) ON CONFLICT DO NOTHING");
        for (const auto& m : messages) {
            // The throw leaves the whole call: the caller gets no ids, not even for messages
            // earlier in the batch.
            if (m.serverId.empty() || m.channelId.empty())
                throw CoreFailure("a channel message needs a server id and a channel id");
            stmt.bind(1, std::string_view(m.serverId))
                .bind(2, std::string_view(m.channelId))
                .bind(3, std::string_view(m.senderId))
                .bind(4, std::string_view(m.text))
                .bind(5, std::int64_t{m.isOwn})
                .bind(6, m.timestamp)
                .bind(7, m.signature)
                .bind(8, m.publicKey)
                .bind(9, m.messageId)
                .bind(10, m.editedAt)
                .bind(11, m.hiddenAt)
                .bind(12, m.replyToMid)
                .bind(13, m.fileId)
                .bind(14, linkPreviewJson(m.linkPreview));
            stmt.run();
            ids.push_back(_db->changes() > 0 ? _db->lastInsertRowId() : 0);
        }
    });
    return ids;
}

// True only when the text was replaced. An id that belongs to another peer's conversation is not
// found, and an edit no newer than the last one is refused; both give false.
bool MessageStore::editDirectMessage(std::string_view peerId, const MessageEditInput& edit) {
    std::lock_guard lock(_mutex);
    bool applied = false;
    // Reading the old version, recording it and replacing it share one transaction, so no edit is
    // stored without its record.
    _db->transaction([&] {
        applied = applyEdit(
            *_db, "dm_messages", "peer_id = ?2", [&](SqliteStatement& s) { s.bind(2, peerId); }, edit);
    });
    return applied;
}

bool MessageStore::editChannelMessage(std::string_view serverId, std::string_view channelId,
                                      const MessageEditInput& edit) {
    std::lock_guard lock(_mutex);
    bool applied = false;
    _db->transaction([&] {
        applied = applyEdit(
            *_db, "channel_messages", "server_id = ?2 AND channel_id = ?3",
            [&](SqliteStatement& s) { s.bind(2, serverId).bind(3, channelId); }, edit);
    });
    return applied;
}

// The row and its text stay; only the mark is set. The first time wins: hidden at 500 and again at
// 900, the message keeps 500 and the second call returns false.
bool MessageStore::hideDirectMessage(std::string_view peerId, std::string_view messageId,
                                     std::int64_t hiddenAt) {
    std::lock_guard lock(_mutex);
    auto stmt = _db->prepare(
        "UPDATE dm_messages SET hidden_at = ?3 WHERE peer_id = ?1 AND message_id = ?2 AND hidden_at IS NULL");
    stmt.bind(1, peerId).bind(2, messageId).bind(3, hiddenAt);
    stmt.run();
    return _db->changes() > 0;
}

bool MessageStore::hideChannelMessage(std::string_view serverId, std::string_view channelId,
                                      std::string_view messageId, std::int64_t hiddenAt) {
    std::lock_guard lock(_mutex);
    auto stmt = _db->prepare(
        "UPDATE channel_messages SET hidden_at = ?4"
        " WHERE server_id = ?1 AND channel_id = ?2 AND message_id = ?3 AND hidden_at IS NULL");
    stmt.bind(1, serverId).bind(2, channelId).bind(3, messageId).bind(4, hiddenAt);
    stmt.run();
    return _db->changes() > 0;
}

// An absent preview is stored as null and so removes the one that was there. A hidden message is
// left alone and gives false; writing the same preview again still gives true, as SQLite counts
// matched rows.
bool MessageStore::setDirectLinkPreview(std::string_view peerId, std::string_view messageId,
                                        const std::optional<wire::LinkPreviewRef>& preview) {
    std::lock_guard lock(_mutex);
    auto stmt = _db->prepare(
        "UPDATE dm_messages SET link_preview = ?3 WHERE peer_id = ?1 AND message_id = ?2 AND hidden_at IS "
        "NULL");
    stmt.bind(1, peerId).bind(2, messageId).bind(3, linkPreviewToJson(preview));
    stmt.run();
    return _db->changes() > 0;
}

bool MessageStore::setChannelLinkPreview(std::string_view serverId, std::string_view channelId,
                                         std::string_view messageId,
                                         const std::optional<wire::LinkPreviewRef>& preview) {
    std::lock_guard lock(_mutex);
    auto stmt = _db->prepare(
        "UPDATE channel_messages SET link_preview = ?4"
        " WHERE server_id = ?1 AND channel_id = ?2 AND message_id = ?3 AND hidden_at IS NULL");
    stmt.bind(1, serverId).bind(2, channelId).bind(3, messageId).bind(4, linkPreviewToJson(preview));
    stmt.run();
    return _db->changes() > 0;
}

void MessageStore::addReaction(const wire::StoredReaction& reaction) {
    if (reaction.messageId.empty() || reaction.emoji.empty() || reaction.peerId.empty())
        throw CoreFailure("a reaction needs a message id, an emoji and a peer id");
    std::lock_guard lock(_mutex);
    // A reaction that conflicts with a stored one is dropped quietly, and the stored created_at
    // stays.
    auto stmt = _db->prepare(
        "INSERT INTO reactions (message_id, emoji, peer_id, created_at) VALUES (?1, ?2, ?3, ?4)"
        " ON CONFLICT DO NOTHING");
    stmt.bind(1, std::string_view(reaction.messageId))
        .bind(2, std::string_view(reaction.emoji))
        .bind(3, std::string_view(reaction.peerId))
        .bind(4, reaction.createdAt);
    stmt.run();
}

void MessageStore::removeReaction(std::string_view messageId, std::string_view emoji,
                                  std::string_view peerId) {
    std::lock_guard lock(_mutex);
    // Deleting a reaction that is not there matches no row and is no error, so a repeated removal
    // does no harm.
    auto stmt = _db->prepare("DELETE FROM reactions WHERE message_id = ?1 AND emoji = ?2 AND peer_id = ?3");
    stmt.bind(1, messageId).bind(2, emoji).bind(3, peerId);
    stmt.run();
}

// This and linkPreviewFromJson give code outside this file the same conversion the inserts use, so
// that previews set later and those stored with a message have one format.
std::optional<std::string> linkPreviewToJson(const std::optional<wire::LinkPreviewRef>& preview) {
    return linkPreviewJson(preview);
}

std::optional<wire::LinkPreviewRef> linkPreviewFromJson(const std::optional<std::string>& text) {
    return linkPreviewFrom(text);
}

}  // namespace tarvex::corelib
