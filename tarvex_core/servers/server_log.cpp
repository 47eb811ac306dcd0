/*
 * Keeps signed operations in SQLite and folds them into server states that readers get from
 * memory. A local operation enters through write, which builds, signs and checks it against the
 * current state; foreign ones enter through apply, which admits each, then either extends the
 * state or has refold rebuild it from the stored log. Both run storeOp and storeState inside
 * transaction, which publishes the staged states once the database has committed. Public reads and
 * writes take one non-recursive mutex, so the private helpers rely on the caller's lock and must
 * not call back into them.
 */
#include "servers/server_log.h"

#include <algorithm>
#include <cstdint>
#include <nlohmann/json.hpp>
#include <set>
#include <tuple>

#include "core_failure.h"
#include "servers/fold_order.h"
#include "store/sqlite_statement.h"

namespace tarvex::corelib {

namespace {

// Column numbers follow kSelectOps, whose order matches the fields of ServerOp, so the query and
// this initialiser must change together.
ServerOp opFromRow(const SqliteStatement& row) {
    const auto signature = row.optionalBlob(6).value_or(std::vector<std::uint8_t>{});
    return {row.text(0),
            row.text(1),
            static_cast<std::uint64_t>(row.integer(2)),
            static_cast<std::uint64_t>(row.integer(3)),
            row.text(4),
            row.text(5),
            signature,
            row.text(7)};
}

constexpr const char* kSelectOps =
    "SELECT server_id, author, seq, lamport, kind, body, signature, lane FROM ops WHERE server_id = ? "
    "ORDER BY lamport, author, hash";

}  // namespace

ServerLog::ServerLog(const std::filesystem::path& file) : _file(file), _db(file, "server log") {
    _db.exec("PRAGMA journal_mode=WAL");
    _db.exec("PRAGMA synchronous=NORMAL");
    constexpr const char* kOpsColumns =
        " server_id TEXT NOT NULL, author TEXT NOT NULL, lane TEXT NOT NULL DEFAULT '', seq INTEGER NOT NULL,"
        " lamport INTEGER NOT NULL, kind TEXT NOT NULL, body TEXT NOT NULL, signature BLOB NOT NULL,"
        " hash TEXT NOT NULL UNIQUE, PRIMARY KEY (server_id, author, lane, seq))";
    // No rows means the table does not exist yet; then the rebuild is skipped and the plain CREATE
    // below makes it.
    bool hasOps = false, hasLane = false;
    {
        auto columns = _db.prepare("SELECT name FROM pragma_table_info('ops')");
        while (columns.step()) {
            hasOps = true;
            if (columns.text(0) == "lane") hasLane = true;
        }
    }
    if (hasOps && !hasLane) {
        // A log from before lanes: its operations move to the lane-less chain, unchanged.
        _db.transaction([&] {
            // SQLite cannot alter a primary key in place, so the table is rebuilt. Hashes are
            // copied as they are and stay valid, because signedBytes adds nothing for an empty
            // lane.
            _db.exec((std::string("CREATE TABLE ops_laned (") + kOpsColumns).c_str());
            _db.exec(
                "INSERT INTO ops_laned (server_id, author, lane, seq, lamport, kind, body, signature, hash)"
                " SELECT server_id, author, '', seq, lamport, kind, body, signature, hash FROM ops");
            _db.exec("DROP TABLE ops");
            _db.exec("ALTER TABLE ops_laned RENAME TO ops");
        });
    }
    _db.exec((std::string("CREATE TABLE IF NOT EXISTS ops (") + kOpsColumns).c_str());
    // Created after the rebuild, because dropping the old table drops its indexes too.
    _db.exec("CREATE INDEX IF NOT EXISTS ops_order ON ops (server_id, lamport, author, hash)");
    _db.exec(
        "CREATE TABLE IF NOT EXISTS server_state ("
        " server_id TEXT PRIMARY KEY, state TEXT NOT NULL,"
        " head_lamport INTEGER NOT NULL, head_author TEXT NOT NULL, head_hash TEXT NOT NULL)");
    _db.exec("CREATE TABLE IF NOT EXISTS assets (hash TEXT PRIMARY KEY, bytes BLOB NOT NULL)");
    loadStates();
}

void ServerLog::loadStates() {
    _states.clear();
    auto rows = _db.prepare("SELECT server_id, state FROM server_state");
    while (rows.step())
        _states[rows.text(0)] =
            std::make_shared<const ServerState>(stateFromJson(nlohmann::json::parse(rows.text(1))));
}

// Returns a copy the caller may change. A server whose row is there but whose state does not exist
// yet gives nothing, the same as an unknown one.
std::optional<ServerState> ServerLog::loadState(const std::string& serverId) {
    const auto it = _states.find(serverId);
    if (it == _states.end() || !it->second->exists()) return std::nullopt;
    return *it->second;
}

// Reads the database, so unlike loadState it also finds servers whose state does not exist yet;
// write needs this to refuse a second creation.
std::optional<ServerLog::Head> ServerLog::loadHead(const std::string& serverId) {
    auto row =
        _db.prepare("SELECT head_lamport, head_author, head_hash FROM server_state WHERE server_id = ?");
    row.bind(1, std::string_view(serverId));
    if (!row.step()) return std::nullopt;
    return Head{static_cast<std::uint64_t>(row.integer(0)), row.text(1), row.text(2)};
}

void ServerLog::storeOp(const ServerOp& op, const std::string& hash) {
    _db.prepare(
           "INSERT INTO ops (server_id, author, seq, lamport, kind, body, signature, hash, lane) "
           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)")
        .bind(1, std::string_view(op.serverId))
        .bind(2, std::string_view(op.author))
        .bind(3, static_cast<std::int64_t>(op.seq))
        .bind(4, static_cast<std::int64_t>(op.lamport))
        .bind(5, std::string_view(op.kind))
        .bind(6, std::string_view(op.body))
        .bindBlob(7, op.signature)
        .bind(8, std::string_view(hash))
        .bind(9, std::string_view(op.lane))
        .run();
    // Images are kept even when the operation is then refused, since a later refold may still
    // accept it. Equal images share one row, and a repeated insert is ignored.
    if (auto image = imageOf(op)) {
        _db.prepare("INSERT OR IGNORE INTO assets (hash, bytes) VALUES (?, ?)")
            .bind(1, std::string_view(blake2bHex(*image)))
            .bindBlob(2, std::move(image))
            .run();
    }
}

void ServerLog::storeState(const ServerState& state, const Head& head) {
    _db.prepare(
           "INSERT INTO server_state (server_id, state, head_lamport, head_author, head_hash) VALUES (?, ?, "
           "?, ?, ?) "
           "ON CONFLICT (server_id) DO UPDATE SET state = excluded.state, head_lamport = "
           "excluded.head_lamport, "
           "head_author = excluded.head_author, head_hash = excluded.head_hash")
        .bind(1, std::string_view(state.serverId))
        .bind(2, std::string_view(stateToJson(state).dump()))
        .bind(3, static_cast<std::int64_t>(head.lamport))
        .bind(4, std::string_view(head.author))
        .bind(5, std::string_view(head.hash))
        .run();
    _staged[state.serverId] = std::make_shared<const ServerState>(state);
}

// Memory follows the file: states staged by body move into _states only after the commit, and an
// exception discards them and passes on. loadState therefore shows the old state while body runs.
void ServerLog::transaction(const std::function<void()>& body) {
    _staged.clear();
    try {
        _db.transaction(body);
    } catch (...) {
        _staged.clear();
        throw;
    }
    for (auto& [serverId, state] : _staged) _states[serverId] = std::move(state);
    _staged.clear();
}

// Decides whether an operation may enter the log and stores it if so. Applied here means only
// stored; whether the author had the right is settled afterwards through applyOp.
OpOutcome ServerLog::admit(const ServerOp& op, const std::string& hash) {
    if (!op.verify()) return {OpStatus::forged, "the signature does not verify"};
    {
        // Checked before the sequence, so a resent operation is reported as a duplicate and not as
        // a replay.
        auto same = _db.prepare("SELECT 1 FROM ops WHERE hash = ?");
        same.bind(1, std::string_view(hash));
        if (same.step()) return {OpStatus::duplicate, "already applied"};
    }
    if (op.kind != "create") {
        auto known = _db.prepare("SELECT 1 FROM ops WHERE server_id = ? LIMIT 1");
        known.bind(1, std::string_view(op.serverId));
        if (!known.step()) return {OpStatus::unknownServer, "unknown server: " + op.serverId};
    }
    auto last = _db.prepare(
        "SELECT seq, lamport FROM ops WHERE server_id = ? AND author = ? AND lane = ? ORDER BY seq DESC "
        "LIMIT 1");
    last.bind(1, std::string_view(op.serverId))
        .bind(2, std::string_view(op.author))
        .bind(3, std::string_view(op.lane));
    const std::uint64_t lastSeq = last.step() ? static_cast<std::uint64_t>(last.integer(0)) : 0;
    const std::uint64_t lastLamport = lastSeq ? static_cast<std::uint64_t>(last.integer(1)) : 0;
    // With the chain at number 4 and time 9, number 5 at time 10 goes on, number 4 or time 9 is a
    // replay, and number 7 at time 12 is a gap. An empty chain counts as number 0, so it must
    // start at 1.
    if (op.seq <= lastSeq || (lastSeq && op.lamport <= lastLamport))
        return {OpStatus::replayed, "the author's sequence number or time was used before"};
    if (op.seq != lastSeq + 1) return {OpStatus::gap, "earlier operations of the author are missing"};
    // SQLite integers are signed 64-bit, so a larger time would turn negative and sort first. A
    // time of zero gets this far only on an empty chain.
    if (op.lamport == 0 || op.lamport > static_cast<std::uint64_t>(INT64_MAX))
        return {OpStatus::replayed, "the operation's time is out of range"};
    storeOp(op, hash);
    return {OpStatus::applied, ""};
}

// Rebuilds the state from an empty one over the whole stored log, including the rows just added in
// the open transaction. watched maps hashes to outcomes of the running batch, which get their
// final verdict here.
ServerState ServerLog::refold(const std::string& serverId, const std::map<std::string, OpOutcome*>& watched) {
    std::vector<ServerOp> ops;
    auto rows = _db.prepare(kSelectOps);
    rows.bind(1, std::string_view(serverId));
    while (rows.step()) ops.push_back(opFromRow(rows));

    ServerState state;
    Head head;
    for (const auto& slot : foldOrder(ops)) {
        const auto& op = ops[slot.index];
        const auto hash = op.hash();
        const auto refusal = applyOp(state, op);
        if (const auto it = watched.find(hash); it != watched.end())
            *it->second =
                refusal ? OpOutcome{OpStatus::unauthorised, *refusal} : OpOutcome{OpStatus::applied, ""};
        // The head moves past refused operations too, because they keep their place in the log.
        head = {slot.lamport, op.author, hash};
    }
    if (state.serverId.empty()) state.serverId = serverId;
    storeState(state, head);
    return state;
}

std::pair<ServerOp, ServerChange> ServerLog::write(const OpAuthor& author, const std::string& serverId,
                                                   const std::string& kind, const std::string& body) {
    std::lock_guard lock(_mutex);
    const auto before = loadState(serverId);
    if (kind != "create" && !before) throw CoreFailure("unknown server: " + serverId);
    if (kind == "create" && loadHead(serverId)) throw CoreFailure("the server already exists");

    // A barrier names what its author has seen, so nothing dated before it escapes it.
    std::vector<std::pair<std::string, std::uint64_t>> seen;
    if (isBarrierKind(kind)) {
        for (const auto& [chain, seq] : heads(serverId)) seen.emplace_back(chain, seq);
    }
    // Number 1 and time 1 hold for an empty log; the next lines raise them above the chain's last
    // number and the server's head.
    ServerOp op{serverId, author.peerId, 1, 1, kind, withSeen(kind, body, seen), {}, author.lane};
    if (const auto head = loadHead(serverId)) op.lamport = head->lamport + 1;
    auto last = _db.prepare("SELECT MAX(seq) FROM ops WHERE server_id = ? AND author = ? AND lane = ?");
    last.bind(1, std::string_view(serverId))
        .bind(2, std::string_view(author.peerId))
        .bind(3, std::string_view(author.lane));
    // MAX over no rows still yields one row holding NULL, so a step alone does not prove that the
    // chain has operations.
    if (last.step() && !last.isNull(0)) op.seq = static_cast<std::uint64_t>(last.integer(0)) + 1;
    // Signed only now that number, time, body and lane are settled, since signedBytes covers them;
    // the hash below needs the signature in turn.
    const auto signature = author.sign(op.signedBytes());
    op.signature.assign(signature.begin(), signature.end());

    ServerState after = before.value_or(ServerState{});
    if (const auto refusal = applyOp(after, op)) throw CoreFailure(*refusal);
    const auto hash = op.hash();
    transaction([&] {
        storeOp(op, hash);
        storeState(after, {op.lamport, op.author, hash});
    });
    return {op, ServerChange{serverId, before, after, 1}};
}

BatchResult ServerLog::apply(std::vector<ServerOp> ops) {
    std::lock_guard lock(_mutex);
    // Sorting positions instead of operations keeps outcomes in the caller's order: times 9, 3, 5
    // are processed as positions 1, 2, 0.
    std::vector<std::size_t> order(ops.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    // Log order keeps each author's operations in sequence and puts a creation first.
    std::stable_sort(order.begin(), order.end(),
                     [&](auto a, auto b) { return logOrderLess(ops[a], ops[b]); });

    BatchResult result;
    // Sized once here, because Working::watched keeps pointers into it that a later resize could
    // break.
    result.outcomes.resize(ops.size(), OpOutcome{OpStatus::applied, ""});
    struct Working {
        std::optional<ServerState> before;
        ServerState state;
        std::optional<Head> head;
        bool refold = false;
        bool changed = false;
        std::map<std::string, OpOutcome*> watched;
    };
    std::map<std::string, Working> servers;

    transaction([&] {
        for (const auto index : order) {
            const auto& op = ops[index];
            auto& outcome = result.outcomes[index];
            const auto hash = op.hash();
            outcome = admit(op, hash);
            if (outcome.status != OpStatus::applied) continue;

            auto [it, fresh] = servers.try_emplace(op.serverId);
            auto& work = it->second;
            if (fresh) {
                // Loaded once per server; later operations of the batch build on work, as memory
                // still holds the state from before the transaction.
                work.before = loadState(op.serverId);
                work.state = work.before.value_or(ServerState{});
                work.head = loadHead(op.serverId);
            }
            work.changed = true;
            // An operation dated at or before what was already folded, or a barrier (which may
            // move operations already folded behind it): the state is folded again from the start.
            if (work.refold || isBarrierKind(op.kind) || (work.head && op.lamport <= work.head->lamport)) {
                // With the head at time 7, an ordinary operation at 7 lands here and one at 8 is
                // folded directly below. Once set, the flag holds for the server's remaining
                // operations in the batch, whose outcomes refold fills in.
                work.refold = true;
                work.watched[hash] = &outcome;
                continue;
            }
            if (const auto refusal = applyOp(work.state, op)) outcome = {OpStatus::unauthorised, *refusal};
            work.head = Head{op.lamport, op.author, hash};
        }
        for (auto& [serverId, work] : servers) {
            if (work.refold) {
                work.state = refold(serverId, work.watched);
            } else if (work.changed) {
                if (work.state.serverId.empty()) work.state.serverId = serverId;
                storeState(work.state, *work.head);
            }
        }
    });

    for (auto& [serverId, work] : servers) {
        if (!work.changed) continue;
        // Counted after the refolds, because these may turn an outcome into a refusal.
        // eventsForChange takes a count above 1 as a reason to announce the whole server as
        // updated.
        std::uint32_t applied = 0;
        for (std::size_t i = 0; i < ops.size(); ++i)
            applied += ops[i].serverId == serverId && result.outcomes[i].status == OpStatus::applied;
        std::optional<ServerState> after = work.state.exists() ? std::optional(work.state) : std::nullopt;
        // A server that existed neither before nor after has nothing to report, though its log
        // rows are kept.
        if (!after && !work.before) continue;
        result.changes.push_back({serverId, work.before, after.value_or(work.state), applied});
    }
    return result;
}

std::optional<ServerState> ServerLog::state(const std::string& serverId) {
    std::lock_guard lock(_mutex);
    return loadState(serverId);
}

std::vector<ServerState> ServerLog::states() {
    std::vector<ServerState> out;
    for (const auto& state : sharedStates()) out.push_back(*state);
    return out;
}

std::shared_ptr<const ServerState> ServerLog::sharedState(const std::string& serverId) {
    std::lock_guard lock(_mutex);
    const auto it = _states.find(serverId);
    if (it == _states.end() || !it->second->exists()) return nullptr;
    return it->second;
}

std::vector<std::shared_ptr<const ServerState>> ServerLog::sharedStates() {
    std::lock_guard lock(_mutex);
    std::vector<std::shared_ptr<const ServerState>> out;
    for (const auto& [serverId, state] : _states)
        if (state->exists()) out.push_back(state);
    return out;
}

std::vector<ServerOp> ServerLog::opsSince(const std::string& serverId, const VersionVector& known) {
    std::lock_guard lock(_mutex);
    std::vector<ServerOp> out;
    auto rows = _db.prepare(kSelectOps);
    rows.bind(1, std::string_view(serverId));
    while (rows.step()) {
        auto op = opFromRow(rows);
        // A chain the peer does not list is sent whole; one known up to 3 with numbers 1 to 5
        // stored sends 4 and 5. Refused operations are rows like the others and go along.
        const auto it = known.find(op.chainKey());
        if (it == known.end() || op.seq > it->second) out.push_back(std::move(op));
    }
    return out;
}

VersionVector ServerLog::versionVector(const std::string& serverId) {
    std::lock_guard lock(_mutex);
    return heads(serverId);
}

// Expects the lock to be held, so write can call it where versionVector would lock the mutex a
// second time.
VersionVector ServerLog::heads(const std::string& serverId) {
    VersionVector out;
    auto rows =
        _db.prepare("SELECT author, lane, MAX(seq) FROM ops WHERE server_id = ? GROUP BY author, lane");
    rows.bind(1, std::string_view(serverId));
    while (rows.step()) {
        // A throwaway operation, so that chainKey alone defines the format: author p1 with lane d2
        // gives p1/d2.
        const ServerOp chain{serverId, rows.text(0), 0, 0, {}, {}, {}, rows.text(1)};
        out[chain.chainKey()] = static_cast<std::uint64_t>(rows.integer(2));
    }
    return out;
}

std::optional<std::vector<std::uint8_t>> ServerLog::asset(const std::string& hash) {
    std::lock_guard lock(_mutex);
    auto row = _db.prepare("SELECT bytes FROM assets WHERE hash = ?");
    row.bind(1, std::string_view(hash));
    if (!row.step()) return std::nullopt;
    return row.optionalBlob(0);
}

}  // namespace tarvex::corelib
