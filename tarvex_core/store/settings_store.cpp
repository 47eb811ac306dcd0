#include "settings_store.h"

#include "../core_failure.h"
#include "sqlite_statement.h"

namespace tarvex::corelib {

namespace {

void checkKey(std::string_view key) {
    if (key.empty()) throw CoreFailure("a setting key must not be empty");
    if (key.size() > SettingsStore::kMaxKeyBytes)
        throw CoreFailure("a setting key must not be longer than " +
                          std::to_string(SettingsStore::kMaxKeyBytes) + " bytes");
}

// The smallest text greater than every text that begins with `prefix`, when there is one: the
// prefix with its last byte below 0xff raised by one and the rest cut off. Keys compare byte-wise,
// so [prefix, bound) is exactly the keys that begin with the prefix, and the index serves it.
std::optional<std::string> upperBound(std::string_view prefix) {
    std::string bound(prefix);
    while (!bound.empty()) {
        auto& last = reinterpret_cast<unsigned char&>(bound.back());
        if (last != 0xff) {
            ++last;
            return bound;
        }
        bound.pop_back();
    }
    return std::nullopt;
}

}  // namespace

SettingsStore::SettingsStore(const std::filesystem::path& file) : _file(file), _db(file, "settings store") {
    _db.exec("PRAGMA journal_mode=WAL");
    // Settings are few and written one at a time; every accepted write survives a power cut.
    _db.exec("PRAGMA synchronous=FULL");
    _db.exec(
        "CREATE TABLE IF NOT EXISTS settings ("
        " key TEXT PRIMARY KEY NOT NULL,"
        " value TEXT NOT NULL"
        ") WITHOUT ROWID");
}

std::optional<std::string> SettingsStore::load(std::string_view key) {
    checkKey(key);
    std::lock_guard lock(_mutex);
    auto stmt = _db.prepare("SELECT value FROM settings WHERE key = ?1");
    stmt.bind(1, key);
    if (!stmt.step()) return std::nullopt;
    return stmt.text(0);
}

void SettingsStore::save(std::string_view key, std::string_view value) {
    checkKey(key);
    if (value.size() > kMaxValueBytes)
        throw CoreFailure("the value of setting " + std::string(key) + " is larger than " +
                          std::to_string(kMaxValueBytes) + " bytes");
    std::lock_guard lock(_mutex);
    auto stmt = _db.prepare(
        "INSERT INTO settings (key, value) VALUES (?1, ?2)"
        " ON CONFLICT (key) DO UPDATE SET value = excluded.value");
    stmt.bind(1, key).bind(2, value);
    stmt.run();
}

std::vector<wire::SettingEntry> SettingsStore::loadWithPrefix(std::string_view prefix) {
    if (prefix.size() > kMaxKeyBytes) return {};
    std::lock_guard lock(_mutex);
    const auto bound = upperBound(prefix);
    auto stmt = bound
                    ? _db.prepare("SELECT key, value FROM settings WHERE key >= ?1 AND key < ?2 ORDER BY key")
                    : _db.prepare("SELECT key, value FROM settings WHERE key >= ?1 ORDER BY key");
    stmt.bind(1, prefix);
    if (bound) stmt.bind(2, std::string_view(*bound));
    std::vector<wire::SettingEntry> entries;
    while (stmt.step()) entries.push_back(wire::SettingEntry{stmt.text(0), stmt.text(1)});
    return entries;
}

}  // namespace tarvex::corelib
