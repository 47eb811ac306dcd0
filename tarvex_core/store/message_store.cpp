#include "message_store.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <limits>
#include <nlohmann/json.hpp>
#include <set>

#include "../core_failure.h"
#include "fts_query.h"
#include "message_store_schema.h"
#include "sealed_vfs.h"
#include "sqlite_statement.h"

namespace tarvex::corelib {

namespace {

using Json = nlohmann::json;

const std::string kDmColumns =
    "m.id, m.peer_id, m.text, m.is_own, m.timestamp, m.signature, m.public_key, m.message_id, m.edited_at,"
    " m.hidden_at, m.reply_to_mid, m.file_id, m.link_preview";
const std::string kChannelColumns =
    "m.id, m.server_id, m.channel_id, m.sender_id, m.text, m.is_own, m.timestamp, m.signature, m.public_key,"
    " m.message_id, m.edited_at, m.hidden_at, m.reply_to_mid, m.file_id, m.link_preview";
const std::string kProfileColumns =
    "peer_id, display_name, status, about, updated_at, twitch_username, showcase_board, avatar_frame,"
    " avatar_anim, banner_anim";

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
        preview.url = j.at("url").get<std::string>();
        preview.title = j.at("title").get<std::string>();
        preview.description = j.at("description").get<std::string>();
        preview.domain = j.at("domain").get<std::string>();
        preview.siteName = j.at("siteName").get<std::string>();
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

wire::StoredMessage dmFrom(const SqliteStatement& s) {
    wire::StoredMessage m;
    m.id = s.integer(0);
    m.peerId = s.text(1);
    m.text = s.text(2);
    m.isOwn = s.integer(3) != 0;
    m.timestamp = s.integer(4);
    m.signature = s.optionalText(5);
    m.publicKey = s.optionalText(6);
    m.messageId = s.optionalText(7);
    m.editedAt = s.optionalInteger(8);
    m.hiddenAt = s.optionalInteger(9);
    m.replyToMid = s.optionalText(10);
    m.fileId = s.optionalText(11);
    m.linkPreview = linkPreviewFrom(s.optionalText(12));
    return m;
}

wire::StoredChannelMessage channelFrom(const SqliteStatement& s) {
    wire::StoredChannelMessage m;
    m.id = s.integer(0);
    m.serverId = s.text(1);
    m.channelId = s.text(2);
    m.senderId = s.text(3);
    m.text = s.text(4);
    m.isOwn = s.integer(5) != 0;
    m.timestamp = s.integer(6);
    m.signature = s.optionalText(7);
    m.publicKey = s.optionalText(8);
    m.messageId = s.optionalText(9);
    m.editedAt = s.optionalInteger(10);
    m.hiddenAt = s.optionalInteger(11);
    m.replyToMid = s.optionalText(12);
    m.fileId = s.optionalText(13);
    m.linkPreview = linkPreviewFrom(s.optionalText(14));
    return m;
}

wire::UserProfile profileFrom(const SqliteStatement& s) {
    wire::UserProfile p;
    p.peerId = s.text(0);
    p.displayName = s.text(1);
    p.status = s.text(2);
    p.about = s.text(3);
    p.updatedAt = s.integer(4);
    p.twitchUsername = s.text(5);
    p.showcaseBoard = s.text(6);
    p.avatarFrame = s.text(7);
    p.avatarAnim = s.text(8);
    p.bannerAnim = s.text(9);
    return p;
}

template <typename Record, typename From>
std::vector<Record> collect(SqliteStatement& stmt, From from, std::uint32_t expected = 0) {
    std::vector<Record> rows;
    rows.reserve(std::min<std::uint32_t>(expected, 1000));
    while (stmt.step()) rows.push_back(from(stmt));
    return rows;
}

// A page read newest first, as the index walks it, handed back in reading order.
template <typename Record>
std::vector<Record> oldestFirst(std::vector<Record> rows) {
    std::reverse(rows.begin(), rows.end());
    return rows;
}

std::uint32_t countOf(SqliteStatement& stmt) {
    if (!stmt.step()) return 0;
    const auto n = stmt.integer(0);
    return n <= 0 ? 0u : static_cast<std::uint32_t>(std::min<std::int64_t>(n, UINT32_MAX));
}

// The ids in first-seen order, each once: a repeated id must not repeat its rows.
std::vector<std::string> distinct(std::span<const std::string> ids) {
    std::vector<std::string> out;
    std::set<std::string_view> seen;
    for (const auto& id : ids)
        if (seen.insert(id).second) out.push_back(id);
    return out;
}

std::optional<std::vector<std::uint8_t>> bytesOf(const wire::Optional<wire::Bytes>& bytes) {
    if (!bytes) return std::nullopt;
    return bytes->items();
}

void requirePeer(std::string_view peerId) {
    if (peerId.empty()) throw CoreFailure("the peer id must not be empty");
}

// Replaces one message's text in `table`, recording the replaced version, inside the caller's
// transaction. `where` picks the message by its conversation and message id (parameters from ?2).
bool applyEdit(SqliteDatabase& db, const std::string& table, const std::string& where,
               const std::function<void(SqliteStatement&)>& bindConversation, const MessageEditInput& edit) {
    auto find = db.prepare("SELECT id, text, signature, public_key, timestamp, edited_at FROM " + table +
                           " WHERE message_id = ?1 AND " + where);
    find.bind(1, std::string_view(edit.messageId));
    bindConversation(find);
    if (!find.step()) return false;
    const auto rowId = find.integer(0);
    const auto oldText = find.text(1);
    const auto prevSignature = find.optionalText(2);
    const auto prevPublicKey = find.optionalText(3);
    const auto prevTimestamp = find.optionalInteger(5).value_or(find.integer(4));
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

void syncStoreFolder(const std::filesystem::path& folder) {
    const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

// Every row of `table` from one connection into the same table of the other, column by column.
void copyRows(SqliteDatabase& from, SqliteDatabase& to, const char* table) {
    auto select = from.prepare(std::string("SELECT * FROM ") + table);
    const int columns = sqlite3_column_count(select.raw());
    std::string sql = std::string("INSERT INTO ") + table + " VALUES (";
    for (int i = 0; i < columns; ++i) sql += i ? ", ?" : "?";
    auto insert = to.prepare(sql + ")");
    while (select.step()) {
        for (int i = 0; i < columns; ++i)
            sqlite3_bind_value(insert.raw(), i + 1, sqlite3_column_value(select.raw(), i));
        insert.run();
    }
}

std::filesystem::path folderOf(const std::filesystem::path& file) {
    return std::filesystem::absolute(file).lexically_normal().parent_path();
}

// An absolute path of a record written in another data folder (a backup restored here) that
// named a download there: the same file under this folder's "downloads", relative, when it is
// here and the old path is gone. Anything else stays as it was.
std::optional<std::string> downloadIn(const std::filesystem::path& folder, const std::string& path) {
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) return std::nullopt;
    const std::filesystem::path old = std::filesystem::path(path).lexically_normal();
    std::vector<std::filesystem::path> parts(old.begin(), old.end());
    for (std::size_t i = parts.size(); i-- > 0;) {
        if (parts[i] != "downloads") continue;
        std::filesystem::path rest;
        for (std::size_t k = i + 1; k < parts.size(); ++k) {
            if (parts[k] == ".." || parts[k].empty()) return std::nullopt;
            rest /= parts[k];
        }
        if (rest.empty()) return std::nullopt;
        const auto relative = std::filesystem::path("downloads") / rest;
        if (!std::filesystem::is_regular_file(folder / relative, ec)) continue;
        return relative.generic_string();
    }
    return std::nullopt;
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
    if (mode != "wal") {
        _db->exec("PRAGMA page_size=4096");
        _db->exec("PRAGMA journal_mode=MEMORY");
        auto wal = _db->prepare("PRAGMA journal_mode=WAL");
        if (!wal.step() || wal.text(0) != "wal")
            throw CoreFailure("message store: cannot switch " + _file.string() + " to write-ahead logging");
    }
    {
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
    MessageStoreSchema::upgrade(*_db);
    relocateFilePaths();
}

void MessageStore::sealInPlace(const std::filesystem::path& file, const SecretBytes& key) {
    const std::filesystem::path sealing = file.string() + ".sealing";
    removeWithCompanions(sealing);  // left by a sealing that was interrupted
    SealedVfs::setKey(sealing, key);
    {
        MessageStore clear(file);  // brings it to the current schema
        clear._db->exec("PRAGMA wal_checkpoint(TRUNCATE)");
        MessageStore sealed(sealing, key);
        sealed._db->transaction([&] {
            for (const char* table : MessageStoreSchema::dataTables())
                copyRows(*clear._db, *sealed._db, table);
            sealed._db->exec("DELETE FROM sqlite_sequence");
            copyRows(*clear._db, *sealed._db, "sqlite_sequence");
        });
        sealed._db->exec("PRAGMA wal_checkpoint(TRUNCATE)");
    }
    // Both closed, each log folded into its file: the sealed file replaces the clear one.
    std::error_code ec;
    for (const char* suffix : {"-wal", "-shm"}) std::filesystem::remove(file.string() + suffix, ec);
    std::filesystem::rename(sealing, file, ec);
    SealedVfs::forgetKey(sealing);
    if (ec) throw CoreFailure("message store: cannot replace " + file.string() + ": " + ec.message());
    syncStoreFolder(file.parent_path());
}

void MessageStore::writeTransaction(Sync sync, const std::function<void()>& body) {
    if (sync == Sync::now) {
        _db->transaction(body);
        return;
    }
    _db->exec("PRAGMA synchronous=NORMAL");
    try {
        _db->transaction(body);
    } catch (...) {
        _db->exec("PRAGMA synchronous=FULL");
        throw;
    }
    _log.written();
    _db->exec("PRAGMA synchronous=FULL");
}

void MessageStore::syncDeferred() {
    // Readers and writers of the store do not wait for the disk meanwhile (`LogSync`).
    _log.sync();
}

MessageStore::~MessageStore() = default;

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

bool MessageStore::editDirectMessage(std::string_view peerId, const MessageEditInput& edit) {
    std::lock_guard lock(_mutex);
    bool applied = false;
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
    auto stmt = _db->prepare("DELETE FROM reactions WHERE message_id = ?1 AND emoji = ?2 AND peer_id = ?3");
    stmt.bind(1, messageId).bind(2, emoji).bind(3, peerId);
    stmt.run();
}

void MessageStore::saveProfile(const wire::UserProfile& p) {
    requirePeer(p.peerId);
    std::lock_guard lock(_mutex);
    auto stmt = _db->prepare(
        "INSERT INTO profiles (peer_id, display_name, status, about, updated_at, avatar, banner, "
        "twitch_username,"
        " showcase_board, avatar_frame, avatar_anim, banner_anim)"
        " VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12)"
        " ON CONFLICT (peer_id) DO UPDATE SET display_name = excluded.display_name, status = excluded.status,"
        " about = excluded.about, updated_at = excluded.updated_at, avatar = excluded.avatar,"
        " banner = excluded.banner, twitch_username = excluded.twitch_username,"
        " showcase_board = excluded.showcase_board, avatar_frame = excluded.avatar_frame,"
        " avatar_anim = excluded.avatar_anim, banner_anim = excluded.banner_anim");
    stmt.bind(1, std::string_view(p.peerId))
        .bind(2, std::string_view(p.displayName))
        .bind(3, std::string_view(p.status))
        .bind(4, std::string_view(p.about))
        .bind(5, p.updatedAt)
        .bindBlob(6, bytesOf(p.avatarBytes))
        .bindBlob(7, bytesOf(p.bannerBytes))
        .bind(8, std::string_view(p.twitchUsername))
        .bind(9, std::string_view(p.showcaseBoard))
        .bind(10, std::string_view(p.avatarFrame))
        .bind(11, std::string_view(p.avatarAnim))
        .bind(12, std::string_view(p.bannerAnim));
    stmt.run();
}

void MessageStore::saveFriend(const wire::FriendFfi& f) {
    requirePeer(f.peerId);
    std::lock_guard lock(_mutex);
    auto stmt = _db->prepare(
        "INSERT INTO friends (peer_id, status, direction, created_at, updated_at) VALUES (?1, ?2, ?3, ?4, ?5)"
        " ON CONFLICT (peer_id) DO UPDATE SET status = excluded.status, direction = excluded.direction,"
        " updated_at = excluded.updated_at");
    stmt.bind(1, std::string_view(f.peerId))
        .bind(2, std::string_view(f.status))
        .bind(3, std::string_view(f.direction))
        .bind(4, f.createdAt)
        .bind(5, f.updatedAt);
    stmt.run();
}

void MessageStore::removeFriend(std::string_view peerId) {
    std::lock_guard lock(_mutex);
    auto stmt = _db->prepare("DELETE FROM friends WHERE peer_id = ?1");
    stmt.bind(1, peerId);
    stmt.run();
}

void MessageStore::blockPeer(std::string_view peerId, std::int64_t blockedAt) {
    requirePeer(peerId);
    std::lock_guard lock(_mutex);
    // Blocking again keeps the original time, so the list keeps its order.
    auto stmt = _db->prepare(
        "INSERT INTO blocked_peers (peer_id, blocked_at) VALUES (?1, ?2) ON CONFLICT DO NOTHING");
    stmt.bind(1, peerId).bind(2, blockedAt);
    stmt.run();
}

void MessageStore::unblockPeer(std::string_view peerId) {
    requirePeer(peerId);
    std::lock_guard lock(_mutex);
    auto stmt = _db->prepare("DELETE FROM blocked_peers WHERE peer_id = ?1");
    stmt.bind(1, peerId);
    stmt.run();
}

namespace {

// The conversation order (tarvex/message_order.h) in SQL: time, then message id in the BINARY
// collation with NULL first, then row id. The `*_in_order` indexes hold the rows in it.
const std::string kOldestFirst = " ORDER BY m.timestamp, m.message_id, m.id";
const std::string kNewestFirst = " ORDER BY m.timestamp DESC, m.message_id DESC, m.id DESC";

constexpr std::int64_t kAfterEveryRow = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kBeforeEveryRow = 0;

// A place in the order that pages and counts start from (the place itself excluded).
struct Point {
    std::int64_t ts = 0;
    std::optional<std::string> messageId;  // none: before every message id of that millisecond
    std::int64_t row = kBeforeEveryRow;
};

// The rows placed after (or before) the point held in the parameters ?n (time), ?n+1 (message id,
// NULL for none) and ?n+2 (row). Spelt out rather than as a row-value comparison, which is NULL
// for a row without a message id; the bound on the time comes first, so the index is entered at
// the point's millisecond and walked in order from there.
std::string placed(bool after, int n) {
    const auto t = "?" + std::to_string(n), i = "?" + std::to_string(n + 1), r = "?" + std::to_string(n + 2);
    if (after)
        return " AND m.timestamp >= " + t + " AND (m.timestamp > " + t + " OR (" + i +
               " IS NULL AND (m.message_id IS NOT NULL OR m.id > " + r + ")) OR m.message_id > " + i +
               " OR (m.message_id = " + i + " AND m.id > " + r + "))";
    return " AND m.timestamp <= " + t + " AND (m.timestamp < " + t + " OR (m.message_id IS NULL AND (" + i +
           " IS NOT NULL OR m.id < " + r + ")) OR m.message_id < " + i + " OR (m.message_id = " + i +
           " AND m.id < " + r + "))";
}

void bindPoint(SqliteStatement& stmt, int n, const Point& p) {
    stmt.bind(n, p.ts).bind(n + 1, p.messageId).bind(n + 2, p.row);
}

// The rows of one conversation: `where` picks them from `table` (as "m") with the parameters
// that `bind` fills, all numbered below `next`.
struct Scope {
    std::string table;
    std::string where;
    int next;
    std::function<void(SqliteStatement&)> bind;
};

Scope dmScope(std::string_view peerId) {
    return {"dm_messages", "m.peer_id = ?1", 2, [peerId](SqliteStatement& s) { s.bind(1, peerId); }};
}

Scope channelScope(std::string_view serverId, std::string_view channelId) {
    return {"channel_messages", "m.server_id = ?1 AND m.channel_id = ?2", 3,
            [serverId, channelId](SqliteStatement& s) { s.bind(1, serverId).bind(2, channelId); }};
}

// The place of the conversation's message with this id, deleted or not; none when it holds none.
std::optional<Point> placeOfId(SqliteDatabase& db, const Scope& scope, std::string_view messageId) {
    auto find = db.prepare("SELECT m.timestamp, m.id FROM " + scope.table + " m WHERE " + scope.where +
                           " AND m.message_id = ?" + std::to_string(scope.next));
    scope.bind(find);
    find.bind(scope.next, messageId);
    if (!find.step()) return std::nullopt;
    return Point{find.integer(0), std::string(messageId), find.integer(1)};
}

// Up to `limit` shown rows beside the point, oldest first.
template <typename Record, typename From>
std::vector<Record> pageBeside(SqliteDatabase& db, const Scope& scope, const std::string& columns,
                               const Point& point, std::uint32_t limit, bool newer, From from) {
    const int n = scope.next;
    auto stmt = db.prepare("SELECT " + columns + " FROM " + scope.table + " m WHERE " + scope.where +
                           " AND m.hidden_at IS NULL" + placed(newer, n) +
                           (newer ? kOldestFirst : kNewestFirst) + " LIMIT ?" + std::to_string(n + 3));
    scope.bind(stmt);
    bindPoint(stmt, n, point);
    stmt.bind(n + 3, std::int64_t{limit});
    auto rows = collect<Record>(stmt, from, limit);
    return newer ? rows : oldestFirst(std::move(rows));
}

// The point a message id and time name: the stored message's place, else (not stored) that time
// and id, with the row before or after every row there.
Point besidePoint(SqliteDatabase& db, const Scope& scope, const std::optional<std::string>& messageId,
                  std::int64_t timestamp, bool newer) {
    if (messageId)
        if (auto stored = placeOfId(db, scope, *messageId)) return *stored;
    return Point{timestamp, messageId, newer ? kAfterEveryRow : kBeforeEveryRow};
}

// The point after the sync's (time, message id): rows after both, the row itself never.
Point syncPoint(std::int64_t afterTs, std::string_view afterId) {
    return Point{afterTs, std::string(afterId), kAfterEveryRow};
}

// The time of the conversation's newest message with an id that is not dated after `notAfterMs`.
std::optional<std::int64_t> newestHeldTime(SqliteDatabase& db, const Scope& scope, std::int64_t notAfterMs) {
    auto stmt = db.prepare("SELECT m.timestamp FROM " + scope.table + " m WHERE " + scope.where +
                           " AND m.message_id IS NOT NULL AND m.timestamp <= ?" + std::to_string(scope.next) +
                           " ORDER BY m.timestamp DESC LIMIT 1");
    scope.bind(stmt);
    stmt.bind(scope.next, notAfterMs);
    if (!stmt.step()) return std::nullopt;
    return stmt.integer(0);
}

// The start of that millisecond: "" comes before every message id (ids are never empty).
MessageStore::ResumePoint resumeFrom(const std::optional<std::int64_t>& newest) {
    return MessageStore::ResumePoint{newest.value_or(0), ""};
}

// Where a count of unread messages starts: the seen message's place, or, when the conversation
// does not hold it, before every row.
Point seenPoint(SqliteDatabase& db, const Scope& scope, std::optional<std::string_view> lastSeenMessageId) {
    if (lastSeenMessageId)
        if (auto stored = placeOfId(db, scope, *lastSeenMessageId)) return *stored;
    return Point{std::numeric_limits<std::int64_t>::min(), std::nullopt, kBeforeEveryRow};
}

}  // namespace

std::vector<wire::StoredMessage> MessageStore::loadMessages(std::string_view peerId, std::uint32_t limit) {
    std::lock_guard lock(_mutex);
    static const std::string kSql = "SELECT " + kDmColumns +
                                    " FROM dm_messages m WHERE m.peer_id = ?1 AND m.hidden_at IS NULL" +
                                    kNewestFirst + " LIMIT ?2";
    auto stmt = _db->prepare(kSql);
    stmt.bind(1, peerId).bind(2, std::int64_t{limit});
    return oldestFirst(collect<wire::StoredMessage>(stmt, dmFrom, limit));
}

std::vector<wire::StoredChannelMessage> MessageStore::loadChannelMessages(std::string_view serverId,
                                                                          std::string_view channelId,
                                                                          std::uint32_t limit) {
    std::lock_guard lock(_mutex);
    static const std::string kSql = "SELECT " + kChannelColumns +
                                    " FROM channel_messages m WHERE m.server_id = ?1 AND m.channel_id = ?2"
                                    " AND m.hidden_at IS NULL" +
                                    kNewestFirst + " LIMIT ?3";
    auto stmt = _db->prepare(kSql);
    stmt.bind(1, serverId).bind(2, channelId).bind(3, std::int64_t{limit});
    return oldestFirst(collect<wire::StoredChannelMessage>(stmt, channelFrom, limit));
}

std::vector<wire::StoredMessage> MessageStore::loadDmMessagesAfter(std::string_view peerId,
                                                                   std::int64_t afterTs,
                                                                   std::string_view afterId,
                                                                   std::uint32_t limit) {
    std::lock_guard lock(_mutex);
    return pageBeside<wire::StoredMessage>(*_db, dmScope(peerId), kDmColumns, syncPoint(afterTs, afterId),
                                           limit, true, dmFrom);
}

std::uint32_t MessageStore::countDmMessagesAfter(std::string_view peerId, std::int64_t afterTs,
                                                 std::string_view afterId) {
    std::lock_guard lock(_mutex);
    static const std::string kSql =
        "SELECT count(*) FROM dm_messages m WHERE m.peer_id = ?1 AND m.hidden_at IS NULL" + placed(true, 2);
    auto stmt = _db->prepare(kSql);
    stmt.bind(1, peerId);
    bindPoint(stmt, 2, syncPoint(afterTs, afterId));
    return countOf(stmt);
}

std::vector<wire::StoredChannelMessage> MessageStore::loadChannelMessagesAfter(std::string_view serverId,
                                                                               std::string_view channelId,
                                                                               std::int64_t afterTs,
                                                                               std::string_view afterId,
                                                                               std::uint32_t limit) {
    std::lock_guard lock(_mutex);
    return pageBeside<wire::StoredChannelMessage>(*_db, channelScope(serverId, channelId), kChannelColumns,
                                                  syncPoint(afterTs, afterId), limit, true, channelFrom);
}

std::uint32_t MessageStore::countChannelMessagesAfter(std::string_view serverId, std::string_view channelId,
                                                      std::int64_t afterTs, std::string_view afterId) {
    std::lock_guard lock(_mutex);
    static const std::string kSql =
        "SELECT count(*) FROM channel_messages m WHERE m.server_id = ?1 AND m.channel_id = ?2"
        " AND m.hidden_at IS NULL" +
        placed(true, 3);
    auto stmt = _db->prepare(kSql);
    stmt.bind(1, serverId).bind(2, channelId);
    bindPoint(stmt, 3, syncPoint(afterTs, afterId));
    return countOf(stmt);
}

MessageStore::ResumePoint MessageStore::dmResumePoint(std::string_view peerId, std::int64_t notAfterMs) {
    std::lock_guard lock(_mutex);
    return resumeFrom(newestHeldTime(*_db, dmScope(peerId), notAfterMs));
}

MessageStore::ResumePoint MessageStore::channelResumePoint(std::string_view serverId,
                                                           std::string_view channelId,
                                                           std::int64_t notAfterMs) {
    std::lock_guard lock(_mutex);
    return resumeFrom(newestHeldTime(*_db, channelScope(serverId, channelId), notAfterMs));
}

std::vector<wire::StoredMessage> MessageStore::loadMessagesBeside(std::string_view peerId,
                                                                  const std::optional<std::string>& messageId,
                                                                  std::int64_t timestamp, std::uint32_t limit,
                                                                  bool newer) {
    if (limit == 0) return {};
    std::lock_guard lock(_mutex);
    const auto scope = dmScope(peerId);
    return pageBeside<wire::StoredMessage>(
        *_db, scope, kDmColumns, besidePoint(*_db, scope, messageId, timestamp, newer), limit, newer, dmFrom);
}

std::vector<wire::StoredChannelMessage> MessageStore::loadChannelMessagesBeside(
    std::string_view serverId, std::string_view channelId, const std::optional<std::string>& messageId,
    std::int64_t timestamp, std::uint32_t limit, bool newer) {
    if (limit == 0) return {};
    std::lock_guard lock(_mutex);
    const auto scope = channelScope(serverId, channelId);
    return pageBeside<wire::StoredChannelMessage>(*_db, scope, kChannelColumns,
                                                  besidePoint(*_db, scope, messageId, timestamp, newer),
                                                  limit, newer, channelFrom);
}

std::vector<wire::StoredMessage> MessageStore::loadAllDmMessages(std::string_view peerId) {
    std::lock_guard lock(_mutex);
    static const std::string kSql =
        "SELECT " + kDmColumns + " FROM dm_messages m WHERE m.peer_id = ?1" + kOldestFirst;
    auto stmt = _db->prepare(kSql);
    stmt.bind(1, peerId);
    return collect<wire::StoredMessage>(stmt, dmFrom);
}

std::vector<wire::StoredChannelMessage> MessageStore::loadAllChannelMessages(std::string_view serverId,
                                                                             std::string_view channelId) {
    std::lock_guard lock(_mutex);
    static const std::string kSql = "SELECT " + kChannelColumns +
                                    " FROM channel_messages m WHERE m.server_id = ?1 AND m.channel_id = ?2" +
                                    kOldestFirst;
    auto stmt = _db->prepare(kSql);
    stmt.bind(1, serverId).bind(2, channelId);
    return collect<wire::StoredChannelMessage>(stmt, channelFrom);
}

std::vector<wire::StoredMessage> MessageStore::searchDmMessages(std::string_view peerId,
                                                                std::string_view query, std::uint32_t limit) {
    const auto match = buildFtsQuery(query);
    if (!match || limit == 0) return {};
    std::lock_guard lock(_mutex);
    // CROSS JOIN keeps the full-text match as the outer loop; walking the conversation's rows and
    // matching each one costs seconds on a large conversation.
    static const std::string kSql =
        "SELECT " + kDmColumns +
        " FROM dm_messages_fts f CROSS JOIN dm_messages m ON m.id = f.rowid"
        " WHERE dm_messages_fts MATCH ?1 AND m.peer_id = ?2 AND m.hidden_at IS NULL" +
        kNewestFirst + " LIMIT ?3";
    auto stmt = _db->prepare(kSql);
    stmt.bind(1, std::string_view(*match)).bind(2, peerId).bind(3, std::int64_t{limit});
    return collect<wire::StoredMessage>(stmt, dmFrom);
}

std::vector<wire::StoredChannelMessage> MessageStore::searchChannelMessages(std::string_view serverId,
                                                                            std::string_view channelId,
                                                                            std::string_view query,
                                                                            std::uint32_t limit) {
    const auto match = buildFtsQuery(query);
    if (!match || limit == 0) return {};
    std::lock_guard lock(_mutex);
    static const std::string kSql =
        "SELECT " + kChannelColumns +
        " FROM channel_messages_fts f CROSS JOIN channel_messages m ON m.id = f.rowid"
        " WHERE channel_messages_fts MATCH ?1 AND m.server_id = ?2 AND m.channel_id = ?3"
        " AND m.hidden_at IS NULL" +
        kNewestFirst + " LIMIT ?4";
    auto stmt = _db->prepare(kSql);
    stmt.bind(1, std::string_view(*match)).bind(2, serverId).bind(3, channelId).bind(4, std::int64_t{limit});
    return collect<wire::StoredChannelMessage>(stmt, channelFrom);
}

std::uint32_t MessageStore::countDmMessages(std::string_view peerId) {
    std::lock_guard lock(_mutex);
    auto stmt = _db->prepare("SELECT count(*) FROM dm_messages WHERE peer_id = ?1");
    stmt.bind(1, peerId);
    return countOf(stmt);
}

std::uint32_t MessageStore::countAllDmMessages() {
    std::lock_guard lock(_mutex);
    auto stmt = _db->prepare("SELECT count(*) FROM dm_messages");
    return countOf(stmt);
}

std::uint32_t MessageStore::countChannelMessages(std::string_view serverId, std::string_view channelId) {
    std::lock_guard lock(_mutex);
    auto stmt =
        _db->prepare("SELECT count(*) FROM channel_messages WHERE server_id = ?1 AND channel_id = ?2");
    stmt.bind(1, serverId).bind(2, channelId);
    return countOf(stmt);
}

std::uint32_t MessageStore::countUnreadDm(std::string_view peerId,
                                          std::optional<std::string_view> lastSeenMessageId) {
    std::lock_guard lock(_mutex);
    const auto scope = dmScope(peerId);
    static const std::string kSql =
        "SELECT count(*) FROM dm_messages m WHERE m.peer_id = ?1 AND m.is_own = 0 AND m.hidden_at IS NULL" +
        placed(true, 2);
    auto stmt = _db->prepare(kSql);
    scope.bind(stmt);
    bindPoint(stmt, 2, seenPoint(*_db, scope, lastSeenMessageId));
    return countOf(stmt);
}

wire::UnreadMentionCount MessageStore::countUnreadChannelWithMentions(
    std::string_view serverId, std::string_view channelId, std::optional<std::string_view> lastSeenMessageId,
    std::span<const std::string> mentionTokens) {
    std::lock_guard lock(_mutex);
    const auto scope = channelScope(serverId, channelId);
    static const std::string kSql =
        "SELECT m.text FROM channel_messages m WHERE m.server_id = ?1 AND m.channel_id = ?2"
        " AND m.is_own = 0 AND m.hidden_at IS NULL" +
        placed(true, 3);
    auto stmt = _db->prepare(kSql);
    scope.bind(stmt);
    bindPoint(stmt, 3, seenPoint(*_db, scope, lastSeenMessageId));
    wire::UnreadMentionCount counts{0, 0};
    while (stmt.step()) {
        ++counts.unreadCount;
        const auto text = stmt.text(0);
        for (const auto& token : mentionTokens) {
            // An empty token would make every message a mention.
            if (!token.empty() && text.find(token) != std::string::npos) {
                ++counts.mentionCount;
                break;
            }
        }
    }
    return counts;
}

std::vector<std::string> MessageStore::dmPeerIds() {
    std::lock_guard lock(_mutex);
    auto stmt = _db->prepare(
        "SELECT peer_id FROM dm_messages GROUP BY peer_id ORDER BY max(timestamp) DESC, peer_id");
    return collect<std::string>(stmt, [](const SqliteStatement& s) { return s.text(0); });
}

std::vector<wire::StoredReaction> MessageStore::loadReactions(std::span<const std::string> messageIds) {
    std::lock_guard lock(_mutex);
    auto stmt = _db->prepare(
        "SELECT message_id, emoji, peer_id, created_at FROM reactions WHERE message_id = ?1"
        " ORDER BY created_at, rowid");
    std::vector<wire::StoredReaction> out;
    for (const auto& id : distinct(messageIds)) {
        stmt.bind(1, std::string_view(id));
        while (stmt.step())
            out.push_back(wire::StoredReaction{stmt.text(0), stmt.text(1), stmt.text(2), stmt.integer(3)});
        stmt.reset();
    }
    return out;
}

std::vector<wire::StoredMessageEdit> MessageStore::loadMessageEdits(std::span<const std::string> messageIds) {
    std::lock_guard lock(_mutex);
    auto stmt = _db->prepare(
        "SELECT message_id, old_text, new_text, edited_at, signature, public_key, prev_signature,"
        " prev_public_key, prev_timestamp FROM message_edits WHERE message_id = ?1 ORDER BY edited_at, id");
    std::vector<wire::StoredMessageEdit> out;
    for (const auto& id : distinct(messageIds)) {
        stmt.bind(1, std::string_view(id));
        while (stmt.step()) {
            out.push_back(wire::StoredMessageEdit{
                stmt.text(0), stmt.text(1), stmt.text(2), stmt.integer(3), stmt.optionalText(4),
                stmt.optionalText(5), stmt.optionalText(6), stmt.optionalText(7), stmt.optionalInteger(8)});
        }
        stmt.reset();
    }
    return out;
}

std::optional<wire::UserProfile> MessageStore::profileLight(std::string_view peerId) {
    std::lock_guard lock(_mutex);
    auto stmt = _db->prepare("SELECT " + kProfileColumns + " FROM profiles WHERE peer_id = ?1");
    stmt.bind(1, peerId);
    if (!stmt.step()) return std::nullopt;
    return profileFrom(stmt);
}

std::vector<wire::UserProfile> MessageStore::allProfilesLight() {
    std::lock_guard lock(_mutex);
    auto stmt = _db->prepare("SELECT " + kProfileColumns + " FROM profiles ORDER BY peer_id");
    return collect<wire::UserProfile>(stmt, profileFrom);
}

std::optional<std::vector<std::uint8_t>> MessageStore::avatar(std::string_view peerId) {
    std::lock_guard lock(_mutex);
    auto stmt = _db->prepare("SELECT avatar FROM profiles WHERE peer_id = ?1");
    stmt.bind(1, peerId);
    if (!stmt.step()) return std::nullopt;
    return stmt.optionalBlob(0);
}

std::optional<std::vector<std::uint8_t>> MessageStore::banner(std::string_view peerId) {
    std::lock_guard lock(_mutex);
    auto stmt = _db->prepare("SELECT banner FROM profiles WHERE peer_id = ?1");
    stmt.bind(1, peerId);
    if (!stmt.step()) return std::nullopt;
    return stmt.optionalBlob(0);
}

std::vector<wire::FriendFfi> MessageStore::loadFriends(const std::optional<std::string>& status) {
    std::lock_guard lock(_mutex);
    auto stmt = _db->prepare(
        "SELECT peer_id, status, direction, created_at, updated_at FROM friends"
        " WHERE ?1 IS NULL OR status = ?1 ORDER BY created_at, peer_id");
    stmt.bind(1, status);
    return collect<wire::FriendFfi>(stmt, [](const SqliteStatement& s) {
        return wire::FriendFfi{s.text(0), s.text(1), s.text(2), s.integer(3), s.integer(4)};
    });
}

std::vector<std::string> MessageStore::blockedPeers() {
    std::lock_guard lock(_mutex);
    auto stmt = _db->prepare("SELECT peer_id FROM blocked_peers ORDER BY blocked_at, peer_id");
    return collect<std::string>(stmt, [](const SqliteStatement& s) { return s.text(0); });
}

std::optional<wire::StoredMessage> MessageStore::findDirectMessage(std::string_view peerId,
                                                                   std::string_view messageId) {
    std::lock_guard lock(_mutex);
    auto stmt = _db->prepare("SELECT " + kDmColumns +
                             " FROM dm_messages m WHERE m.peer_id = ?1 AND m.message_id = ?2");
    stmt.bind(1, peerId).bind(2, messageId);
    if (!stmt.step()) return std::nullopt;
    return dmFrom(stmt);
}

std::optional<wire::StoredChannelMessage> MessageStore::findChannelMessage(std::string_view serverId,
                                                                           std::string_view channelId,
                                                                           std::string_view messageId) {
    std::lock_guard lock(_mutex);
    auto stmt = _db->prepare("SELECT " + kChannelColumns +
                             " FROM channel_messages m WHERE m.server_id = ?1 AND m.channel_id = ?2"
                             " AND m.message_id = ?3");
    stmt.bind(1, serverId).bind(2, channelId).bind(3, messageId);
    if (!stmt.step()) return std::nullopt;
    return channelFrom(stmt);
}

std::optional<std::string> linkPreviewToJson(const std::optional<wire::LinkPreviewRef>& preview) {
    return linkPreviewJson(preview);
}

std::optional<wire::LinkPreviewRef> linkPreviewFromJson(const std::optional<std::string>& text) {
    return linkPreviewFrom(text);
}

namespace {

const std::string kFileColumns =
    "file_id, file_name, extension, mime_type, size_bytes, total_chunks, chunks_received, is_image, width, "
    "height,"
    " message_id, context_type, context_id, sender_id, extra_flag, created_at, completed_at, disk_path, "
    "expired_at,"
    " video_thumb, share_root_hash, share_key_hex, thumb_b64";

std::optional<std::string> videoThumbJson(const std::optional<wire::VideoThumbRef>& t) {
    if (!t) return std::nullopt;
    return Json{{"contentId", t->contentId},
                {"extension", t->extension},
                {"name", t->name},
                {"sizeBytes", t->sizeBytes},
                {"durationMs", t->durationMs}}
        .dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::optional<wire::VideoThumbRef> videoThumbFrom(const std::optional<std::string>& text) {
    if (!text) return std::nullopt;
    try {
        const auto j = Json::parse(*text);
        return wire::VideoThumbRef{j.at("contentId").get<std::string>(), j.at("extension").get<std::string>(),
                                   j.at("name").get<std::string>(), j.at("sizeBytes").get<std::uint64_t>(),
                                   j.at("durationMs").get<std::uint32_t>()};
    } catch (const Json::exception&) {
        return std::nullopt;
    }
}

}  // namespace

std::optional<std::string> videoThumbToJson(const std::optional<wire::VideoThumbRef>& thumb) {
    return videoThumbJson(thumb);
}

std::optional<wire::VideoThumbRef> videoThumbFromJson(const std::optional<std::string>& text) {
    return videoThumbFrom(text);
}

namespace {

std::optional<std::int64_t> optionalWide(const std::optional<std::uint32_t>& v) {
    if (!v) return std::nullopt;
    return static_cast<std::int64_t>(*v);
}

std::optional<std::uint32_t> optionalNarrow(const std::optional<std::int64_t>& v) {
    if (!v) return std::nullopt;
    return static_cast<std::uint32_t>(*v);
}

}  // namespace

wire::StoredFileInfo MessageStore::fileFrom(const SqliteStatement& s) const {
    wire::StoredFileInfo f{};
    f.fileId = s.text(0);
    f.fileName = s.text(1);
    f.extension = s.text(2);
    f.mimeType = s.text(3);
    f.sizeBytes = static_cast<std::uint64_t>(s.integer(4));
    f.totalChunks = static_cast<std::uint32_t>(s.integer(5));
    f.chunksReceived = static_cast<std::uint32_t>(s.integer(6));
    f.isImage = s.integer(7) != 0;
    f.width = optionalNarrow(s.optionalInteger(8));
    f.height = optionalNarrow(s.optionalInteger(9));
    f.messageId = s.optionalText(10);
    f.contextType = s.text(11);
    f.contextId = s.text(12);
    f.senderId = s.text(13);
    f.extraFlag = s.integer(14) != 0;
    f.createdAt = s.integer(15);
    f.completedAt = s.optionalInteger(16);
    f.diskPath = toDiskPath(s.optionalText(17));
    f.expiredAt = s.optionalInteger(18);
    f.videoThumb = videoThumbFrom(s.optionalText(19));
    f.shareRootHash = s.optionalText(20);
    f.shareKeyHex = s.optionalText(21);
    f.thumbB64 = s.optionalText(22);
    return f;
}

std::optional<std::string> MessageStore::toStoredPath(const std::optional<std::string>& path) const {
    if (!path || path->empty()) return path;
    const std::filesystem::path given(*path);
    if (!given.is_absolute()) return path;
    const auto inside = given.lexically_normal().lexically_relative(_folder);
    if (inside.empty() || *inside.begin() == ".." || *inside.begin() == ".") return path;
    return inside.generic_string();
}

std::optional<std::string> MessageStore::toDiskPath(const std::optional<std::string>& stored) const {
    if (!stored || stored->empty()) return stored;
    const std::filesystem::path kept(*stored);
    if (kept.is_absolute()) return stored;
    return (_folder / kept).string();
}

bool MessageStore::bytesOnDisk(const std::optional<std::string>& stored) const {
    const auto path = toDiskPath(stored);
    std::error_code ec;
    return path && !path->empty() && std::filesystem::is_regular_file(*path, ec);
}

void MessageStore::relocateFilePaths() {
    std::vector<std::pair<std::string, std::string>> moves;
    {
        auto rows = _db->prepare("SELECT file_id, disk_path FROM files WHERE disk_path LIKE '/%'");
        while (rows.step()) {
            const auto path = rows.text(1);
            auto stored = toStoredPath(path);
            if (stored == path) stored = downloadIn(_folder, path);
            if (stored && *stored != path) moves.emplace_back(rows.text(0), *stored);
        }
    }
    if (moves.empty()) return;
    _db->transaction([&] {
        auto update = _db->prepare("UPDATE files SET disk_path = ?2 WHERE file_id = ?1");
        for (const auto& [id, stored] : moves) {
            update.bind(1, std::string_view(id)).bind(2, std::string_view(stored));
            update.run();
        }
    });
}

void MessageStore::saveFile(const wire::StoredFileInfo& f, const std::optional<std::string>& contentId) {
    if (f.fileId.empty()) throw CoreFailure("a file record needs a file id");
    if (f.contextType != "dm" && f.contextType != "channel")
        throw CoreFailure("a file's context type is \"dm\" or \"channel\"");
    std::lock_guard lock(_mutex);
    auto stmt =
        _db->prepare("INSERT OR REPLACE INTO files (" + kFileColumns +
                     ", content_id) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15,"
                     " ?16, ?17, ?18, ?19, ?20, ?21, ?22, ?23, ?24)");
    stmt.bind(1, std::string_view(f.fileId))
        .bind(2, std::string_view(f.fileName))
        .bind(3, std::string_view(f.extension))
        .bind(4, std::string_view(f.mimeType))
        .bind(5, static_cast<std::int64_t>(f.sizeBytes))
        .bind(6, std::int64_t{f.totalChunks})
        .bind(7, std::int64_t{f.chunksReceived})
        .bind(8, std::int64_t{f.isImage})
        .bind(9, optionalWide(f.width))
        .bind(10, optionalWide(f.height))
        .bind(11, f.messageId)
        .bind(12, std::string_view(f.contextType))
        .bind(13, std::string_view(f.contextId))
        .bind(14, std::string_view(f.senderId))
        .bind(15, std::int64_t{f.extraFlag})
        .bind(16, f.createdAt)
        .bind(17, f.completedAt)
        .bind(18, toStoredPath(f.diskPath))
        .bind(19, f.expiredAt)
        .bind(20, videoThumbJson(f.videoThumb))
        .bind(21, f.shareRootHash)
        .bind(22, f.shareKeyHex)
        .bind(23, f.thumbB64)
        .bind(24, contentId);
    stmt.run();
}

bool MessageStore::setContentId(std::string_view fileId, std::string_view contentId) {
    std::lock_guard lock(_mutex);
    // The file transfer side names a sent file by its message.
    auto stmt = _db->prepare("UPDATE files SET content_id = ?2 WHERE file_id = ?1 OR message_id = ?1");
    stmt.bind(1, fileId).bind(2, contentId);
    stmt.run();
    return _db->changes() > 0;
}

bool MessageStore::markFileComplete(std::string_view fileId, std::string_view diskPath,
                                    std::int64_t completedAt) {
    if (diskPath.empty()) throw CoreFailure("the disk path must not be empty");
    std::lock_guard lock(_mutex);
    auto stmt = _db->prepare(
        "UPDATE files SET disk_path = ?2, completed_at = ?3, chunks_received = total_chunks WHERE file_id = "
        "?1");
    stmt.bind(1, fileId).bind(2, toStoredPath(std::string(diskPath))).bind(3, completedAt);
    stmt.run();
    return _db->changes() > 0;
}

void MessageStore::setAnnouncedSha256(std::string_view fileId, std::string_view sha256) {
    std::lock_guard lock(_mutex);
    auto stmt = _db->prepare("UPDATE files SET announced_sha256 = ?2 WHERE file_id = ?1");
    stmt.bind(1, fileId).bind(2, sha256);
    stmt.run();
}

std::optional<std::string> MessageStore::announcedSha256(std::string_view fileId) {
    std::lock_guard lock(_mutex);
    auto stmt = _db->prepare(
        "SELECT announced_sha256 FROM files WHERE file_id = ?1 AND announced_sha256 IS NOT NULL");
    stmt.bind(1, fileId);
    if (!stmt.step()) return std::nullopt;
    return stmt.text(0);
}

bool MessageStore::hasFileAtPath(std::string_view diskPath) {
    if (diskPath.empty()) return false;
    std::lock_guard lock(_mutex);
    auto stmt = _db->prepare("SELECT 1 FROM files WHERE disk_path = ?1 LIMIT 1");
    stmt.bind(1, toStoredPath(std::string(diskPath)));
    return stmt.step();
}

std::uint32_t MessageStore::resetStaleFiles() {
    std::lock_guard lock(_mutex);
    std::vector<std::string> stale;
    {
        auto stmt = _db->prepare(
            "SELECT file_id, disk_path FROM files WHERE completed_at IS NOT NULL OR disk_path IS NOT NULL");
        while (stmt.step())
            if (!bytesOnDisk(stmt.optionalText(1))) stale.push_back(stmt.text(0));
    }
    _db->transaction([&] {
        auto clear = _db->prepare(
            "UPDATE files SET disk_path = NULL, completed_at = NULL, chunks_received = 0"
            " WHERE file_id = ?1");
        for (const auto& id : stale) {
            clear.bind(1, std::string_view(id));
            clear.run();
        }
    });
    return static_cast<std::uint32_t>(stale.size());
}

std::optional<wire::StoredFileInfo> MessageStore::fileMetadata(std::string_view fileId) {
    std::lock_guard lock(_mutex);
    auto stmt = _db->prepare("SELECT " + kFileColumns + " FROM files WHERE file_id = ?1");
    stmt.bind(1, fileId);
    if (!stmt.step()) return std::nullopt;
    return fileFrom(stmt);
}

std::optional<std::string> MessageStore::contentIdForFile(std::string_view fileId) {
    std::lock_guard lock(_mutex);
    auto stmt = _db->prepare("SELECT content_id FROM files WHERE file_id = ?1 AND content_id <> ''");
    stmt.bind(1, fileId);
    if (!stmt.step()) return std::nullopt;
    return stmt.optionalText(0);
}

std::vector<std::string> MessageStore::missingFileIdsForDm(std::string_view peerId) {
    std::lock_guard lock(_mutex);
    auto stmt = _db->prepare(
        "SELECT file_id, disk_path, completed_at FROM files WHERE context_type = 'dm' AND context_id = ?1"
        " ORDER BY created_at, file_id");
    stmt.bind(1, peerId);
    std::vector<std::string> out;
    while (stmt.step())
        if (stmt.isNull(2) || !bytesOnDisk(stmt.optionalText(1))) out.push_back(stmt.text(0));
    return out;
}

std::vector<MessageStore::StoredFilePath> MessageStore::completeFiles() {
    std::lock_guard lock(_mutex);
    auto stmt = _db->prepare(
        "SELECT file_id, context_type, context_id, disk_path FROM files WHERE disk_path IS NOT NULL"
        " ORDER BY completed_at, file_id");
    std::vector<StoredFilePath> out;
    while (stmt.step())
        out.push_back(
            {stmt.text(0), stmt.text(1), stmt.text(2), toDiskPath(stmt.optionalText(3)).value_or("")});
    return out;
}

void MessageStore::clearFileBytes(std::span<const std::string> fileIds) {
    std::lock_guard lock(_mutex);
    _db->transaction([&] {
        auto clear = _db->prepare(
            "UPDATE files SET disk_path = NULL, completed_at = NULL, chunks_received = 0"
            " WHERE file_id = ?1");
        for (const auto& id : fileIds) {
            clear.bind(1, std::string_view(id));
            clear.run();
        }
    });
}

}  // namespace tarvex::corelib
