#pragma once
// Syncs a database's write-ahead log through a descriptor of its own. Commits made without a
// sync (`synchronous=NORMAL`) are all in the log: syncing it makes them durable, as synced commits
// would have been, while the connection goes on serving readers and writers (the log stays the
// same file while the connection lives).

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>

namespace tarvex::corelib {

class LogSync {
  public:
    // `database` is the database file; `what` names its store in error texts.
    LogSync(const std::filesystem::path& database, std::string what);
    ~LogSync();
    LogSync(const LogSync&) = delete;
    LogSync& operator=(const LogSync&) = delete;

    // Tells of a commit made without a sync, once it is made.
    void written();
    // Every commit told of before the call is on the disk for good when it returns (at once when
    // a sync since did that, never while another caller's sync is still under way); throws
    // CoreFailure when the log cannot be opened or synced.
    void sync();

  private:
    std::filesystem::path _log;
    std::string _what;
    std::mutex _mutex;
    int _fd = -1;
    std::uint64_t _written = 0;  // commits told of
    std::uint64_t _synced = 0;   // of those, the ones a finished sync covered
};

}  // namespace tarvex::corelib
