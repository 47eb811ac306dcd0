#pragma once
// The identity's files and the pending changes of a data folder: a wipe stashed for the next
// start, and an identity received by device linking that waits to be installed.
//
// A wipe erases every file of the core's by name (the identity and device keys, the message,
// settings, server and node stores, trust files, reports, downloads and shares, server keys and
// vault files, media, archives and the core's log) and never touches what the application keeps
// in the same folder (its lock, crash log, profiles), nor a linked identity that waits to be
// installed. The marker goes last, so a wipe cut short runs again at the next start.

#include <filesystem>

namespace tarvex::corelib {

class DataFolderFiles {
  public:
    static constexpr const char* kPendingWipe = "pending_wipe";
    // Written by device linking in the identity file's format.
    static constexpr const char* kPendingLink = "identity.pending";

    explicit DataFolderFiles(std::filesystem::path folder) : _folder(std::move(folder)) {}

    bool hasPendingWipe() const;
    void stashPendingWipe() const;
    // Erases the identity and the stored data; keeps a waiting linked identity.
    void performPendingWipe() const;

    bool hasPendingLink() const;
    // Installs the waiting identity as this folder's identity; CoreFailure when there is none or
    // it is not an identity file.
    void importPendingLink() const;

  private:
    std::filesystem::path _folder;
};

}  // namespace tarvex::corelib
