#pragma once
// This device's part of the servers' vaults: files stored for a server, sealed at rest under a
// key derived from the server's recovery key (`archive/server_shards.h`), with the pledge of
// disk space this device makes for the server.
//
// Layout, in the data folder's "archive/vault/<sha256 of the server id>/" (so a backup with
// vault shard data carries it): "index.json" ({"pledge", "files": {content id: {"name",
// "size", "channel", "fileId", "uploadedAt" (seconds)}}}) and one "<content id>.sealed" per
// file: "TVXV", version 1, the 24-byte secretstream header, then XChaCha20-Poly1305
// secretstream messages of 64 KiB of contents, the last tagged final, each with the content id
// as additional data. The content id is the keyed BLAKE2b-256 of the contents (hex), so the
// same file stored twice is kept once, and a file whose contents do not give their id back is
// refused. A download opens the sealed file into "vault_cache/<content id>/<name>".
//
// Whole copies only: the copies and erasure-coded shards on other members' devices are not
// made by this core yet, so a file counts one copy, on this device.

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "tarvex/wire/records.h"

namespace tarvex::corelib {

class VaultStore {
public:
    static VaultStore& instance();

    struct Stored {
        std::string contentId;
        bool fresh = false;  // false when the server's vault already held the same contents
    };

    // Seals the file into the server's vault. Throws CoreFailure for a file that cannot be read.
    Stored upload(const std::string& serverId, const std::string& channelId, const std::filesystem::path& file,
                  const std::string& fileId);
    // The path of the opened file; throws CoreFailure for an unknown content id or a sealed file
    // that does not verify ("... damaged or was altered"), leaving no partial file.
    std::filesystem::path download(const std::string& serverId, const std::string& contentId);

    std::vector<wire::VaultFileStatusFfi> statuses(const std::string& serverId);
    wire::StorageStatsFfi stats(const std::string& serverId);
    void setPledge(const std::string& serverId, std::uint64_t bytes);

    // The opened copies in "vault_cache": their size, and deleting them (returns bytes freed).
    std::uint64_t cacheBytes();
    std::uint64_t clearCache();
    // Deletes the least recently opened copies until the cache is within `capBytes`; returns
    // bytes freed.
    std::uint64_t enforceCacheCap(std::uint64_t capBytes);

    // How many of the server's vault files this device can open (for the recovery pool).
    struct Counts {
        std::uint32_t total = 0;
        std::uint32_t recoverable = 0;
        std::uint32_t missing = 0;
    };
    Counts counts(const std::string& serverId);

    static bool isContentId(const std::string& text);

private:
    std::mutex _mutex;
};

}  // namespace tarvex::corelib
