#pragma once
// One SQLite connection. Every failure becomes a CoreFailure carrying SQLite's own text, so an
// operation answers with a readable error instead of a crash. Not thread-safe by itself: the
// stores that own a connection serialise their use of it.

#include <filesystem>
#include <functional>
#include <string>
#include <unordered_map>

struct sqlite3;
struct sqlite3_stmt;

namespace tarvex::corelib {

class SqliteStatement;

class SqliteDatabase {
  public:
    // Opens (creating when missing) the file; `what` names the store in error texts; `vfs` names
    // the SQLite VFS to use (the default one when null).
    SqliteDatabase(const std::filesystem::path& file, std::string what, const char* vfs = nullptr);
    ~SqliteDatabase();
    SqliteDatabase(const SqliteDatabase&) = delete;
    SqliteDatabase& operator=(const SqliteDatabase&) = delete;

    // Runs fixed SQL text written in this code base; never text built from input.
    void exec(const char* sql);
    // Statements stay prepared by their text: one asked for again while no other copy of it is in
    // use is handed back reset, with no bindings, instead of being prepared anew.
    SqliteStatement prepare(const char* sql);
    SqliteStatement prepare(const std::string& sql);

    // Runs `body` inside one transaction: committed when it returns, rolled back when it throws.
    void transaction(const std::function<void()>& body);

    // Writes whose commit may wait: a run of them shares one transaction, so it costs one commit
    // (its pages written and sealed once) instead of one each. `body` runs in a savepoint of its
    // own inside the open group (rolled back alone when it throws). The group is committed by
    // `commitGroup`, before anything else writes on the connection (a transaction, `exec`, a
    // statement that writes), once it holds `kGroupedWrites` writes, and as the connection closes.
    // Its commit runs with the `synchronous` setting `relaxed`, the connection's `usual` one
    // restored after; `committed` is called after each such commit with whether it succeeded.
    struct GroupCommit {
        const char* relaxed = "PRAGMA synchronous=NORMAL";
        const char* usual = "PRAGMA synchronous=FULL";
        std::function<void(bool)> committed;
    };
    static constexpr int kGroupedWrites = 256;
    void setGroupCommit(GroupCommit commit);
    void grouped(const std::function<void()>& body);
    // Commits the open group, if any; throws CoreFailure when that fails (its writes are lost).
    void commitGroup() const;

    std::int64_t lastInsertRowId() const;
    int changes() const;

    [[noreturn]] void fail(int rc, const std::string& during) const;
    const std::string& what() const { return _what; }
    sqlite3* handle() const { return _db; }

  private:
    friend class SqliteStatement;
    // A kept statement whose use ended (it is reset): kept for the next `prepare` of its text.
    void giveBack(sqlite3_stmt* stmt) const;
    // Before a write outside the open group: the group is committed first, so that write is
    // committed (and synced) as its caller expects.
    void beforeWrite() const {
        if (_groupWrites > 0 && !_inGroup) commitGroup();
    }
    void execRaw(const char* sql) const;
    // Runs one statement of fixed text (a pragma, a transaction's start or end) kept prepared.
    void runFixed(const char* sql) const;

    sqlite3* _db = nullptr;
    std::string _what;
    mutable std::unordered_map<std::string, sqlite3_stmt*> _idle;
    GroupCommit _groupCommit;
    mutable int _groupWrites = 0;  // writes in the open group; 0 when none is open
    bool _inGroup = false;         // a grouped body is running
};

}  // namespace tarvex::corelib
