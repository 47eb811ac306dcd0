#include "debug_log.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "core_paths.h"

namespace tarvex::corelib {

namespace {

std::mutex gLogMutex;
constexpr std::uintmax_t kRotationSize = 5 * 1024 * 1024;

std::string now() {
    const auto t = std::chrono::system_clock::now();
    const std::time_t seconds = std::chrono::system_clock::to_time_t(t);
    const auto millis =
        std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count() % 1000;
    std::tm local{};
    localtime_r(&seconds, &local);
    char text[40];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
    char full[48];
    std::snprintf(full, sizeof full, "%s.%03d", text, static_cast<int>(millis));
    return full;
}

}  // namespace

void appendDebugLine(const std::string& line) {
    namespace fs = std::filesystem;
    std::lock_guard lock(gLogMutex);
    std::error_code ec;
    const CorePaths& paths = CorePaths::instance();
    const fs::path dir = paths.logDir();
    // A data folder that is gone (its profile removed while a last line was on its way) stays
    // gone; other log folders are made when missing.
    if (paths.logsInHandedOverDir()) {
        if (!fs::is_directory(dir, ec)) return;
    } else {
        fs::create_directories(dir, ec);
    }
    const fs::path path = dir / "core_debug.log";
    if (fs::exists(path, ec) && fs::file_size(path, ec) > kRotationSize) {
        fs::rename(path, fs::path(path.string() + ".old"), ec);
    }
    std::ofstream out(path, std::ios::app);
    // One entry per line: line breaks inside the text cannot forge further entries.
    std::string flat = line;
    for (char& c : flat) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    out << "[" << now() << "] " << flat << "\n";
}

}  // namespace tarvex::corelib
