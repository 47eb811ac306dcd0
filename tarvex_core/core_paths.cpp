/*
 * Works out the data and log folders afresh at each request, from the handed-over path under a
 * mutex or else from environment variables. A variable that is set but empty counts as unset. The
 * getters create nothing on disk; createPrivateFolder does, and reports file system errors as
 * CoreFailure.
 */
#include "core_paths.h"

#include <cstdlib>

#include "core_failure.h"

namespace tarvex::corelib {

CorePaths& CorePaths::instance() {
    static CorePaths* paths = new CorePaths();
    return *paths;
}

std::filesystem::path CorePaths::defaultDataDir() {
    // The application hands a folder over only for pinned and portable data; an override by
    // variable applies to the core as it does to the application.
    if (const char* dir = std::getenv("TARVEX_DATA_DIR"); dir && *dir) return std::filesystem::path(dir);
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
        return std::filesystem::path(xdg) / "tarvex";
    if (const char* home = std::getenv("HOME"); home && *home) {
        return std::filesystem::path(home) / ".local/share/tarvex";
    }
    return std::filesystem::path(".") / "tarvex";
}

std::filesystem::path CorePaths::dataDir() const {
    std::lock_guard lock(_mutex);
    // defaultDataDir takes no lock, so calling it with _mutex held cannot deadlock.
    return _dataDir.empty() ? defaultDataDir() : _dataDir;
}

std::filesystem::path CorePaths::logDir() const {
    {
        std::lock_guard lock(_mutex);
        if (!_dataDir.empty()) return _dataDir;
    }
    if (const char* dir = std::getenv("TARVEX_DATA_DIR"); dir && *dir) return std::filesystem::path(dir);
    // With only HOME=/home/u set, logs go to /home/u/.local/state/tarvex and data to
    // /home/u/.local/share/tarvex.
    if (const char* state = std::getenv("XDG_STATE_HOME"); state && *state)
        return std::filesystem::path(state) / "tarvex";
    if (const char* home = std::getenv("HOME"); home && *home)
        return std::filesystem::path(home) / ".local/state/tarvex";
    return defaultDataDir();
}

bool CorePaths::logsInHandedOverDir() const {
    std::lock_guard lock(_mutex);
    return !_dataDir.empty();
}

void CorePaths::setDataDir(const std::filesystem::path& dir) {
    std::lock_guard lock(_mutex);
    // An empty path brings back the lookup by environment.
    _dataDir = dir;
}

void createPrivateFolder(const std::filesystem::path& dir) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::create_directories(dir, ec);
    // Replaces the mode of a folder that already existed too; parents created on the way keep
    // their default mode.
    if (!ec) fs::permissions(dir, fs::perms::owner_all, fs::perm_options::replace, ec);
    if (ec) throw CoreFailure("cannot use the data folder " + dir.string() + ": " + ec.message());
}

}  // namespace tarvex::corelib
