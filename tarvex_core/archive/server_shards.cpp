#include "archive/server_shards.h"

#include <sodium.h>

#include <nlohmann/json.hpp>

#include <map>
#include <mutex>

#include "archive/shamir.h"
#include "core_failure.h"
#include "core_paths.h"
#include "identity/atomic_file.h"
#include "identity/secret_bytes.h"
#include "json_depth.h"

namespace tarvex::corelib {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::size_t kKeyBytes = 32;
constexpr std::size_t kMaxBundleBytes = 1024 * 1024;
constexpr std::size_t kMaxManifests = 64;
const std::string kMalformedBundle = "not a valid shard bundle";

std::mutex gShardsMutex;

fs::path archiveFolder() {
    return CorePaths::instance().dataDir() / "archive";
}

std::string hexOf(std::span<const std::uint8_t> bytes) {
    std::string hex(bytes.size() * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), bytes.data(), bytes.size());
    hex.pop_back();
    return hex;
}

std::optional<std::vector<std::uint8_t>> binOf(const std::string& hex) {
    if (hex.size() % 2 != 0) return std::nullopt;
    for (char c : hex)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return std::nullopt;
    std::vector<std::uint8_t> bytes(hex.size() / 2);
    if (bytes.empty()) return bytes;
    if (sodium_hex2bin(bytes.data(), bytes.size(), hex.data(), hex.size(), nullptr, nullptr, nullptr) != 0)
        return std::nullopt;
    return bytes;
}

std::string sha256Hex(std::string_view prefix, std::span<const std::uint8_t> bytes) {
    crypto_hash_sha256_state state;
    crypto_hash_sha256_init(&state);
    crypto_hash_sha256_update(&state, reinterpret_cast<const unsigned char*>(prefix.data()), prefix.size());
    crypto_hash_sha256_update(&state, bytes.data(), bytes.size());
    std::uint8_t digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256_final(&state, digest);
    return hexOf(digest);
}

std::string manifestIdOf(std::span<const std::uint8_t> key) {
    return sha256Hex("tarvex-shard-key\n", key);
}

fs::path keyFile(const std::string& serverId) {
    return archiveFolder() / "server_keys" /
           (sha256Hex("",
                      std::span(reinterpret_cast<const std::uint8_t*>(serverId.data()), serverId.size())) +
            ".key");
}

void ensureFolder(const fs::path& folder) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) throw CoreFailure("cannot create " + folder.string() + ": " + ec.message());
}

SecretBytes keyFor(const std::string& serverId) {
    const fs::path file = keyFile(serverId);
    if (auto existing = readSmallFile(file, kKeyBytes)) {
        if (existing->size() != kKeyBytes) throw CoreFailure("the server's recovery key is damaged");
        SecretBytes key(*existing);
        sodium_memzero(existing->data(), existing->size());
        return key;
    }
    SecretBytes key(kKeyBytes);
    randombytes_buf(key.data(), key.size());
    ensureFolder(file.parent_path());
    writeFileAtomically(file, key.view(), AtomicWrite::createNew);
    return key;
}

fs::path shardFolder(const std::string& manifestId) {
    return archiveFolder() / "shards" / manifestId;
}

struct ShardManifest {
    std::string id;
    std::string server;
    unsigned threshold = 0;
    unsigned total = 0;
};

std::vector<shamir::Share> heldShards(const ShardManifest& m) {
    std::vector<shamir::Share> shares;
    for (unsigned x = 1; x <= m.total; ++x) {
        const auto bytes = readSmallFile(shardFolder(m.id) / std::to_string(x), kKeyBytes);
        if (bytes && bytes->size() == kKeyBytes) shares.push_back({static_cast<std::uint8_t>(x), *bytes});
    }
    return shares;
}

ShardManifest manifestOf(const json& j, const std::string& server) {
    if (!j.is_object()) throw CoreFailure(kMalformedBundle);
    ShardManifest m;
    const auto id = j.value("id", json());
    const auto threshold = j.value("threshold", json());
    const auto total = j.value("total", json());
    if (!id.is_string() || !threshold.is_number_unsigned() || !total.is_number_unsigned())
        throw CoreFailure(kMalformedBundle);
    m.id = id.get<std::string>();
    m.server = server;
    m.threshold = threshold.get<unsigned>();
    m.total = total.get<unsigned>();
    const auto idBytes = binOf(m.id);
    if (!idBytes || idBytes->size() != 32 || m.threshold < 2 || m.threshold > m.total || m.total > 255)
        throw CoreFailure(kMalformedBundle);
    return m;
}

json manifestJson(const ShardManifest& m) {
    return {{"id", m.id}, {"server", m.server}, {"threshold", m.threshold}, {"total", m.total}};
}

void writeShardsJson(const fs::path& file, const json& j) {
    const std::string text = j.dump();
    writeFileAtomically(file, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace

std::uint64_t exportServerShardBundle(const std::string& serverId, const fs::path& output) {
    std::lock_guard lock(gShardsMutex);
    const SecretBytes key = keyFor(serverId);
    const auto shares =
        shamir::split(key.view(), kShardThreshold, kShardTotal, [&](std::span<std::uint8_t> out) {
            static constexpr std::string_view kContext = "tarvex-shard-polynomial";
            crypto_generichash(out.data(), out.size(),
                               reinterpret_cast<const unsigned char*>(kContext.data()), kContext.size(),
                               key.data(), key.size());
        });
    const ShardManifest m{manifestIdOf(key.view()), serverId, kShardThreshold, kShardTotal};
    json shards = json::array();
    for (const auto& s : shares) shards.push_back({{"manifest", m.id}, {"index", s.x}, {"data", hexOf(s.y)}});
    json manifest = manifestJson(m);
    manifest.erase("server");
    const json bundle = {{"format", "tarvex-shards"},
                         {"version", 1},
                         {"server", serverId},
                         {"manifests", json::array({manifest})},
                         {"shards", std::move(shards)}};
    const std::string text = bundle.dump();
    writeFileAtomically(output, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    return text.size();
}

wire::ShardImportResultFfi importServerShardBundle(const fs::path& bundlePath) {
    std::optional<std::vector<std::uint8_t>> bytes;
    try {
        bytes = readSmallFile(bundlePath, kMaxBundleBytes);
    } catch (const CoreFailure&) {
        throw CoreFailure("cannot read the shard bundle (it must be smaller than 1 MB)");
    }
    if (!bytes) throw CoreFailure("the shard bundle does not exist");
    const json bundle = parseShallowJson(*bytes);
    if (!bundle.is_object() || bundle.value("format", json()) != "tarvex-shards")
        throw CoreFailure(kMalformedBundle);
    if (bundle.value("version", json()) != 1)
        throw CoreFailure("this shard bundle was written by a newer version");
    const auto server = bundle.value("server", json());
    const auto manifests = bundle.value("manifests", json());
    const auto shards = bundle.value("shards", json());
    if (!server.is_string() || server.get<std::string>().empty() || !manifests.is_array() ||
        !shards.is_array() || manifests.size() > kMaxManifests)
        throw CoreFailure(kMalformedBundle);
    const std::string serverId = server.get<std::string>();

    // Check the whole bundle before anything is written.
    std::map<std::string, ShardManifest> byId;
    for (const auto& j : manifests) {
        ShardManifest m = manifestOf(j, serverId);
        byId[m.id] = m;
    }
    std::vector<std::pair<std::string, shamir::Share>> incoming;
    for (const auto& j : shards) {
        if (!j.is_object()) throw CoreFailure(kMalformedBundle);
        const auto manifest = j.value("manifest", json());
        const auto index = j.value("index", json());
        const auto data = j.value("data", json());
        if (!manifest.is_string() || !index.is_number_unsigned() || !data.is_string())
            throw CoreFailure(kMalformedBundle);
        const auto it = byId.find(manifest.get<std::string>());
        const auto y = binOf(data.get<std::string>());
        const auto x = index.get<std::uint64_t>();
        if (it == byId.end() || x < 1 || x > it->second.total || !y || y->size() != kKeyBytes)
            throw CoreFailure(kMalformedBundle);
        incoming.push_back({it->first, {static_cast<std::uint8_t>(x), *y}});
    }

    std::lock_guard lock(gShardsMutex);
    wire::ShardImportResultFfi result{serverId, 0, 0, 0, 0};
    for (const auto& [id, m] : byId) {
        ensureFolder(shardFolder(id));
        const fs::path file = shardFolder(id) / "manifest.json";
        std::error_code ec;
        if (!fs::exists(file, ec)) {
            writeShardsJson(file, manifestJson(m));
            ++result.manifestsImported;
        }
    }
    for (const auto& [id, share] : incoming) {
        const bool written =
            writeFileAtomically(shardFolder(id) / std::to_string(share.x), share.y, AtomicWrite::createNew);
        ++(written ? result.shardsImported : result.shardsSkipped);
    }
    for (const auto& [id, m] : byId) {
        const auto held = heldShards(m);
        if (held.size() < m.threshold) continue;
        auto key = shamir::combine(std::span(held).first(m.threshold));
        if (manifestIdOf(key) != id) continue;
        ++result.filesReconstructable;
        const fs::path file = keyFile(m.server);
        ensureFolder(file.parent_path());
        writeFileAtomically(file, key, AtomicWrite::createNew);
        sodium_memzero(key.data(), key.size());
    }
    return result;
}

SecretBytes serverRecoveryKeyOrNew(const std::string& serverId) {
    return keyFor(serverId);
}

std::optional<std::vector<std::uint8_t>> serverRecoveryKey(const std::string& serverId) {
    std::lock_guard lock(gShardsMutex);
    return readSmallFile(keyFile(serverId), kKeyBytes);
}

bool adoptServerRecoveryKey(const std::string& serverId, std::span<const std::uint8_t> key) {
    if (key.size() != kKeyBytes) return false;
    std::lock_guard lock(gShardsMutex);
    const fs::path file = keyFile(serverId);
    ensureFolder(file.parent_path());
    if (writeFileAtomically(file, key, AtomicWrite::createNew)) return true;
    auto existing = readSmallFile(file, kKeyBytes);
    const bool same = existing && existing->size() == kKeyBytes &&
                      sodium_memcmp(existing->data(), key.data(), kKeyBytes) == 0;
    if (existing) sodium_memzero(existing->data(), existing->size());
    return same;
}

}  // namespace tarvex::corelib
