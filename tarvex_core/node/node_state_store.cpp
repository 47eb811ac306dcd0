#include "node_state_store.h"

#include <sodium.h>

#include "store/sqlite_statement.h"

namespace tarvex::corelib::node {

NodeStateStore::NodeStateStore(const std::filesystem::path& file) : _db(file, "node state") {
    _db.exec(
        "CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value INTEGER NOT NULL);"
        "CREATE TABLE IF NOT EXISTS out_counters (recipient TEXT PRIMARY KEY, next INTEGER NOT NULL);"
        "CREATE TABLE IF NOT EXISTS outbox (recipient TEXT NOT NULL, counter INTEGER NOT NULL,"
        " envelope BLOB NOT NULL, created_at INTEGER NOT NULL, PRIMARY KEY (recipient, counter));"
        "CREATE TABLE IF NOT EXISTS in_counters (sender TEXT NOT NULL, epoch INTEGER NOT NULL,"
        " next INTEGER NOT NULL, PRIMARY KEY (sender, epoch));"
        "CREATE TABLE IF NOT EXISTS seen (message_id BLOB PRIMARY KEY, seen_at INTEGER NOT NULL);");
    auto read = _db.prepare("SELECT value FROM meta WHERE key = 'epoch'");
    if (read.step()) {
        _epoch = static_cast<std::uint64_t>(read.integer(0));
    } else {
        std::int64_t fresh = 0;
        while (fresh <= 0) randombytes_buf(&fresh, sizeof fresh);
        _db.prepare("INSERT INTO meta (key, value) VALUES ('epoch', ?1)").bind(1, fresh).run();
        _epoch = static_cast<std::uint64_t>(fresh);
    }
}

OutboxEntry NodeStateStore::enqueue(const std::string& recipient, std::int64_t nowMs,
                                    const std::function<Bytes(std::uint64_t)>& build) {
    std::lock_guard lock(_mutex);
    OutboxEntry entry{recipient, 1, {}, nowMs};
    _db.transaction([&] {
        auto next = _db.prepare("SELECT next FROM out_counters WHERE recipient = ?1");
        next.bind(1, std::string_view(recipient));
        if (next.step()) entry.counter = static_cast<std::uint64_t>(next.integer(0));
        entry.envelope = build(entry.counter);
        _db.prepare(
               "INSERT INTO out_counters (recipient, next) VALUES (?1, ?2)"
               " ON CONFLICT (recipient) DO UPDATE SET next = excluded.next")
            .bind(1, std::string_view(recipient))
            .bind(2, static_cast<std::int64_t>(entry.counter + 1))
            .run();
        _db.prepare("INSERT INTO outbox (recipient, counter, envelope, created_at) VALUES (?1, ?2, ?3, ?4)")
            .bind(1, std::string_view(recipient))
            .bind(2, static_cast<std::int64_t>(entry.counter))
            .bindBlob(3, entry.envelope)
            .bind(4, nowMs)
            .run();
    });
    return entry;
}

std::vector<OutboxEntry> NodeStateStore::readOutbox(const char* sql,
                                                    const std::function<void(SqliteStatement&)>& bindArgs) {
    auto stmt = _db.prepare(sql);
    bindArgs(stmt);
    std::vector<OutboxEntry> entries;
    while (stmt.step())
        entries.push_back({stmt.text(0), static_cast<std::uint64_t>(stmt.integer(1)), stmt.optionalBlob(2).value_or(Bytes{}),
                           stmt.integer(3)});
    return entries;
}

std::vector<OutboxEntry> NodeStateStore::outbox() {
    std::lock_guard lock(_mutex);
    return readOutbox("SELECT recipient, counter, envelope, created_at FROM outbox ORDER BY recipient, counter",
                      [](SqliteStatement&) {});
}

std::vector<OutboxEntry> NodeStateStore::acknowledge(const std::string& recipient, std::uint64_t counter) {
    std::lock_guard lock(_mutex);
    auto gone = readOutbox(
        "SELECT recipient, counter, envelope, created_at FROM outbox WHERE recipient = ?1 AND counter <= ?2",
        [&](SqliteStatement& s) { s.bind(1, std::string_view(recipient)).bind(2, static_cast<std::int64_t>(counter)); });
    _db.prepare("DELETE FROM outbox WHERE recipient = ?1 AND counter <= ?2")
        .bind(1, std::string_view(recipient))
        .bind(2, static_cast<std::int64_t>(counter))
        .run();
    return gone;
}

std::vector<OutboxEntry> NodeStateStore::expire(std::int64_t olderThanMs) {
    std::lock_guard lock(_mutex);
    auto gone = readOutbox("SELECT recipient, counter, envelope, created_at FROM outbox WHERE created_at < ?1",
                           [&](SqliteStatement& s) { s.bind(1, olderThanMs); });
    _db.prepare("DELETE FROM outbox WHERE created_at < ?1").bind(1, olderThanMs).run();
    return gone;
}

std::uint64_t NodeStateStore::expected(const std::string& sender, std::uint64_t epoch) {
    std::lock_guard lock(_mutex);
    auto stmt = _db.prepare("SELECT next FROM in_counters WHERE sender = ?1 AND epoch = ?2");
    stmt.bind(1, std::string_view(sender)).bind(2, static_cast<std::int64_t>(epoch));
    return stmt.step() ? static_cast<std::uint64_t>(stmt.integer(0)) : 1;
}

void NodeStateStore::setExpected(const std::string& sender, std::uint64_t epoch, std::uint64_t next) {
    std::lock_guard lock(_mutex);
    _db.prepare(
           "INSERT INTO in_counters (sender, epoch, next) VALUES (?1, ?2, ?3)"
           " ON CONFLICT (sender, epoch) DO UPDATE SET next = excluded.next")
        .bind(1, std::string_view(sender))
        .bind(2, static_cast<std::int64_t>(epoch))
        .bind(3, static_cast<std::int64_t>(next))
        .run();
}

bool NodeStateStore::markSeen(const Bytes& messageId, std::int64_t nowMs) {
    std::lock_guard lock(_mutex);
    _db.prepare("INSERT OR IGNORE INTO seen (message_id, seen_at) VALUES (?1, ?2)").bindBlob(1, messageId).bind(2, nowMs).run();
    return _db.changes() == 1;
}

void NodeStateStore::forgetSeenBefore(std::int64_t olderThanMs) {
    std::lock_guard lock(_mutex);
    _db.prepare("DELETE FROM seen WHERE seen_at < ?1").bind(1, olderThanMs).run();
}

}  // namespace tarvex::corelib::node
