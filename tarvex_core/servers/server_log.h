#pragma once
// Every server's log of signed operations and its materialised state, in "servers.db" of the
// data folder (SQLite, WAL; each change is one transaction, so a kill loses at most the last).
// The folded states are also held in memory, read from the file once when it opens and replaced
// by every write that commits, so reading a state (for every channel message that arrives) costs
// neither a query nor a parse.
//
// The state is the fold of the server's operations in fold order (`fold_order.h`), each
// checked by `applyOp` at its point of the log, so the same set of operations gives the same
// state on every member's machine whatever order they arrived in. An operation is taken into the
// log only when its signature verifies and it is the author's next one (per-author sequence);
// one that its author's rights do not cover at its point of the log stays in the log without
// effect, so it counts again if an operation that sorts before it arrives later.

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "servers/server_op.h"
#include "servers/server_state.h"
#include "store/sqlite_database.h"

namespace tarvex::corelib {

enum class OpStatus {
    applied,
    unauthorised,  // in the log, without effect at its point
    duplicate,     // already in the log
    forged,        // the signature does not verify
    replayed,      // the author's sequence number or lamport time was used before
    gap,           // earlier operations of the author are missing: catch up first
    unknownServer,
};

struct OpOutcome {
    OpStatus status;
    std::string reason;
};

// What a write or an applied batch changed: the server before (absent when it was not known)
// and after.
struct ServerChange {
    std::string serverId;
    std::optional<ServerState> before;
    ServerState after;
    std::uint32_t opsApplied = 0;
};

struct BatchResult {
    std::vector<OpOutcome> outcomes;    // in the batch's order
    std::vector<ServerChange> changes;  // one per server that changed
};

// How far a peer's copy of a server's log reaches: the highest sequence number per author.
using VersionVector = std::map<std::string, std::uint64_t>;

class ServerLog {
  public:
    static constexpr const char* kFileName = "servers.db";

    explicit ServerLog(const std::filesystem::path& file);

    // Signs and appends a local operation. It is checked against the current state first; a
    // refusal throws CoreFailure with the reason and stores nothing.
    std::pair<ServerOp, ServerChange> write(const OpAuthor& author, const std::string& serverId,
                                            const std::string& kind, const std::string& body);

    // Verifies, stores and folds operations from other members (live or catch-up).
    BatchResult apply(std::vector<ServerOp> ops);

    std::optional<ServerState> state(const std::string& serverId);
    std::vector<ServerState> states();
    // The same without a copy: null when the server is not known. A later change replaces the
    // state held here and leaves what was handed out as it was.
    std::shared_ptr<const ServerState> sharedState(const std::string& serverId);
    std::vector<std::shared_ptr<const ServerState>> sharedStates();
    // The operations a peer at `known` lacks, in log order.
    std::vector<ServerOp> opsSince(const std::string& serverId, const VersionVector& known);
    VersionVector versionVector(const std::string& serverId);
    std::optional<std::vector<std::uint8_t>> asset(const std::string& hash);

    const std::filesystem::path& file() const { return _file; }

  private:
    struct Head {
        std::uint64_t lamport = 0;
        std::string author;
        std::string hash;
    };

    // The state as last committed (from memory); with the lock held.
    std::optional<ServerState> loadState(const std::string& serverId);
    void loadStates();
    std::optional<Head> loadHead(const std::string& serverId);
    // The highest sequence number of every chain (`ServerOp::chainKey`) of the server.
    VersionVector heads(const std::string& serverId);
    void storeOp(const ServerOp& op, const std::string& hash);
    // Writes the state's row and stages it for memory, which takes it once the transaction
    // commits (`transaction`); a rolled back transaction leaves memory as the file is.
    void storeState(const ServerState& state, const Head& head);
    void transaction(const std::function<void()>& body);
    OpOutcome admit(const ServerOp& op, const std::string& hash);
    ServerState refold(const std::string& serverId, const std::map<std::string, OpOutcome*>& watched);

    std::filesystem::path _file;
    std::mutex _mutex;
    SqliteDatabase _db;
    // Every row of "server_state" as committed, states that do not exist yet included.
    std::map<std::string, std::shared_ptr<const ServerState>> _states;
    std::map<std::string, std::shared_ptr<const ServerState>> _staged;
};

}  // namespace tarvex::corelib
