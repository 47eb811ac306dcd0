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
// the file keys of held files.
SecretBytes subkey(const std::string& serverId, std::uint64_t id);
// The key one file is sealed under (version 2): derived from the sealing key and the content id,
// so the same contents always get the same key, and handing it to members opens that file only.
SecretBytes fileKey(const std::string& serverId, const std::string& contentId);

std::string contentIdOf(const std::filesystem::path& file, const SecretBytes& idKey);
void seal(const std::filesystem::path& from, const std::filesystem::path& to, const SecretBytes& key,
          const std::string& contentId);
// Opens a sealed file of either version; `key` is the one its version needs (`sealVersion`).
void open(const std::filesystem::path& from, const std::filesystem::path& to, const SecretBytes& key,
          const std::string& contentId);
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
