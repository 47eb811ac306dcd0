#pragma once
// What the parts of the vault's network side (vault_network.cpp, vault_network_uploads.cpp,
// vault_network_shards.cpp, vault_network_fetch.cpp) share and nothing else includes: the held
// index, reading payload fields, checking manifests and keeping file keys.

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "identity/secret_bytes.h"
#include "vault/vault_files.h"
#include "vault/vault_store.h"

namespace tarvex::corelib::vault_network_parts {

inline constexpr const char* kHeld = "held.json";
inline constexpr const char* kBadHash = "the shard does not match its hash";

inline nlohmann::json emptyHeld() {
    return nlohmann::json{{"files", nlohmann::json::object()}, {"peers", nlohmann::json::object()}};
}

inline std::int64_t steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A wait in ms that a test may shorten through the environment.
inline std::int64_t msFromEnvironment(const char* name, std::int64_t fallback) {
    if (const char* text = std::getenv(name)) {
        const auto value = std::atoll(text);
        if (value > 0) return value;
    }
    return fallback;
}

void sendToPeer(const std::string& peerId, const std::string& kind, const nlohmann::json& body);

inline std::string text(const nlohmann::json& body, const char* key) {
    return body.contains(key) && body[key].is_string() ? body[key].get<std::string>() : std::string();
}

inline std::optional<std::uint64_t> number(const nlohmann::json& body, const char* key) {
    if (!body.contains(key) || !body[key].is_number_unsigned()) return std::nullopt;
    return body[key].get<std::uint64_t>();
}

inline bool isHex64(const std::string& s) {
    return VaultStore::isContentId(s);
}

// A manifest as it must be before anything of the file is kept or trusted.
bool validManifest(const nlohmann::json& m, const std::string& contentId);

// Manifests written before channel files existed name version 2 files.
inline int versionOf(const nlohmann::json& m) {
    const auto it = m.find("version");
    return it != m.end() && it->is_number_integer() ? it->get<int>() : vault::kServerWideVersion;
}

// The key of this device's upload the manifest describes.
SecretBytes uploadKey(const std::string& serverId, const nlohmann::json& m);

inline unsigned needed(const nlohmann::json& m) {
    return m["needed"].get<unsigned>();
}
inline unsigned total(const nlohmann::json& m) {
    return m["total"].get<unsigned>();
}

// The file key as this device keeps it: sealed under its own vault key, and back.
std::string wrapKey(const std::string& serverId, const SecretBytes& key);
std::optional<SecretBytes> unwrapKey(const std::string& serverId, const std::string& hex);

std::optional<SecretBytes> keyFromHex(const std::string& hex);

inline std::string hexOfKey(const SecretBytes& key) {
    return vault::hexOf(key.data(), key.size());
}

}  // namespace tarvex::corelib::vault_network_parts
