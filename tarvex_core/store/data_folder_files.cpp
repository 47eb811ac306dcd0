/*
 * Wipes a data folder, or installs a linked identity into it, once a file in that folder marks the
 * change as pending. The state is all on disk and so outlives the process; the object holds only
 * the folder path. When both changes are pending the wipe has to run first, because it erases the
 * identity file's name, and that is the name importPendingLink gives the waiting identity.
 */
#include "store/data_folder_files.h"

#include <array>
#include <cstring>

#include "core_failure.h"
#include "core_paths.h"
#include "identity/atomic_file.h"
#include "identity/device_key.h"
#include "identity/identity_key_file.h"
#include "identity/security_alert_store.h"
#include "identity/verified_peer_store.h"
#include "node/node_state_store.h"
#include "servers/server_log.h"
#include "store/message_store.h"
#include "store/settings_store.h"

namespace tarvex::corelib {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kMaxIdentityFileBytes = 4096;

// A path that does not exist is no error to remove_all, so a wipe can be repeated over a
// half-erased folder. A real failure throws, which stops performPendingWipe before it removes the
// marker.
void removeAll(const fs::path& path) {
    std::error_code ec;
    fs::remove_all(path, ec);
    if (ec) throw CoreFailure("cannot erase " + path.string() + ": " + ec.message());
}

}  // namespace

bool DataFolderFiles::hasPendingWipe() const {
    std::error_code ec;
    return fs::exists(_folder / kPendingWipe, ec);
}

void DataFolderFiles::stashPendingWipe() const {
    std::error_code ec;
    fs::create_directories(_folder, ec);
    static constexpr std::array<std::uint8_t, 1> kMark{'1'};
    writeFileAtomically(_folder / kPendingWipe, kMark);
}

void DataFolderFiles::performPendingWipe() const {
    // Everything the identity owns, by name: its stores, keys, trust files and reports, what it
    // downloaded, shared and kept for its servers, its media and its archives, and the log that
    // names its peers.
    const std::string stores[] = {MessageStore::kFileName, SettingsStore::kFileName, ServerLog::kFileName,
                                  node::NodeStateStore::kFileName};
    // Each store name is joined with SQLite's companion suffixes and with those of a sealing that
    // was cut short, as those files can hold rows too.
    for (const auto& name : stores)
        for (const char* suffix :
             {"", "-wal", "-shm", "-journal", ".sealing", ".sealing-wal", ".sealing-shm"})
            removeAll(_folder / (name + suffix));
    for (auto name : {IdentityKeyFile::kFileName, DeviceKey::kFileName, VerifiedPeerStore::kFileName,
                      SecurityAlertStore::kFileName})
        removeAll(_folder / name);
    for (const char* name : {"node.device", "reports.json", "core_debug.log", "core_debug.log.old"})
        removeAll(_folder / name);
    // The per-user data folder's log is in the state folder.
    if (_folder == CorePaths::instance().dataDir()) {
        const fs::path logs = CorePaths::instance().logDir();
        for (const char* name : {"core_debug.log", "core_debug.log.old"}) removeAll(logs / name);
    }
    for (const char* folder :
         {"downloads", "shares", "archive", "archive_files", "vault_cache", "media", "link-staging"})
        removeAll(_folder / folder);
    // A linked identity waiting to be installed keeps what the link brought for it.
    std::error_code ec;
    if (!fs::exists(_folder / kPendingLink, ec))
        for (const char* name : {"link.pending", "link.device"}) removeAll(_folder / name);
    removeAll(_folder / kPendingWipe);
}

bool DataFolderFiles::hasPendingLink() const {
    std::error_code ec;
    return fs::exists(_folder / kPendingLink, ec);
}

void DataFolderFiles::importPendingLink() const {
    const auto bytes = readSmallFile(_folder / kPendingLink, kMaxIdentityFileBytes);
    if (!bytes) throw CoreFailure("no linked identity is waiting to be installed");
    // The size is tested first so that memcmp never reads past the end of a shorter file.
    if (bytes->size() < 4 || std::memcmp(bytes->data(), "TVXK", 4) != 0)
        throw CoreFailure("the waiting linked identity is damaged");
    std::error_code ec;
    // A rename within one folder replaces an older identity file in one step and takes the pending
    // mark away with it.
    fs::rename(_folder / kPendingLink, _folder / IdentityKeyFile::kFileName, ec);
    if (ec) throw CoreFailure("cannot install the linked identity: " + ec.message());
}

}  // namespace tarvex::corelib
