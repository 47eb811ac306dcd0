// The records of the files that messages carry, and where their bytes lie in the data folder.

#include "message_store.h"

#include <filesystem>
#include <nlohmann/json.hpp>

#include "../core_failure.h"
#include "sqlite_statement.h"

namespace tarvex::corelib {

namespace {

using Json = nlohmann::json;

// One column list serves both directions, and its order is a contract: saveFile binds the values
// in this order as parameters 1 to 23 and adds content_id as 24, while fileFrom reads them back by
// position from 0. So size_bytes is bound as 5 and read as 4. A column added or moved here has to
// be moved in both methods, or the values land in the wrong fields.
const std::string kFileColumns =
    "file_id, file_name, extension, mime_type, size_bytes, total_chunks, chunks_received, is_image, width, "
    "height,"
    " message_id, context_type, context_id, sender_id, extra_flag, created_at, completed_at, disk_path, "
    "expired_at,"
    " video_thumb, share_root_hash, share_key_hex, thumb_b64";

// An absent thumbnail gives no text, so the column stays NULL. The replace handler swaps invalid
// UTF-8, which a file name from a peer may hold, for the replacement character; with the library's
// default handler dump would throw and the whole save would fail.
std::optional<std::string> videoThumbJson(const std::optional<wire::VideoThumbRef>& t) {
    if (!t) return std::nullopt;
    return Json{{"contentId", t->contentId},
                {"extension", t->extension},
                {"name", t->name},
                {"sizeBytes", t->sizeBytes},
                {"durationMs", t->durationMs}}
        .dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Every key is required: text that is not JSON, a missing key or a value of the wrong kind all
// raise a Json::exception and give no thumbnail, so one bad value does not stop the rest of the
// record from being read.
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

// Keeps unknown apart from zero: an absent width is stored as NULL, not as 0.
std::optional<std::int64_t> optionalWide(const std::optional<std::uint32_t>& v) {
    if (!v) return std::nullopt;
    return static_cast<std::int64_t>(*v);
}

std::optional<std::uint32_t> optionalNarrow(const std::optional<std::int64_t>& v) {
    if (!v) return std::nullopt;
    return static_cast<std::uint32_t>(*v);
}

// An absolute path of a record written in another data folder (a backup restored here) that
// named a download there: the same file under this folder's "downloads", relative, when it is
// here and the old path is gone. Anything else stays as it was.
std::optional<std::string> downloadIn(const std::filesystem::path& folder, const std::string& path) {
    std::error_code ec;
    // The old path still leads to something, so the record is right as it is.
    if (std::filesystem::exists(path, ec)) return std::nullopt;
    const std::filesystem::path old = std::filesystem::path(path).lexically_normal();
    std::vector<std::filesystem::path> parts(old.begin(), old.end());
    // Searches from the end, so the innermost "downloads" is tried first. For
    // /old/downloads/x/downloads/a.png it looks for downloads/a.png in this folder, and only when
    // that is no file for downloads/x/downloads/a.png.
    for (std::size_t i = parts.size(); i-- > 0;) {
        if (parts[i] != "downloads") continue;
        std::filesystem::path rest;
        for (std::size_t k = i + 1; k < parts.size(); ++k) {
            // A trailing slash leaves an empty last part, which names a folder and not a file.
            // Refusing ".." keeps the result below "downloads".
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

std::optional<std::string> videoThumbToJson(const std::optional<wire::VideoThumbRef>& thumb) {
    return videoThumbJson(thumb);
}

std::optional<wire::VideoThumbRef> videoThumbFromJson(const std::optional<std::string>& text) {
    return videoThumbFrom(text);
}

// Expects a row selected with kFileColumns from its first column on, since it reads by position.
// The size passes through SQLite's signed 64-bit integer, and the two casts undo each other, so
// even a size above the signed range comes back unchanged. The path leaves here in the form the
// disk calls need, not as stored.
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

// Works on the text of the path alone and never asks the disk, so it also serves files that do not
// exist yet. With the folder /data/app, /data/app/downloads/a.png becomes downloads/a.png, while
// /data/other/a.png stays absolute. Whatever writes or looks up disk_path by value must pass
// through here, or the two forms would not match.
std::optional<std::string> MessageStore::toStoredPath(const std::optional<std::string>& path) const {
    if (!path || path->empty()) return path;
    const std::filesystem::path given(*path);
    if (!given.is_absolute()) return path;
    const auto inside = given.lexically_normal().lexically_relative(_folder);
    // No relative form, one that climbs out of the folder, or the folder itself: these paths are
    // kept as given.
    if (inside.empty() || *inside.begin() == ".." || *inside.begin() == ".") return path;
    // Forward slashes on every platform, so one file has one stored spelling.
    return inside.generic_string();
}

// The inverse of toStoredPath: a relative path is joined to the present data folder, an absolute
// one is returned untouched, and null or empty stays so.
std::optional<std::string> MessageStore::toDiskPath(const std::optional<std::string>& stored) const {
    if (!stored || stored->empty()) return stored;
    const std::filesystem::path kept(*stored);
    if (kept.is_absolute()) return stored;
    return (_folder / kept).string();
}

// Takes the path as stored, not as shown to callers. A null or empty path, a directory and a
// failed disk query all count as no bytes; the error code keeps the query from throwing.
bool MessageStore::bytesOnDisk(const std::optional<std::string>& stored) const {
    const auto path = toDiskPath(stored);
    std::error_code ec;
    return path && !path->empty() && std::filesystem::is_regular_file(*path, ec);
}

// Takes no lock, so it must run with the mutex held or before other threads use the store. Paths
// made relative no longer match the query, so a second run leaves them alone; those that could not
// be placed are tried again.
void MessageStore::relocateFilePaths() {
    std::vector<std::pair<std::string, std::string>> moves;
    {
        // The inner block ends the read before the updates of the same table begin.
        auto rows = _db->prepare("SELECT file_id, disk_path FROM files WHERE disk_path LIKE '/%'");
        while (rows.step()) {
            const auto path = rows.text(1);
            auto stored = toStoredPath(path);
            // An unchanged result means the path lies outside this folder, so it may come from
            // another data folder.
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

// Replaces the whole row, so a save without `contentId` also drops a content id recorded earlier.
// The context type is checked because missingFileIdsForDm finds its files by the exact text "dm".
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

// Given a message id, it marks each file record of that message; true means that at least one row
// matched.
bool MessageStore::setContentId(std::string_view fileId, std::string_view contentId) {
    std::lock_guard lock(_mutex);
    // The file transfer side names a sent file by its message.
    auto stmt = _db->prepare("UPDATE files SET content_id = ?2 WHERE file_id = ?1 OR message_id = ?1");
    stmt.bind(1, fileId).bind(2, contentId);
    stmt.run();
    // Counts the rows of the latest write on the shared connection, so it must be read before the
    // lock is released.
    return _db->changes() > 0;
}

// The chunk count is set to the record's own total, so progress and completion agree. Repeating
// the call for a known file still returns true, as SQLite counts matched rows even when their
// values do not change.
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

// An unknown file id matches no row and is passed over silently, so the record has to be saved
// first.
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
    // Converted as on saving: an absolute path inside the data folder would otherwise never equal
    // its relative stored form. Only records are asked, not the disk.
    stmt.bind(1, toStoredPath(std::string(diskPath)));
    return stmt.step();
}

// Judges by the disk, not by the record: a completion time without a path is stale, and so is a
// path without a completion time when no regular file lies there. Chunk progress returns to 0 so
// that a new download starts from nothing.
std::uint32_t MessageStore::resetStaleFiles() {
    std::lock_guard lock(_mutex);
    std::vector<std::string> stale;
    {
        // Stale ids are gathered first and updated afterwards, so the table does not change under
        // the running query.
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
    // The comparison drops NULL as well as the empty text, because NULL <> '' is not true in SQL.
    auto stmt = _db->prepare("SELECT content_id FROM files WHERE file_id = ?1 AND content_id <> ''");
    stmt.bind(1, fileId);
    if (!stmt.step()) return std::nullopt;
    return stmt.optionalText(0);
}

// A file counts as missing without a completion time, even if part of it lies on disk, and also
// when it is marked complete but its bytes are gone. The disk is asked for each completed row
// while the mutex is held.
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

// The path alone selects a row. One with a path but no completion time is listed too, and comes
// first, because SQLite sorts NULL before other values. Whether the bytes are still there is not
// checked.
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

// Changes only the records and deletes nothing on disk. Ids without a record are ignored, and
// afterwards missingFileIdsForDm lists the cleared files of a direct conversation again.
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
