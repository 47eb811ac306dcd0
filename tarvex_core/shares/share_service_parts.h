#pragma once
// What the parts of the share service (share_service.cpp, share_service_download.cpp,
// share_service_serving.cpp) share and nothing else includes: where the shares lie, reading a
// chunk of a file and a running download.

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core_paths.h"
#include "shares/share_format.h"
#include "shares/share_service.h"

namespace tarvex::corelib::shares {
namespace share_service_parts {

inline constexpr int kStreamTimeoutMs = 20000;

inline std::filesystem::path sharesDir() {
    return CorePaths::instance().dataDir() / "shares";
}
inline std::filesystem::path partPath(const std::string& root) {
    return sharesDir() / (root + ".part");
}

// A file of the share read back from disk as its chunk is sealed; absent when it cannot be read.
inline std::optional<Bytes> readPlainChunk(int fd, std::uint64_t size, std::uint32_t index) {
    Bytes plain(plainChunkSize(size, index));
    std::size_t got = 0;
    const auto offset = static_cast<off_t>(std::uint64_t(index) * kChunkBytes);
    while (got < plain.size()) {
        const auto n = ::pread(fd, plain.data() + got, plain.size() - got, offset + static_cast<off_t>(got));
        if (n <= 0) return std::nullopt;
        got += static_cast<std::size_t>(n);
    }
    return plain;
}

}  // namespace share_service_parts

// One running download: the thread that drives it and what its seeder sessions share.
struct ShareService::Download {
    std::string root;
    Key key{};
    Hash token{};
    std::atomic<bool> stop{false};
    std::thread thread;
    std::mutex mutex;
    std::condition_variable changed;
    std::set<std::string> asked;
    std::optional<std::vector<std::vector<std::uint8_t>>> found;  // seeders the DHT named
    std::vector<Offer> offers;
    std::size_t deniedBy = 0;
    // chunk work shared by the sessions
    std::optional<Manifest> manifest;
    std::deque<std::uint32_t> todo;
    std::vector<bool> have;
    std::uint32_t haveCount = 0;
    std::size_t sessions = 0;
    std::set<int> sessionFds;
    int partFd = -1;
    std::int64_t lastSaveMs = 0;
    std::int64_t lastProgressMs = 0;
    std::uint64_t bytesWindow = 0;
    std::int64_t windowStartMs = 0;
    std::uint64_t rate = 0;
    int pauseMs = 0;
};

}  // namespace tarvex::corelib::shares
