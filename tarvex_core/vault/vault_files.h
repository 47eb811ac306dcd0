#pragma once
// The files of a server's vault in the data folder, shared by the store (this device's uploads)
// and the network side (copies and shards held for other members).
//
// "archive/vault/<sha256 of the server id>/": "index.json" (this device's pledge, its uploads and
// what members reported), "<content id>.sealed" (whole sealed files), "held.json" (the files of
// which this device holds copies or shards for the server, with their manifests) and
// "held/<content id>/<index>.shard". Names under the folder come only from checked content ids
// and shard numbers.

#include <cstdint>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>

#include "identity/secret_bytes.h"

namespace tarvex::corelib::vault {

std::string hexOf(const std::uint8_t* bytes, std::size_t n);
std::filesystem::path serverFolder(const std::string& serverId);
std::filesystem::path cacheFolder();
std::filesystem::path heldFolder(const std::string& serverId, const std::string& contentId);
std::filesystem::path shardPath(const std::string& serverId, const std::string& contentId, unsigned index);

// A JSON object kept in the server's folder ("index.json", "held.json"); `empty` when missing.
nlohmann::json readJson(const std::string& serverId, const char* name, const nlohmann::json& empty);
void writeJson(const std::string& serverId, const char* name, const nlohmann::json& value);

// This device's keys of the server's vault: 1 seals (version 1 files), 2 names contents, 3 wraps
// the file keys of held files, 4 is the root of the channel keys (version 3 files).
SecretBytes subkey(const std::string& serverId, std::uint64_t id);

// Sealed file versions: 1 under the server's sealing key, 2 under a key of its own derived from
// the sealing key and the content id, 3 (a file posted in a channel) under a key of its own
// derived from the channel's key and the content id, its content id keyed by the channel too.
inline constexpr int kServerWideVersion = 2;
inline constexpr int kChannelVersion = 3;
// The version a new upload to that channel is sealed as ("" for none: server-wide).
int versionFor(const std::string& channelId);
// The key that names the contents of a file of that version and channel.
SecretBytes namingKey(const std::string& serverId, int version, const std::string& channelId);
// The key one file is sealed under, so handing it to a member opens that file only: a version 2
// file's from the sealing key, a version 3 file's from its channel's key, so only the members who
// may read that channel receive it.
SecretBytes fileKey(const std::string& serverId, const std::string& contentId,
                    int version = kServerWideVersion, const std::string& channelId = {});
// The key a sealed file of that version opens with (the sealing key itself for version 1).
SecretBytes openingKey(const std::string& serverId, const std::string& contentId, int version,
                       const std::string& channelId);

std::string contentIdOf(const std::filesystem::path& file, const SecretBytes& idKey);
void seal(const std::filesystem::path& from, const std::filesystem::path& to, const SecretBytes& key,
          const std::string& contentId, int version = kServerWideVersion);
// Opens a sealed file of any version; `key` is the one its version needs (`sealVersion`).
void open(const std::filesystem::path& from, const std::filesystem::path& to, const SecretBytes& key,
          const std::string& contentId);
// The version of a sealed file, 0 when it is none.
int sealVersion(const std::filesystem::path& sealed);

// The SHA-256 of a file (hex).
std::string sha256Of(const std::filesystem::path& file);
std::uint64_t sizeOf(const std::filesystem::path& path);
std::string safeName(const std::string& name);
std::int64_t nowSeconds();

// Moves a finished temporary file into place; removes it and rethrows on failure.
void commit(const std::filesystem::path& partial, const std::filesystem::path& target);

inline constexpr const char* kDamaged = "the vault file is damaged or was altered";

}  // namespace tarvex::corelib::vault
