#include "sqlite_database.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include "../core_failure.h"
#include "sqlite_statement.h"

namespace tarvex::corelib {

namespace {

// Long enough to ride out a checkpoint or another connection's short write, short enough that a
// stuck lock turns into an error the user sees.
constexpr int kBusyTimeoutMs = 5000;
// Distinct statement texts kept prepared; the stores use a few dozen.
constexpr std::size_t kKeptStatements = 128;

bool onDisk(const std::filesystem::path& file) {
    return !file.empty() && !file.string().starts_with(":") && !file.string().starts_with("file:");
}

// The file (and its journals, which SQLite creates with the file's mode) is the user's alone. A
// plain database is created 0600 before SQLite opens it; a file an older version left 0644, or
// one a custom file system made, is set so once it is open.
void createPrivate(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0) ::close(fd);
}

void makePrivate(const std::filesystem::path& file) {
    ::chmod(file.c_str(), 0600);
    for (const char* suffix : {"-wal", "-shm", "-journal"}) ::chmod((file.string() + suffix).c_str(), 0600);
}

}  // namespace

SqliteDatabase::SqliteDatabase(const std::filesystem::path& file, std::string what, const char* vfs)
    : _what(std::move(what)) {
    if (!vfs && onDisk(file)) createPrivate(file);
    const int rc = sqlite3_open_v2(file.c_str(), &_db,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, vfs);
    if (rc != SQLITE_OK) {
        const std::string message = _db ? sqlite3_errmsg(_db) : sqlite3_errstr(rc);
        sqlite3_close(_db);
        _db = nullptr;
        throw CoreFailure("cannot open the " + _what + " at " + file.string() + ": " + message);
    }
    if (onDisk(file)) makePrivate(file);
    sqlite3_extended_result_codes(_db, 1);
    sqlite3_busy_timeout(_db, kBusyTimeoutMs);
}

SqliteDatabase::~SqliteDatabase() {
    try {
        commitGroup();
    } catch (const CoreFailure&) {
        // Closing rolls the group back; the store's next open holds what was committed.
    }
    for (const auto& [sql, stmt] : _idle) sqlite3_finalize(stmt);
    sqlite3_close_v2(_db);
}

void SqliteDatabase::exec(const char* sql) {
    beforeWrite();
    execRaw(sql);
}

void SqliteDatabase::execRaw(const char* sql) const {
    char* error = nullptr;
    const int rc = sqlite3_exec(_db, sql, nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        const std::string message = error ? error : sqlite3_errstr(rc);
        sqlite3_free(error);
        throw CoreFailure(_what + ": " + message);
    }
}

void SqliteDatabase::runFixed(const char* sql) const {
    sqlite3_stmt* stmt = nullptr;
    if (const auto it = _idle.find(sql); it != _idle.end()) {
        stmt = it->second;
        _idle.erase(it);
    } else if (const int rc = sqlite3_prepare_v3(_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
               rc != SQLITE_OK) {
        fail(rc, "preparing a statement");
    }
    const int rc = sqlite3_step(stmt);
    sqlite3_reset(stmt);
    giveBack(stmt);
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) fail(rc, sql);
}

SqliteStatement SqliteDatabase::prepare(const char* sql) {
    if (const auto it = _idle.find(sql); it != _idle.end()) {
        auto* kept = it->second;
        _idle.erase(it);
        return SqliteStatement(*this, kept);
    }
    sqlite3_stmt* stmt = nullptr;
    const int rc = sqlite3_prepare_v3(_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &stmt, nullptr);
    if (rc != SQLITE_OK) fail(rc, "preparing a statement");
    return SqliteStatement(*this, stmt);
}

void SqliteDatabase::giveBack(sqlite3_stmt* stmt) const {
    const char* sql = sqlite3_sql(stmt);
    if (!sql || _idle.size() >= kKeptStatements || !_idle.emplace(sql, stmt).second) sqlite3_finalize(stmt);
}

SqliteStatement SqliteDatabase::prepare(const std::string& sql) {
    return prepare(sql.c_str());
}

void SqliteDatabase::transaction(const std::function<void()>& body) {
    beforeWrite();
    runFixed("BEGIN IMMEDIATE");
    try {
        body();
        runFixed("COMMIT");
    } catch (...) {
        // A failed COMMIT can leave the transaction open; rolling back is then what keeps the
        // connection usable. Errors of the rollback itself change nothing for the caller.
        sqlite3_exec(_db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
}

void SqliteDatabase::setGroupCommit(GroupCommit commit) {
    commitGroup();
    _groupCommit = std::move(commit);
}

void SqliteDatabase::grouped(const std::function<void()>& body) {
    if (_inGroup) throw CoreFailure(_what + ": a grouped write inside another");
    if (_groupWrites >= kGroupedWrites) commitGroup();
    if (_groupWrites == 0) {
        runFixed(_groupCommit.relaxed);
        try {
            runFixed("BEGIN IMMEDIATE");
        } catch (...) {
            sqlite3_exec(_db, _groupCommit.usual, nullptr, nullptr, nullptr);
            throw;
        }
    }
    ++_groupWrites;
    runFixed("SAVEPOINT grouped_write");
    _inGroup = true;
    try {
        body();
        _inGroup = false;
        runFixed("RELEASE grouped_write");
    } catch (...) {
        _inGroup = false;
        sqlite3_exec(_db, "ROLLBACK TO grouped_write", nullptr, nullptr, nullptr);
        sqlite3_exec(_db, "RELEASE grouped_write", nullptr, nullptr, nullptr);
        throw;
    }
}

void SqliteDatabase::commitGroup() const {
    if (_groupWrites == 0) return;
    _groupWrites = 0;
    bool committed = true;
    try {
        runFixed("COMMIT");
    } catch (...) {
        committed = false;
        sqlite3_exec(_db, "ROLLBACK", nullptr, nullptr, nullptr);
    }
    sqlite3_exec(_db, _groupCommit.usual, nullptr, nullptr, nullptr);
    if (_groupCommit.committed) _groupCommit.committed(committed);
    if (!committed) throw CoreFailure(_what + ": the grouped writes could not be committed");
}

std::int64_t SqliteDatabase::lastInsertRowId() const {
    return sqlite3_last_insert_rowid(_db);
}

int SqliteDatabase::changes() const {
    return sqlite3_changes(_db);
}

void SqliteDatabase::fail(int rc, const std::string& during) const {
    const char* message = _db ? sqlite3_errmsg(_db) : sqlite3_errstr(rc);
    throw CoreFailure(_what + ": " + (message ? message : sqlite3_errstr(rc)) + " (" + during + ")");
}

}  // namespace tarvex::corelib
