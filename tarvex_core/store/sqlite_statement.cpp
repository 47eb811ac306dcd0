/*
 * Wraps one prepared SQLite statement: values are bound by parameter index, rows are stepped
 * through, and columns are read from the current row. A statement is borrowed from its
 * SqliteDatabase, which must outlive it, and goes back there on destruction for the next prepare
 * of the same text. Errors from binding and stepping end in the database's fail, which throws
 * CoreFailure.
 */
#include "sqlite_statement.h"

#include <sqlite3.h>

#include "sqlite_database.h"

namespace tarvex::corelib {

SqliteStatement::SqliteStatement(const SqliteDatabase& db, sqlite3_stmt* stmt) : _db(&db), _stmt(stmt) {}

SqliteStatement::~SqliteStatement() {
    if (!_stmt) return;
    // Reset and cleared before it is handed back, because the next user of this text must find no
    // running query and no old values. A moved-from object holds null and returns nothing.
    sqlite3_reset(_stmt);
    sqlite3_clear_bindings(_stmt);
    _db->giveBack(_stmt);
}

SqliteStatement::SqliteStatement(SqliteStatement&& other) noexcept : _db(other._db), _stmt(other._stmt) {
    other._stmt = nullptr;
}

SqliteStatement& SqliteStatement::bind(int index, std::string_view text) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the view need only live for this call.
    check(sqlite3_bind_text64(_stmt, index, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8),
          "binding a text");
    return *this;
}

SqliteStatement& SqliteStatement::bind(int index, std::int64_t value) {
    check(sqlite3_bind_int64(_stmt, index, value), "binding a number");
    return *this;
}

SqliteStatement& SqliteStatement::bind(int index, const std::optional<std::string_view>& text) {
    return text ? bind(index, *text) : bindNull(index);
}

SqliteStatement& SqliteStatement::bind(int index, const std::optional<std::int64_t>& value) {
    return value ? bind(index, *value) : bindNull(index);
}

SqliteStatement& SqliteStatement::bindBlob(int index, const std::optional<std::vector<std::uint8_t>>& bytes) {
    if (!bytes) return bindNull(index);
    // An empty blob must stay distinct from NULL, so it never binds a null pointer.
    static const std::uint8_t kEmpty = 0;
    check(sqlite3_bind_blob64(_stmt, index, bytes->empty() ? &kEmpty : bytes->data(), bytes->size(),
                              SQLITE_TRANSIENT),
          "binding bytes");
    return *this;
}

SqliteStatement& SqliteStatement::bindNull(int index) {
    check(sqlite3_bind_null(_stmt, index), "binding an empty value");
    return *this;
}

bool SqliteStatement::step() {
    // A writing statement first commits an open write group, unless it runs inside a grouped body,
    // where it belongs to that group.
    if (!sqlite3_stmt_readonly(_stmt)) _db->beforeWrite();
    const int rc = sqlite3_step(_stmt);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    _db->fail(rc, "running a statement");
}

void SqliteStatement::run() {
    // Rows, if there are any, are stepped over and dropped.
    while (step()) {
    }
    reset();
}

void SqliteStatement::reset() {
    sqlite3_reset(_stmt);
    // sqlite3_reset alone keeps the bindings; after this, every parameter has to be bound again.
    sqlite3_clear_bindings(_stmt);
}

bool SqliteStatement::isNull(int column) const {
    return sqlite3_column_type(_stmt, column) == SQLITE_NULL;
}

std::int64_t SqliteStatement::integer(int column) const {
    return sqlite3_column_int64(_stmt, column);
}

std::string SqliteStatement::text(int column) const {
    const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(_stmt, column));
    // Asked after the text call, since that call may convert the value and so change its byte
    // count.
    const int size = sqlite3_column_bytes(_stmt, column);
    return data ? std::string(data, static_cast<std::size_t>(size)) : std::string();
}

std::optional<std::string> SqliteStatement::optionalText(int column) const {
    if (isNull(column)) return std::nullopt;
    return text(column);
}

std::optional<std::int64_t> SqliteStatement::optionalInteger(int column) const {
    if (isNull(column)) return std::nullopt;
    return integer(column);
}

std::optional<std::vector<std::uint8_t>> SqliteStatement::optionalBlob(int column) const {
    if (isNull(column)) return std::nullopt;
    const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(_stmt, column));
    const int size = sqlite3_column_bytes(_stmt, column);
    // SQLite gives a null pointer for a zero-length blob; NULL was ruled out above, so this is an
    // empty vector, not an absent one.
    return data ? std::vector<std::uint8_t>(data, data + size) : std::vector<std::uint8_t>();
}

void SqliteStatement::check(int rc, const char* during) const {
    if (rc != SQLITE_OK) _db->fail(rc, during);
}

}  // namespace tarvex::corelib
