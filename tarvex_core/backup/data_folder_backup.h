#pragma once
// Backups of a data folder into one encrypted ".tarvex" file (`BackupFile`), and restoring one.
//
// A backup holds the identity ("identity.key", still sealed under its own password when it has
// one), the trust files, consistent copies of "settings.db", "servers.db" and "messages.db" (the
// last still sealed under the identity's key, so it opens with the restored identity), the media
// library ("media/"), and on request the vault shards ("archive/") and the downloaded files
// ("downloads/"). This installation's device key and the node's delivery state ("node.db") stay
// behind: they belong to one installation, and a second installation with the same ones would
// speak for the first on the network.
//
// The contents are a sequence of entries (kind 1, u16 name length, the name relative to the data
// folder with "/" separators, u64 size, the bytes) closed by kind 0.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string_view>

#include "identity/secret_bytes.h"

namespace tarvex::corelib {

struct BackupContents {
    bool vaultShards = false;
    bool downloadedFiles = false;
};

// Writes the backup of `folder` to `output` (replacing it only once complete) and returns its
// size. `messageStoreKey` opens "messages.db"; needed only when the folder has one.
std::uint64_t exportDataFolderBackup(const std::filesystem::path& folder, const std::filesystem::path& output,
                                     BackupContents contents, std::string_view passphrase,
                                     const SecretBytes* messageStoreKey);

// Restores a backup into `folder`, which must not hold an identity. Everything is unpacked and
// verified in a folder beside it first; only then `beforeReplacing` runs (to close what uses the
// folder) and the files move into place, the identity last. Any failure before leaves `folder`
// as it was.
void importDataFolderBackup(const std::filesystem::path& folder, const std::filesystem::path& backup,
                            std::string_view passphrase, const std::function<void()>& beforeReplacing);

}  // namespace tarvex::corelib
