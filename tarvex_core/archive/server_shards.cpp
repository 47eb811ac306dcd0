/*
 * Moves vault shards between this device and a bundle file, and keeps one recovery key file per
 * server. Export takes the files from VaultNetwork and writes them as one JSON text; import runs
 * readShardBundle to the end before it hands anything to VaultNetwork, so a bundle refused there
 * leaves the vault untouched. Reading goes from cheap checks to costly ones: file size, estimated
 * parsed size, header, then each file and shard through bundleFileOf. The key functions share the
 * path that keyFile derives from the server id.
 */
#include "archive/server_shards.h"

#include <sodium.h>

#include <nlohmann/json.hpp>

#include <set>
#include <mutex>

#include "base64.h"
#include "core_failure.h"
#include "core_paths.h"
#include "identity/atomic_file.h"
#include "identity/secret_bytes.h"
#include "json_depth.h"
#include "vault/vault_network.h"
#include "vault/vault_store.h"

namespace tarvex::corelib {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::size_t kKeyBytes = 32;
constexpr std::size_t kMaxFiles = 4096;
constexpr int kBundleVersion = 2;
const std::string kMalformedBundle = "not a valid shard bundle";

std::mutex gKeysMutex;

fs::path archiveFolder() {
    return CorePaths::instance().dataDir() / "archive";
}

// sodium_bin2hex also writes a terminating zero, so the buffer holds 65 characters for a 32-byte
// digest and pop_back leaves the 64 hex digits.
std::string bundleSha256Hex(std::span<const std::uint8_t> bytes) {
    std::uint8_t digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, bytes.data(), bytes.size());
    std::string hex(sizeof digest * 2 + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), digest, sizeof digest);
    hex.pop_back();
    return hex;
}

// Hashing gives a name of fixed length made of hex digits only, so separators, dots or a great
// length in the server id cannot affect the path.
fs::path keyFile(const std::string& serverId) {
    return archiveFolder() / "server_keys" /
           (bundleSha256Hex(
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
        // A file of the wrong size is reported, not replaced: a fresh key would differ from the
        // one already in use for this server.
        if (existing->size() != kKeyBytes) throw CoreFailure("the server's recovery key is damaged");
        SecretBytes key(*existing);
        // Wipes the plain vector only after the SecretBytes is built from it; the other order
        // would give a key of zeros.
        sodium_memzero(existing->data(), existing->size());
        return key;
    }
    SecretBytes key(kKeyBytes);
    randombytes_buf(key.data(), key.size());
    ensureFolder(file.parent_path());
    writeFileAtomically(file, key.view(), AtomicWrite::createNew);
    return key;
}

[[noreturn]] void malformedBundle() {
    throw CoreFailure(kMalformedBundle);
}

// Uses find because operator[] on a const json has undefined behaviour when the member is missing.
const json& bundleField(const json& object, const char* name) {
    const auto it = object.find(name);
    if (it == object.end()) malformedBundle();
    return *it;
}

// Builds one file entry, throwing at the first thing that does not fit. The reads of total,
// shardBytes and hashes further down have no checks of their own and rely on manifestIsValid
// having passed.
VaultNetwork::BundleFile bundleFileOf(const json& j) {
    if (!j.is_object()) malformedBundle();
    const auto& content = bundleField(j, "content");
    const auto& manifest = bundleField(j, "manifest");
    const auto& shards = bundleField(j, "shards");
    // The order matters: content must be known to be a string before get<std::string>, which would
    // otherwise throw the JSON library's exception instead of CoreFailure.
    if (!content.is_string() || !VaultStore::isContentId(content.get<std::string>()) || !shards.is_array() ||
        !VaultNetwork::manifestIsValid(manifest, content.get<std::string>()))
        malformedBundle();
    VaultNetwork::BundleFile file{content.get<std::string>(), manifest, {}};
    const auto total = manifest["total"].get<std::uint64_t>();
    const auto shardBytes = manifest["shardBytes"].get<std::uint64_t>();
    // Slots are distinct and below total, so more shards than total must contain a bad one; this
    // refuses them before any is decoded.
    if (shards.empty() || shards.size() > total) malformedBundle();
    std::set<std::uint64_t> slots;
    for (const auto& s : shards) {
        if (!s.is_object()) malformedBundle();
        const auto& index = bundleField(s, "index");
        const auto& data = bundleField(s, "data");
        if (!index.is_number_unsigned() || !data.is_string()) malformedBundle();
        const auto slot = index.get<std::uint64_t>();
        // The bound is checked before slot is used as an index into hashes. With total 5, slots 0
        // to 4 are accepted once each.
        if (slot >= total || !slots.insert(slot).second) malformedBundle();
        auto bytes = fromBase64(data.get_ref<const std::string&>(), static_cast<std::size_t>(shardBytes));
        // Size is compared before the hash, so a shard of the wrong length is refused without
        // hashing it.
        if (!bytes || bytes->size() != shardBytes ||
            bundleSha256Hex(*bytes) != manifest["hashes"][static_cast<std::size_t>(slot)].get<std::string>())
            throw CoreFailure("a shard in the bundle does not match its vault file");
        file.shards.push_back({static_cast<unsigned>(slot), std::move(*bytes)});
    }
    return file;
}

}  // namespace

ShardBundle readShardBundle(const fs::path& bundlePath) {
    std::optional<std::vector<std::uint8_t>> bytes;
    try {
        bytes = readSmallFile(bundlePath, kMaxShardBundleBytes);
    } catch (const CoreFailure&) {
        // Replaces the reader's own error with one that states the limit; the shift by 20 turns 64
        // << 20 bytes into 64.
        throw CoreFailure("cannot read the shard bundle (it must be at most " +
                          std::to_string(kMaxShardBundleBytes >> 20) + " MB)");
    }
    if (!bytes) throw CoreFailure("the shard bundle does not exist");
    // A bundle is a few long texts; one made of many small values, which would take many times
    // its size once parsed, is refused before it is.
    const std::string_view text(reinterpret_cast<const char*>(bytes->data()), bytes->size());
    // A file of 10 MB may take up to 21 MB once parsed: twice its size plus one spare megabyte,
    // which leaves room for small bundles.
    if (parsedJsonBytes(text) > 2 * bytes->size() + (1u << 20)) malformedBundle();
    const json bundle = parseShallowJson(text);
    // is_object comes first because value() throws on anything else. A missing format yields null,
    // which is unequal to the text and so is refused as well.
    if (!bundle.is_object() || bundle.value("format", json()) != "tarvex-shards") malformedBundle();
    const auto version = bundle.value("version", json());
    if (version == 1)
        throw CoreFailure("this shard bundle is of an earlier kind, which holds no vault shards");
    if (version != kBundleVersion) throw CoreFailure("this shard bundle was written by a newer version");
    const auto& server = bundleField(bundle, "server");
    const auto& files = bundleField(bundle, "files");
    // The server id must have 1 to 256 bytes. An empty files list is accepted, unlike an empty
    // shards list within a file.
    if (!server.is_string() || server.get<std::string>().empty() || server.get<std::string>().size() > 256 ||
        !files.is_array() || files.size() > kMaxFiles)
        malformedBundle();
    ShardBundle out{server.get<std::string>(), {}};
    std::set<std::string> seen;
    for (const auto& j : files) {
        auto file = bundleFileOf(j);
        // Each content id may appear once, so all shards of a file have to sit in a single entry.
        if (!seen.insert(file.contentId).second) malformedBundle();
        out.files.push_back(std::move(file));
    }
    return out;
}

// The budget passed to bundleFiles is 64 / 4 * 3 - 1 = 47 MB of raw shard data. Base64 turns 3
// bytes into 4 characters, so that becomes about 62.7 MB and leaves some 1.3 MB for manifests and
// JSON. Changing kMaxShardBundleBytes moves this budget along with the reader's limit.
std::uint64_t exportServerShardBundle(const std::string& serverId, const fs::path& output) {
    // What the shards take in base64 and the JSON around them stays under what a reader takes.
    const auto files =
        VaultNetwork::instance().bundleFiles(serverId, kMaxShardBundleBytes / 4 * 3 - (1u << 20));
    json list = json::array();
    for (const auto& f : files) {
        json shards = json::array();
        for (const auto& s : f.shards) shards.push_back({{"index", s.index}, {"data", base64Of(s.data)}});
        list.push_back({{"content", f.contentId}, {"manifest", f.manifest}, {"shards", std::move(shards)}});
    }
    const json bundle = {{"format", "tarvex-shards"},
                         {"version", kBundleVersion},
                         {"server", serverId},
                         {"files", std::move(list)}};
    const std::string text = bundle.dump();
    writeFileAtomically(output, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    return text.size();
}

wire::ShardImportResultFfi importServerShardBundle(const fs::path& bundlePath) {
    const ShardBundle bundle = readShardBundle(bundlePath);
    auto& store = VaultStore::instance();
    // Asks the store anew on each call, so the same lambda gives the state before and after the
    // import.
    const auto recoverable = [&] {
        std::set<std::string> ids;
        for (const auto& s : store.statuses(bundle.serverId))
            if (s.recoverable) ids.insert(s.contentId);
        return ids;
    };
    // Must be taken before importBundleFiles; afterwards the newly recoverable files could not be
    // told from the old ones.
    const auto before = recoverable();
    const auto counts = VaultNetwork::instance().importBundleFiles(bundle.serverId, bundle.files);
    std::uint32_t nowRecoverable = 0;
    // Counts only ids that were not recoverable earlier: with {a} before and {a, b} after, the
    // result is 1.
    for (const auto& id : recoverable())
        if (!before.contains(id)) ++nowRecoverable;
    return {bundle.serverId, counts.manifests, counts.imported, counts.skipped, nowRecoverable};
}

SecretBytes serverRecoveryKeyOrNew(const std::string& serverId) {
    return keyFor(serverId);
}

std::optional<std::vector<std::uint8_t>> serverRecoveryKey(const std::string& serverId) {
    std::lock_guard lock(gKeysMutex);
    return readSmallFile(keyFile(serverId), kKeyBytes);
}

// A key of the wrong size is refused before anything touches the disk. The lock is held over both
// the write and the comparison that may follow it.
bool adoptServerRecoveryKey(const std::string& serverId, std::span<const std::uint8_t> key) {
    if (key.size() != kKeyBytes) return false;
    std::lock_guard lock(gKeysMutex);
    const fs::path file = keyFile(serverId);
    ensureFolder(file.parent_path());
    // createNew leaves a key that is already there in place, so adopting never overwrites one; the
    // code below then only finds out whether the two are equal.
    if (writeFileAtomically(file, key, AtomicWrite::createNew)) return true;
    auto existing = readSmallFile(file, kKeyBytes);
    // The size is checked first because sodium_memcmp reads kKeyBytes from both buffers. It
    // compares in constant time, so timing does not show how many bytes agree.
    const bool same = existing && existing->size() == kKeyBytes &&
                      sodium_memcmp(existing->data(), key.data(), kKeyBytes) == 0;
    if (existing) sodium_memzero(existing->data(), existing->size());
    return same;
}

}  // namespace tarvex::corelib
