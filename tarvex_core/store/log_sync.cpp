/*
 * Counts commits made without a sync and makes them durable by syncing the log file, outside the
 * mutex so that written() need not wait for the disk.
 */
#include "log_sync.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "../core_failure.h"

namespace tarvex::corelib {

LogSync::LogSync(const std::filesystem::path& database, std::string what)
    : _log(database.string() + "-wal"), _what(std::move(what)) {}

LogSync::~LogSync() {
    if (_fd >= 0) ::close(_fd);
}

void LogSync::written() {
    std::lock_guard lock(_mutex);
    ++_written;
}

void LogSync::sync() {
    int fd = -1;
    std::uint64_t upTo = 0;
    {
        std::lock_guard lock(_mutex);
        if (_synced >= _written) return;
        upTo = _written;
        if (_fd < 0) {
            _fd = ::open(_log.c_str(), O_RDONLY | O_CLOEXEC);
            if (_fd < 0)
                throw CoreFailure(_what + ": cannot open " + _log.string() +
                                  " to sync it: " + std::strerror(errno));
        }
        fd = _fd;
    }
    if (::fdatasync(fd) != 0)
        throw CoreFailure(_what + ": cannot sync the write-ahead log: " + std::strerror(errno));
    std::lock_guard lock(_mutex);
    // Overlapping calls can finish out of order: if the one covering 7 commits ends before the one
    // covering 5, max keeps 7. A failed sync throws before this and leaves the count unchanged.
    _synced = std::max(_synced, upTo);
}

}  // namespace tarvex::corelib
