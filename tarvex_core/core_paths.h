#pragma once
// Where the core keeps its files: the folder the application hands over with `setDataDir`, else
// TARVEX_DATA_DIR, else the per-user data folder ($XDG_DATA_HOME/tarvex, else ~/.local/share/tarvex);
// and where its debug log goes.

#include <filesystem>
#include <mutex>
#include <string>

namespace tarvex::corelib {

class CorePaths {
  public:
    static CorePaths& instance();

    std::filesystem::path dataDir() const;
    void setDataDir(const std::filesystem::path& dir);

    static std::filesystem::path defaultDataDir();
    // Where the debug log goes: the folder handed over, or TARVEX_DATA_DIR's, keeps its log in
    // itself (a profile's log stays with it); the per-user data folder's log goes to the per-user
    // state folder ($XDG_STATE_HOME/tarvex, else ~/.local/state/tarvex), as the application's
    // crash log does.
    std::filesystem::path logDir() const;
    // Whether the log is kept inside a data folder that was handed over (made when it was handed
    // over; the log never makes it anew).
    bool logsInHandedOverDir() const;

  private:
    mutable std::mutex _mutex;
    std::filesystem::path _dataDir;
};

// Creates the folder when missing and makes it the user's alone (0700): the data folder holds
// every store. Throws CoreFailure when it cannot.
void createPrivateFolder(const std::filesystem::path& dir);

}  // namespace tarvex::corelib
