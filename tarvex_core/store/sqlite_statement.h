#pragma once
// A prepared statement with bound parameters; input only ever reaches SQLite through binding.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3_stmt;

namespace tarvex::corelib {

class SqliteDatabase;

class SqliteStatement {
  public:
    SqliteStatement(const SqliteDatabase& db, sqlite3_stmt* stmt);
    ~SqliteStatement();
    SqliteStatement(SqliteStatement&& other) noexcept;
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;
    SqliteStatement& operator=(SqliteStatement&&) = delete;

    // Parameters are numbered from 1.
    SqliteStatement& bind(int index, std::string_view text);
    SqliteStatement& bind(int index, std::int64_t value);
    SqliteStatement& bind(int index, const std::optional<std::string_view>& text);
    SqliteStatement& bind(int index, const std::optional<std::int64_t>& value);
    SqliteStatement& bindBlob(int index, const std::optional<std::vector<std::uint8_t>>& bytes);
    SqliteStatement& bindNull(int index);

    // Advances to the next row; false when there is none left.
    bool step();
    // Runs a statement that returns no rows.
    void run();
    void reset();

    bool isNull(int column) const;
    std::int64_t integer(int column) const;
    std::string text(int column) const;
    std::optional<std::string> optionalText(int column) const;
    std::optional<std::int64_t> optionalInteger(int column) const;
    std::optional<std::vector<std::uint8_t>> optionalBlob(int column) const;

    // The statement itself, for the few generic copies that bind whole column values.
    sqlite3_stmt* raw() const { return _stmt; }

  private:
    void check(int rc, const char* during) const;

    const SqliteDatabase* _db;
    sqlite3_stmt* _stmt;
};

}  // namespace tarvex::corelib
