#pragma once
// "node.db" in the data folder: what makes delivery exactly once and in order across restarts.
// The sending side keeps its counter per recipient and every kept envelope until the recipient
// acknowledges it; the receiving side keeps the next counter it expects from each sender's series
// and the ids of recent envelopes that carry no counter. One connection under one mutex, in
// write-ahead logging; which commits are synced to the disk is told in node_state_store.cpp.

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "envelope.h"
#include "store/log_sync.h"
#include "store/sqlite_database.h"

namespace tarvex::corelib::node {

struct OutboxEntry {
    std::string recipient;
    std::uint64_t counter = 0;
    Bytes envelope;
    std::int64_t createdAtMs = 0;
};

// A meeting room of this user's (conferences); the access code is kept only as a password hash.
struct StoredRoom {
    std::string confId;
    std::string name;
    bool waitingRoom = true;
    std::optional<std::string> accessCodeHash;
    bool extraFlag = false;
    std::int64_t createdAt = 0;
};

class NodeStateStore {
  public:
    static constexpr const char* kFileName = "node.db";
    explicit NodeStateStore(const std::filesystem::path& file);
    // Gives back the counters reserved and not used, so the next run goes on from the next one.
    ~NodeStateStore();
    NodeStateStore(const NodeStateStore&) = delete;
    NodeStateStore& operator=(const NodeStateStore&) = delete;

    // This installation's counter series; new when the file is new.
    std::uint64_t epoch() const { return _epoch; }

    // Takes the next counter towards a recipient and keeps the envelope `build` makes for it. The
    // envelope may go out at once: its counter lies within a reservation already on the disk, so
    // no counter is used twice whatever is lost. It shares a commit with the envelopes kept after it (one
    // commit for a message to many) and is durable after the next `syncKept`, which commits it.
    OutboxEntry enqueue(const std::string& recipient, std::int64_t nowMs,
                        const std::function<Bytes(std::uint64_t counter)>& build);
    // Every envelope kept so far is on the disk for good when it returns; throws CoreFailure when
    // the disk fails.
    void syncKept();
    std::vector<OutboxEntry> outbox();
    // Drops what the recipient acknowledged: every kept envelope up to `counter` of our epoch.
    std::vector<OutboxEntry> acknowledge(const std::string& recipient, std::uint64_t counter);
    // The kept envelopes towards a recipient with counters in [from, to), in counter order.
    std::vector<OutboxEntry> kept(const std::string& recipient, std::uint64_t from, std::uint64_t to);
    // The lowest counter still kept towards a recipient (the next one to be used when none is):
    // every counter below it was acknowledged or expired.
    std::uint64_t oldestKept(const std::string& recipient);
    // The lowest counter at or above `from` still kept towards a recipient (when none is, `from`
    // or the next one to be used, whichever is higher): every counter from `from` up to it was
    // acknowledged, expired or never used (reserved by a run that crashed).
    std::uint64_t firstKeptFrom(const std::string& recipient, std::uint64_t from);
    // The oldest unacknowledged envelopes sent before that time, at most so many per recipient.
    std::vector<OutboxEntry> waiting(std::int64_t sentBeforeMs, std::size_t perRecipient);
    // Drops envelopes older than the retention.
    std::vector<OutboxEntry> expire(std::int64_t olderThanMs);

    // The next counter expected from a sender's series (1 for a series never seen).
    std::uint64_t expected(const std::string& sender, std::uint64_t epoch);
    void setExpected(const std::string& sender, std::uint64_t epoch, std::uint64_t next);
    // Many senders' next counters in one synced transaction; all or none.
    struct Expected {
        std::string sender;
        std::uint64_t epoch = 0;
        std::uint64_t next = 0;
    };
    void setExpected(const std::vector<Expected>& counters);

    // Records an uncounted envelope's id; false when it was seen before.
    bool markSeen(const Bytes& messageId, std::int64_t nowMs);
    void forgetSeenBefore(std::int64_t olderThanMs);

    // Device lists (device_list.h) in their signed form; a save keeps the higher version.
    void saveDeviceList(const std::string& identity, std::uint64_t version, const Bytes& signedList);
    std::vector<Bytes> deviceLists();

    void saveRoom(const StoredRoom& room);
    std::vector<StoredRoom> rooms();
    bool deleteRoom(const std::string& confId);

  private:
    // The counters towards one recipient. The file holds a reservation: every counter used is
    // below it, and the next run starts there.
    struct OutCounter {
        std::uint64_t next = 1;
        std::uint64_t written = 1;  // the reservation in the file, perhaps not synced yet
        std::uint64_t synced = 1;   // the reservation known to be on the disk
    };
    OutCounter& outCounter(const std::string& recipient);  // under `_mutex`
    void reserveForEveryRecipient();                       // at the start of a run

    // Commits the envelopes kept since the last commit (under `_mutex`); throws CoreFailure when a
    // commit of them failed since the last.
    void commitKept();
    std::vector<OutboxEntry> readOutbox(const char* sql,
                                        const std::function<void(SqliteStatement&)>& bindArgs);

    std::mutex _mutex;
    // The counters expected, as written: read on every counted delivery, which must not wait for
    // another thread's synced write to this file.
    std::mutex _expectedMutex;
    std::map<std::pair<std::string, std::uint64_t>, std::uint64_t> _expected;
    SqliteDatabase _db;
    LogSync _log;
    bool _keptLost = false;  // a commit of kept envelopes failed (under `_mutex`)
    std::map<std::string, OutCounter> _out;
    std::uint64_t _epoch = 0;
};

}  // namespace tarvex::corelib::node
