#pragma once
// The application's key/value settings, in "settings.db" of the data folder. A key that was never
// written reads as absent; a key written with the empty text reads as the empty text. There is no
// removal: callers clear a value by writing the empty text.

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sqlite_database.h"
#include "tarvex/wire/records.h"

namespace tarvex::corelib {

class SettingsStore {
  public:
    static constexpr const char* kFileName = "settings.db";
    // Settings are short texts and small JSON lists; anything near these sizes is a caller's fault
    // and must not bloat a file that every start reads.
    static constexpr std::size_t kMaxKeyBytes = 1024;
    static constexpr std::size_t kMaxValueBytes = 4 * 1024 * 1024;

    explicit SettingsStore(const std::filesystem::path& file);

    std::optional<std::string> load(std::string_view key);
    void save(std::string_view key, std::string_view value);
    // Every entry whose key begins with `prefix`, byte for byte, in key order.
    std::vector<wire::SettingEntry> loadWithPrefix(std::string_view prefix);

    const std::filesystem::path& file() const { return _file; }

  private:
    std::filesystem::path _file;
    std::mutex _mutex;
    SqliteDatabase _db;
};

}  // namespace tarvex::corelib
