// What strangers left in the message store, so what they can make this installation keep stays
// bounded until the user answers or befriends them.

#include "message_store.h"
#include "sqlite_statement.h"

namespace tarvex::corelib {

namespace {

// The size a message takes in the store, as the caps count it.
constexpr const char* kStoredBytes = "LENGTH(CAST(text AS BLOB)) + COALESCE(LENGTH(link_preview), 0)";

}  // namespace

MessageStore::StrangerHoldings MessageStore::strangerHoldings(std::string_view peerId) {
    std::lock_guard lock(_mutex);
    auto stmt = _db->prepare(std::string("SELECT COUNT(*), COALESCE(SUM(") + kStoredBytes +
                             "), 0),"
                             " EXISTS (SELECT 1 FROM dm_messages WHERE peer_id = ?1 AND is_own = 1)"
                             " OR EXISTS (SELECT 1 FROM friends WHERE peer_id = ?1 AND status = 'accepted')"
                             " FROM dm_messages WHERE peer_id = ?1 AND is_own = 0");
    stmt.bind(1, peerId);
    if (!stmt.step()) return {};
    return {stmt.integer(0), stmt.integer(1), stmt.integer(2) == 0};
}

MessageStore::StrangerHoldings MessageStore::allStrangerHoldings() {
    std::lock_guard lock(_mutex);
    auto stmt = _db->prepare(
        std::string("SELECT COUNT(*), COALESCE(SUM(") + kStoredBytes +
        "), 0) FROM dm_messages AS d WHERE is_own = 0"
        " AND NOT EXISTS (SELECT 1 FROM friends AS f WHERE f.peer_id = d.peer_id AND f.status = 'accepted')"
        " AND NOT EXISTS (SELECT 1 FROM dm_messages AS o WHERE o.peer_id = d.peer_id AND o.is_own = 1)");
    if (!stmt.step()) return {};
    return {stmt.integer(0), stmt.integer(1), true};
}

void MessageStore::removePlaceholderProfile(std::string_view peerId) {
    std::lock_guard lock(_mutex);
    auto stmt = _db->prepare("DELETE FROM profiles WHERE peer_id = ?1 AND updated_at = 0");
    stmt.bind(1, peerId);
    stmt.run();
}

}  // namespace tarvex::corelib
