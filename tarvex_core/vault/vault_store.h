#pragma once
// This device's part of the servers' vaults: files stored for a server, sealed at rest under a
// key derived from the server's recovery key (`archive/server_shards.h`), with the pledge of
// disk space this device makes for the server.
//
// Layout: see vault_files.h. A sealed file is "TVXV", a version byte, the 24-byte secretstream
// header, then XChaCha20-Poly1305 secretstream messages of 64 KiB of contents, the last tagged
// final, each with the content id as additional data. Version 2 files are sealed under a key of
// their own (`vault::fileKey`), which the members holding their copies or shards receive;
// version 1 files (sealed under the server's sealing key) still open. The content id is the keyed
// BLAKE2b-256 of the contents (hex), so the same file stored twice is kept once, and a file whose
// contents do not give their id back is refused. A download opens the sealed file into
// "vault_cache/<content id>/<name>"; without a sealed copy here the file is rebuilt from the
// members (vault_network.h).

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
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
        bool fresh = false;      // false when the server's vault already held the same contents
        std::size_t sentTo = 0;  // the members its copies or shards went to
    };

    // Seals the file into the server's vault. Throws CoreFailure for a file that cannot be read.
    Stored upload(const std::string& serverId, const std::string& channelId,
                  const std::filesystem::path& file, const std::string& fileId);
    // The path of the opened file, or nothing while it is being rebuilt from the members' copies
    // and shards (vault events tell the outcome); throws CoreFailure for an unknown content id or a
    // sealed file that does not verify ("... damaged or was altered"), leaving no partial file.
    std::optional<std::filesystem::path> download(const std::string& serverId, const std::string& contentId);
    // Takes back a whole sealed copy of this device's upload rebuilt from the members.
    void restore(const std::string& serverId, const std::string& contentId,
                 const std::filesystem::path& sealed, const nlohmann::json& manifest);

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
        std::uint32_t partial = 0;
        std::uint32_t missing = 0;
    };
    Counts counts(const std::string& serverId);

    static bool isContentId(const std::string& text);

  private:
    std::mutex _mutex;
};

}  // namespace tarvex::corelib
