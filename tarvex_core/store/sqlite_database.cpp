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
    for (const auto& [sql, stmt] : _idle) sqlite3_finalize(stmt);
    sqlite3_close_v2(_db);
}

void SqliteDatabase::exec(const char* sql) {
    char* error = nullptr;
    const int rc = sqlite3_exec(_db, sql, nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        const std::string message = error ? error : sqlite3_errstr(rc);
        sqlite3_free(error);
        throw CoreFailure(_what + ": " + message);
    }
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
    exec("BEGIN IMMEDIATE");
    try {
        body();
        exec("COMMIT");
    } catch (...) {
        // A failed COMMIT can leave the transaction open; rolling back is then what keeps the
        // connection usable. Errors of the rollback itself change nothing for the caller.
        sqlite3_exec(_db, "ROLLBACK", nullptr, nullptr, nullptr);
        throw;
    }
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
