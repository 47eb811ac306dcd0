// The people the node learns of: profiles, friends and blocked peers.

#include "message_store.h"

#include <set>

#include "message_store_rows.h"
#include "sqlite_statement.h"

namespace tarvex::corelib {

namespace {

using message_store_rows::collect;
using message_store_rows::requirePeer;

// Stores and reads profiles, friends and blocked peers, one table for each. Saving a profile or
// friend is an upsert keyed by peer id, so repeated saves update one row. Profile reads leave out
// the avatar and banner, which are fetched one peer at a time. The block list is also cached in
// _blocked: the first isBlockedPeer call fills it, and blocking or unblocking drops it. Each
// MessageStore method holds _mutex while it uses the database or the cache.
const std::string kProfileColumns =
    "peer_id, display_name, status, about, updated_at, twitch_username, showcase_board, avatar_frame,"
    " avatar_anim, banner_anim";

// Reads by position in kProfileColumns, which has no picture columns, so avatarBytes and
// bannerBytes stay at their defaults.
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

// Keeps "no picture" apart from a picture of zero bytes: only a missing value becomes nullopt.
std::optional<std::vector<std::uint8_t>> bytesOf(const wire::Optional<wire::Bytes>& bytes) {
    if (!bytes) return std::nullopt;
    return bytes->items();
}

}  // namespace

// Replaces the whole row, pictures included. A profile obtained from profileLight carries no
// picture bytes, so saving it back would not keep the stored avatar and banner. An empty peer id
// throws before the lock is taken.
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
    // created_at is missing from the update list, so a friend keeps the first creation time, and
    // with it the place in loadFriends, when the status changes.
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

// Deleting a peer that is not in the table changes nothing. A later saveFriend then inserts a
// fresh row with its own creation time.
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
    // Dropped under the same lock as the write, so isBlockedPeer cannot answer from the old set
    // once this method has returned.
    _blocked.reset();
}

void MessageStore::unblockPeer(std::string_view peerId) {
    requirePeer(peerId);
    std::lock_guard lock(_mutex);
    auto stmt = _db->prepare("DELETE FROM blocked_peers WHERE peer_id = ?1");
    stmt.bind(1, peerId);
    stmt.run();
    // Without this a peer that isBlockedPeer had already cached would go on counting as blocked.
    _blocked.reset();
}

// None means that no profile is stored for the peer; the pictures have to be asked for through
// avatar() and banner().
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
    // No row gives none, just as a profile stored without an avatar does, so the result does not
    // tell whether the peer is known.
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
    // Without a status ?1 is NULL and the first half of the condition lets all friends through;
    // otherwise only an exact match passes. One bind serves both uses of ?1.
    auto stmt = _db->prepare(
        "SELECT peer_id, status, direction, created_at, updated_at FROM friends"
        " WHERE ?1 IS NULL OR status = ?1 ORDER BY created_at, peer_id");
    stmt.bind(1, status);
    return collect<wire::FriendFfi>(stmt, [](const SqliteStatement& s) {
        // Filled by position, so the SELECT list must keep the field order of FriendFfi.
        return wire::FriendFfi{s.text(0), s.text(1), s.text(2), s.integer(3), s.integer(4)};
    });
}

// Longest blocked first. This reads the table and leaves the cache alone, because the cached set
// holds no times.
std::vector<std::string> MessageStore::blockedPeers() {
    std::lock_guard lock(_mutex);
    auto stmt = _db->prepare("SELECT peer_id FROM blocked_peers ORDER BY blocked_at, peer_id");
    return collect<std::string>(stmt, [](const SqliteStatement& s) { return s.text(0); });
}

bool MessageStore::isBlockedPeer(const std::string& peerId) {
    std::lock_guard lock(_mutex);
    // An empty set still counts as filled, so with nobody blocked the table is read once and not
    // at each call.
    if (!_blocked) {
        auto stmt = _db->prepare("SELECT peer_id FROM blocked_peers");
        // Collected in a local set and moved over when complete, so a read that fails with an
        // exception midway cannot leave a partial list behind as the cache.
        std::set<std::string> blocked;
        while (stmt.step()) blocked.insert(stmt.text(0));
        _blocked = std::move(blocked);
    }
    return _blocked->contains(peerId);
}

}  // namespace tarvex::corelib
