#include "node_state_store.h"

#include <sodium.h>

#include "core_failure.h"
#include "store/sqlite_statement.h"

namespace tarvex::corelib::node {

namespace {

// Write-ahead logging: a commit is one append to the log. Commits are synced (FULL) by default:
// the next counter expected from a sender is written before the acknowledgement goes out. A kept
// envelope is written NORMAL (survives a crash of the program, may be lost with the machine's
// power) and goes out at once, the log synced meanwhile (`syncKept`) and before the sender reports
// the payload sent; its counter is within a reservation synced before, so a lost envelope never
// leaves its counter to another payload (the recipient, asking for it, hears it is gone). What
// only saves work is written NORMAL too: dropping acknowledged envelopes (a lost drop sends them
// again, and the receiver drops the repeats) and the ids of uncounted envelopes seen (replay
// protection within their two-minute window).
class Relaxed {
  public:
    explicit Relaxed(SqliteDatabase& db) : _db(db) { _db.exec("PRAGMA synchronous=NORMAL"); }
    ~Relaxed() {
        try {
            _db.exec("PRAGMA synchronous=FULL");
        } catch (...) {
        }
    }
    Relaxed(const Relaxed&) = delete;
    Relaxed& operator=(const Relaxed&) = delete;

  private:
    SqliteDatabase& _db;
};

// How far ahead of the counters used towards a recipient the file reserves: a new reservation is
// written with the envelope that comes halfway through the last one, and synced with it.
constexpr std::uint64_t kReserveAhead = 64;

}  // namespace

NodeStateStore::NodeStateStore(const std::filesystem::path& file)
    : _db(file, "node state"), _log(file, "node state") {
    {
        auto mode = _db.prepare("PRAGMA journal_mode=WAL");
        if (!mode.step() || mode.text(0) != "wal")
            throw CoreFailure("node state: cannot use write-ahead logging");
    }
    _db.exec("PRAGMA synchronous=FULL");
    _db.setGroupCommit({"PRAGMA synchronous=NORMAL", "PRAGMA synchronous=FULL", [this](bool committed) {
                            if (committed)
                                _log.written();
                            else
                                _keptLost = true;
                        }});
    _db.exec(
        "CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value INTEGER NOT NULL);"
        "CREATE TABLE IF NOT EXISTS out_counters (recipient TEXT PRIMARY KEY, next INTEGER NOT NULL);"
        "CREATE TABLE IF NOT EXISTS outbox (recipient TEXT NOT NULL, counter INTEGER NOT NULL,"
        " envelope BLOB NOT NULL, created_at INTEGER NOT NULL, PRIMARY KEY (recipient, counter));"
        "CREATE TABLE IF NOT EXISTS in_counters (sender TEXT NOT NULL, epoch INTEGER NOT NULL,"
        " next INTEGER NOT NULL, PRIMARY KEY (sender, epoch));"
        "CREATE TABLE IF NOT EXISTS seen (message_id BLOB PRIMARY KEY, seen_at INTEGER NOT NULL);"
        "CREATE TABLE IF NOT EXISTS device_lists (identity TEXT PRIMARY KEY, version INTEGER NOT NULL,"
        " signed BLOB NOT NULL);"
        "CREATE TABLE IF NOT EXISTS conference_rooms (conf_id TEXT PRIMARY KEY, name TEXT NOT NULL,"
        " waiting_room INTEGER NOT NULL, access_code_hash TEXT, extra_flag INTEGER NOT NULL,"
        " created_at INTEGER NOT NULL);");
    auto read = _db.prepare("SELECT value FROM meta WHERE key = 'epoch'");
    if (read.step()) {
        _epoch = static_cast<std::uint64_t>(read.integer(0));
    } else {
        std::int64_t fresh = 0;
        while (fresh <= 0) randombytes_buf(&fresh, sizeof fresh);
        _db.prepare("INSERT INTO meta (key, value) VALUES ('epoch', ?1)").bind(1, fresh).run();
        _epoch = static_cast<std::uint64_t>(fresh);
    }
    reserveForEveryRecipient();
}

void NodeStateStore::reserveForEveryRecipient() {
    // Every recipient this file has sent to gets its next counters reserved in one synced commit,
    // so the first envelope of this run to each need not wait for a sync of its own (a restart in a
    // server of fifty members otherwise synced the disk fifty times, one after the other, before it
    // sent its first fifty envelopes, and held the delivery of what came in meanwhile).
    std::vector<std::pair<std::string, std::uint64_t>> counters;
    {
        auto read = _db.prepare("SELECT recipient, next FROM out_counters");
        while (read.step()) counters.emplace_back(read.text(0), static_cast<std::uint64_t>(read.integer(1)));
    }
    if (counters.empty()) return;
    _db.transaction([&] {
        _db.exec(("UPDATE out_counters SET next = next + " + std::to_string(kReserveAhead)).c_str());
    });
    for (const auto& [recipient, next] : counters)
        _out.emplace(recipient, OutCounter{next, next + kReserveAhead, next + kReserveAhead});
}

NodeStateStore::~NodeStateStore() {
    try {
        _db.transaction([&] {
            for (const auto& [recipient, counter] : _out)
                if (counter.next < counter.written)
                    _db.prepare("UPDATE out_counters SET next = ?2 WHERE recipient = ?1")
                        .bind(1, std::string_view(recipient))
                        .bind(2, static_cast<std::int64_t>(counter.next))
                        .run();
        });
    } catch (const std::exception&) {
        // The reservation stays: the next run skips the counters in it, and their recipient, asking
        // for them, hears that they are gone.
    }
}

NodeStateStore::OutCounter& NodeStateStore::outCounter(const std::string& recipient) {
    const auto it = _out.find(recipient);
    if (it != _out.end()) return it->second;
    auto next = _db.prepare("SELECT next FROM out_counters WHERE recipient = ?1");
    next.bind(1, std::string_view(recipient));
    // What the file holds counts as synced: the first sync of this run syncs it, before any
    // envelope past it goes out.
    const std::uint64_t first = next.step() ? static_cast<std::uint64_t>(next.integer(0)) : 1;
    return _out.emplace(recipient, OutCounter{first, first, first}).first->second;
}

OutboxEntry NodeStateStore::enqueue(const std::string& recipient, std::int64_t nowMs,
                                    const std::function<Bytes(std::uint64_t)>& build) {
    std::lock_guard lock(_mutex);
    auto& counter = outCounter(recipient);
    OutboxEntry entry{recipient, counter.next, build(counter.next), nowMs};
    const bool reserve = entry.counter + kReserveAhead / 2 >= counter.written;
    const auto reservation = reserve ? entry.counter + kReserveAhead : counter.written;
    {
        // Kept with the envelopes around it in one commit (one for a message to many): made by the
        // next sync or the next other write here.
        _db.grouped([&] {
            if (reserve)
                _db.prepare(
                       "INSERT INTO out_counters (recipient, next) VALUES (?1, ?2)"
                       " ON CONFLICT (recipient) DO UPDATE SET next = excluded.next")
                    .bind(1, std::string_view(recipient))
                    .bind(2, static_cast<std::int64_t>(reservation))
                    .run();
            _db.prepare(
                   "INSERT INTO outbox (recipient, counter, envelope, created_at) VALUES (?1, ?2, ?3, ?4)")
                .bind(1, std::string_view(recipient))
                .bind(2, static_cast<std::int64_t>(entry.counter))
                .bindBlob(3, entry.envelope)
                .bind(4, nowMs)
                .run();
        });
    }
    counter.next = entry.counter + 1;
    counter.written = reservation;
    // A counter past the synced reservation (the first of a run, or one of many sent at once) waits
    // for the disk before it may go out.
    if (entry.counter >= counter.synced) {
        commitKept();
        _log.sync();
        counter.synced = counter.written;
    }
    return entry;
}

void NodeStateStore::commitKept() {
    _db.commitGroup();
    if (_keptLost) {
        _keptLost = false;
        throw CoreFailure("node state: envelopes waiting for their commit were lost");
    }
}

void NodeStateStore::syncKept() {
    std::vector<std::pair<std::string, std::uint64_t>> reserved;
    {
        std::lock_guard lock(_mutex);
        for (const auto& [recipient, counter] : _out)
            if (counter.synced < counter.written) reserved.emplace_back(recipient, counter.written);
        commitKept();
    }
    _log.sync();
    std::lock_guard lock(_mutex);
    for (const auto& [recipient, written] : reserved) {
        auto& synced = _out[recipient].synced;
        synced = std::max(synced, written);
    }
}

std::vector<OutboxEntry> NodeStateStore::readOutbox(const char* sql,
                                                    const std::function<void(SqliteStatement&)>& bindArgs) {
    auto stmt = _db.prepare(sql);
    bindArgs(stmt);
    std::vector<OutboxEntry> entries;
    while (stmt.step())
        entries.push_back({stmt.text(0), static_cast<std::uint64_t>(stmt.integer(1)),
                           stmt.optionalBlob(2).value_or(Bytes{}), stmt.integer(3)});
    return entries;
}

std::vector<OutboxEntry> NodeStateStore::outbox() {
    std::lock_guard lock(_mutex);
    return readOutbox(
        "SELECT recipient, counter, envelope, created_at FROM outbox ORDER BY recipient, counter",
        [](SqliteStatement&) {});
}

std::vector<OutboxEntry> NodeStateStore::acknowledge(const std::string& recipient, std::uint64_t counter) {
    std::lock_guard lock(_mutex);
    Relaxed relaxed(_db);
    std::vector<OutboxEntry> gone;
    _db.transaction([&] {
        gone = readOutbox(
            "SELECT recipient, counter, envelope, created_at FROM outbox WHERE recipient = ?1 AND counter <= "
            "?2",
            [&](SqliteStatement& s) {
                s.bind(1, std::string_view(recipient)).bind(2, static_cast<std::int64_t>(counter));
            });
        if (gone.empty()) return;
        _db.prepare("DELETE FROM outbox WHERE recipient = ?1 AND counter <= ?2")
            .bind(1, std::string_view(recipient))
            .bind(2, static_cast<std::int64_t>(counter))
            .run();
    });
    return gone;
}

std::vector<OutboxEntry> NodeStateStore::kept(const std::string& recipient, std::uint64_t from,
                                              std::uint64_t to) {
    std::lock_guard lock(_mutex);
    return readOutbox(
        "SELECT recipient, counter, envelope, created_at FROM outbox WHERE recipient = ?1 AND counter >= ?2"
        " AND counter < ?3 ORDER BY counter",
        [&](SqliteStatement& s) {
            s.bind(1, std::string_view(recipient))
                .bind(2, static_cast<std::int64_t>(from))
                .bind(3, static_cast<std::int64_t>(to));
        });
}

std::uint64_t NodeStateStore::oldestKept(const std::string& recipient) {
    std::lock_guard lock(_mutex);
    const auto next = outCounter(recipient).next;
    auto stmt = _db.prepare("SELECT MIN(counter) FROM outbox WHERE recipient = ?1");
    stmt.bind(1, std::string_view(recipient));
    return stmt.step() && !stmt.isNull(0) ? static_cast<std::uint64_t>(stmt.integer(0)) : next;
}

std::uint64_t NodeStateStore::firstKeptFrom(const std::string& recipient, std::uint64_t from) {
    std::lock_guard lock(_mutex);
    const auto next = outCounter(recipient).next;
    auto stmt = _db.prepare("SELECT MIN(counter) FROM outbox WHERE recipient = ?1 AND counter >= ?2");
    stmt.bind(1, std::string_view(recipient)).bind(2, static_cast<std::int64_t>(from));
    return stmt.step() && !stmt.isNull(0) ? static_cast<std::uint64_t>(stmt.integer(0))
                                          : std::max(from, next);
}

std::vector<OutboxEntry> NodeStateStore::waiting(std::int64_t sentBeforeMs, std::size_t perRecipient) {
    std::lock_guard lock(_mutex);
    return readOutbox(
        "SELECT recipient, counter, envelope, created_at FROM (SELECT recipient, counter, envelope, "
        "created_at,"
        " ROW_NUMBER() OVER (PARTITION BY recipient ORDER BY counter) AS rank FROM outbox WHERE created_at < "
        "?1)"
        " WHERE rank <= ?2 ORDER BY recipient, counter",
        [&](SqliteStatement& s) {
            s.bind(1, sentBeforeMs).bind(2, static_cast<std::int64_t>(perRecipient));
        });
}

std::vector<OutboxEntry> NodeStateStore::expire(std::int64_t olderThanMs) {
    std::lock_guard lock(_mutex);
    Relaxed relaxed(_db);
    std::vector<OutboxEntry> gone;
    _db.transaction([&] {
        gone = readOutbox("SELECT recipient, counter, envelope, created_at FROM outbox WHERE created_at < ?1",
                          [&](SqliteStatement& s) { s.bind(1, olderThanMs); });
        if (!gone.empty()) _db.prepare("DELETE FROM outbox WHERE created_at < ?1").bind(1, olderThanMs).run();
    });
    return gone;
}

std::uint64_t NodeStateStore::expected(const std::string& sender, std::uint64_t epoch) {
    {
        std::lock_guard cached(_expectedMutex);
        if (const auto it = _expected.find({sender, epoch}); it != _expected.end()) return it->second;
    }
    std::lock_guard lock(_mutex);
    std::lock_guard cached(_expectedMutex);
    if (const auto it = _expected.find({sender, epoch}); it != _expected.end()) return it->second;
    auto stmt = _db.prepare("SELECT next FROM in_counters WHERE sender = ?1 AND epoch = ?2");
    stmt.bind(1, std::string_view(sender)).bind(2, static_cast<std::int64_t>(epoch));
    const std::uint64_t next = stmt.step() ? static_cast<std::uint64_t>(stmt.integer(0)) : 1;
    _expected[{sender, epoch}] = next;
    return next;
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
    std::lock_guard cached(_expectedMutex);
    _expected[{sender, epoch}] = next;
}

void NodeStateStore::setExpected(const std::vector<Expected>& counters) {
    if (counters.empty()) return;
    std::lock_guard lock(_mutex);
    _db.transaction([&] {
        for (const auto& c : counters)
            _db.prepare(
                   "INSERT INTO in_counters (sender, epoch, next) VALUES (?1, ?2, ?3)"
                   " ON CONFLICT (sender, epoch) DO UPDATE SET next = excluded.next")
                .bind(1, std::string_view(c.sender))
                .bind(2, static_cast<std::int64_t>(c.epoch))
                .bind(3, static_cast<std::int64_t>(c.next))
                .run();
    });
    std::lock_guard cached(_expectedMutex);
    for (const auto& c : counters) _expected[{c.sender, c.epoch}] = c.next;
}

bool NodeStateStore::markSeen(const Bytes& messageId, std::int64_t nowMs) {
    std::lock_guard lock(_mutex);
    Relaxed relaxed(_db);
    _db.prepare("INSERT OR IGNORE INTO seen (message_id, seen_at) VALUES (?1, ?2)")
        .bindBlob(1, messageId)
        .bind(2, nowMs)
        .run();
    return _db.changes() == 1;
}

void NodeStateStore::forgetSeenBefore(std::int64_t olderThanMs) {
    std::lock_guard lock(_mutex);
    Relaxed relaxed(_db);
    _db.prepare("DELETE FROM seen WHERE seen_at < ?1").bind(1, olderThanMs).run();
}

void NodeStateStore::saveDeviceList(const std::string& identity, std::uint64_t version,
                                    const Bytes& signedList) {
    std::lock_guard lock(_mutex);
    _db.prepare(
           "INSERT INTO device_lists (identity, version, signed) VALUES (?1, ?2, ?3)"
           " ON CONFLICT (identity) DO UPDATE SET version = excluded.version, signed = excluded.signed"
           " WHERE excluded.version > device_lists.version")
        .bind(1, std::string_view(identity))
        .bind(2, static_cast<std::int64_t>(version))
        .bindBlob(3, signedList)
        .run();
}

std::vector<Bytes> NodeStateStore::deviceLists() {
    std::lock_guard lock(_mutex);
    auto stmt = _db.prepare("SELECT signed FROM device_lists");
    std::vector<Bytes> out;
    while (stmt.step()) out.push_back(stmt.optionalBlob(0).value_or(Bytes{}));
    return out;
}

void NodeStateStore::saveRoom(const StoredRoom& room) {
    std::lock_guard lock(_mutex);
    _db.prepare(
           "INSERT INTO conference_rooms (conf_id, name, waiting_room, access_code_hash, extra_flag, "
           "created_at)"
           " VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT (conf_id) DO UPDATE SET name = excluded.name,"
           " waiting_room = excluded.waiting_room, access_code_hash = excluded.access_code_hash,"
           " extra_flag = excluded.extra_flag")
        .bind(1, std::string_view(room.confId))
        .bind(2, std::string_view(room.name))
        .bind(3, static_cast<std::int64_t>(room.waitingRoom))
        .bind(4, room.accessCodeHash)
        .bind(5, static_cast<std::int64_t>(room.extraFlag))
        .bind(6, room.createdAt)
        .run();
}

std::vector<StoredRoom> NodeStateStore::rooms() {
    std::lock_guard lock(_mutex);
    auto stmt = _db.prepare(
        "SELECT conf_id, name, waiting_room, access_code_hash, extra_flag, created_at FROM conference_rooms"
        " ORDER BY created_at DESC, conf_id");
    std::vector<StoredRoom> out;
    while (stmt.step())
        out.push_back({stmt.text(0), stmt.text(1), stmt.integer(2) != 0, stmt.optionalText(3),
                       stmt.integer(4) != 0, stmt.integer(5)});
    return out;
}

bool NodeStateStore::deleteRoom(const std::string& confId) {
    std::lock_guard lock(_mutex);
    _db.prepare("DELETE FROM conference_rooms WHERE conf_id = ?1").bind(1, std::string_view(confId)).run();
    return _db.changes() == 1;
}

}  // namespace tarvex::corelib::node
