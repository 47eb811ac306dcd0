/*
 * Packs the vault files of the given servers into one JSON section on the sending device and
 * unpacks such a section on the receiving one. linkShardSection gathers, server by server, the
 * user's uploads and the shards kept for others, all drawing on one running byte count;
 * installLinkShardSection takes them in through installOwn and installHeld. The server's recovery
 * key has to be adopted before the uploads, because the keys that open them derive from it. Files
 * go to disk first, while index.json and held.json are changed in memory and written after their
 * loops.
 */
#include "vault/link_shards.h"

#include <sodium.h>

#include <array>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <stdexcept>

#include "base64.h"
#include "archive/server_shards.h"
#include "debug_log.h"
#include "identity/atomic_file.h"
#include "identity/secret_bytes.h"
#include "json_depth.h"
#include "vault/vault_files.h"
#include "vault/vault_network.h"
#include "vault/vault_store.h"

namespace tarvex::corelib::vault {

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using Bytes = std::vector<std::uint8_t>;

constexpr const char* kIndex = "index.json";
constexpr const char* kHeld = "held.json";

void logLine(const std::string& text) {
    logs::vault.write("link push: " + text);
}

// Gives nothing for a value that is not a string, so an absent field, passed in as a null json, is
// treated as malformed by the callers.
std::optional<Bytes> bytesOfBase64(const json& value) {
    if (!value.is_string()) return std::nullopt;
    return fromBase64(value.get_ref<const std::string&>());
}

std::optional<SecretBytes> keyOfHex(const json& value) {
    if (!value.is_string()) return std::nullopt;
    const auto& text = value.get_ref<const std::string&>();
    SecretBytes key(32);
    std::size_t n = 0;
    // With no ignore list and no end pointer, sodium_hex2bin fails on a stray character and on
    // more than 32 bytes; the count catches text that is too short. So exactly 64 hex digits pass:
    // 62 digits parse without an error but give n = 31.
    if (sodium_hex2bin(key.data(), key.size(), text.data(), text.size(), nullptr, &n, nullptr) != 0 ||
        n != 32)
        return std::nullopt;
    return key;
}

// The in-memory counterpart of sha256Of: lowercase hex, which installHeld compares as text with
// the manifest's hashes.
std::string sha256OfBytes(const Bytes& bytes) {
    std::array<std::uint8_t, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256(digest.data(), bytes.data(), bytes.size());
    return hexOf(digest.data(), digest.size());
}

// Reads a file into the push while the budget lasts.
std::optional<Bytes> withinBudget(const fs::path& file, std::uint64_t budget, std::uint64_t& used) {
    try {
        // The limit is what remains of the budget, and `used` grows only by files that were taken.
        // With a budget of 100 and 70 used, a file of 40 is left out, but a later one of 20 still
        // goes in and makes it 90. Raw bytes are counted, so the base64 text in the section is
        // about a third larger.
        auto bytes = readSmallFile(file, budget - used);
        if (bytes) used += bytes->size();
        return bytes;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// Pairs an index entry with its sealed file and, where held.json knows the upload, with its
// placement. The sealed bytes travel as they lie on disk, so the receiver can open them only with
// the same server recovery key.
json ownFiles(const std::string& serverId, std::uint64_t budget, std::uint64_t& used) {
    json out = json::array();
    const auto index = readJson(serverId, kIndex, json{{"files", json::object()}});
    const auto held = readJson(serverId, kHeld, json{{"files", json::object()}});
    for (const auto& [contentId, entry] : index["files"].items()) {
        // The id becomes a file name in the path below, so a key that is not a content id has to
        // drop out before the path is built.
        if (!VaultStore::isContentId(contentId)) continue;
        const auto sealed = withinBudget(serverFolder(serverId) / (contentId + ".sealed"), budget, used);
        if (!sealed) {
            logLine("left the vault file " + contentId + " out: not here, or over the size the push takes");
            continue;
        }
        json file{{"content", contentId}, {"entry", entry}, {"sealed", base64Of(*sealed)}};
        // Where its copies or shards are, as the upload placed them.
        if (const auto placed = held["files"].find(contentId);
            placed != held["files"].end() && placed->is_object()) {
            file["manifest"] = placed->value("manifest", json::object());
            file["confirmed"] = placed->value("confirmed", json::array());
        }
        out.push_back(std::move(file));
    }
    return out;
}

json heldFiles(const std::string& serverId, std::uint64_t budget, std::uint64_t& used) {
    json out = json::array();
    const auto held = readJson(serverId, kHeld, json{{"files", json::object()}});
    for (const auto& [contentId, entry] : held["files"].items()) {
        if (!VaultStore::isContentId(contentId) || !entry.is_object()) continue;
        // The stored key is wrapped for this device, so it is opened here and goes into the
        // section as hex; installHeld wraps it again on the other side. An entry whose key does
        // not unwrap is passed over, since installHeld refuses a file without one.
        const auto key = VaultNetwork::unwrapFileKey(serverId, entry.value("key", std::string()));
        if (!key) continue;
        json shards = json::array();
        for (const auto& s : entry.value("shards", json::array())) {
            if (!s.is_number_unsigned()) continue;
            const auto index = s.get<unsigned>();
            const auto data = withinBudget(shardPath(serverId, contentId, index), budget, used);
            if (!data) {
                logLine("left shard " + std::to_string(index) + " of " + contentId +
                        " out: not here, or over the size the push takes");
                continue;
            }
            shards.push_back({{"index", index}, {"data", base64Of(*data)}});
        }
        // Own uploads stand in held.json too, with an empty shard list, and drop out here at the
        // latest; so does a file whose shards were all absent or over the budget. A file with some
        // shards left still goes.
        if (shards.empty()) continue;
        out.push_back({{"content", contentId},
                       {"manifest", entry.value("manifest", json::object())},
                       {"key", hexOf(key->data(), key->size())},
                       {"shards", std::move(shards)}});
    }
    return out;
}

// The index entry of an own upload, with only the fields the vault reads.
std::optional<json> checkedEntry(const json& entry) {
    if (!entry.is_object()) return std::nullopt;
    // On a const json, operator[] with an absent key is undefined, so contains has to come first
    // here and in the tests below.
    const auto string = [&](const char* k) { return entry.contains(k) && entry[k].is_string(); };
    if (!string("name") || !string("channel") || !string("fileId") || !entry.contains("size") ||
        !entry["size"].is_number_unsigned() || !entry.contains("uploadedAt") ||
        !entry["uploadedAt"].is_number_integer())
        return std::nullopt;
    // Built field by field, so that whatever else the pushed entry carries does not reach
    // index.json.
    json checked{{"name", entry["name"]},
                 {"size", entry["size"]},
                 {"channel", entry["channel"]},
                 {"fileId", entry["fileId"]},
                 {"uploadedAt", entry["uploadedAt"]}};
    // A version of the wrong type is dropped and the entry still passes; installOwn takes the
    // version from the sealed file instead.
    if (entry.contains("version") && entry["version"].is_number_integer())
        checked["version"] = entry["version"];
    return checked;
}

// Keeps a sealed upload of the user's once it opens to its content id here.
bool installOwn(const std::string& serverId, const std::string& own, const json& file, json& index,
                json& held) {
    const auto contentId = file.value("content", std::string());
    const auto skip = [&](const std::string& why) {
        logLine("skipped the vault file " + contentId + ": " + why);
        return false;
    };
    // Checked before the id becomes part of a path. The entry and the bytes are checked before
    // anything is written as well, so a malformed file leaves nothing on disk.
    if (!VaultStore::isContentId(contentId)) return skip("not a content id");
    const auto entry = checkedEntry(file.value("entry", json()));
    const auto sealed = bytesOfBase64(file.value("sealed", json()));
    if (!entry || !sealed) return skip("malformed");
    const auto folder = serverFolder(serverId);
    const auto target = folder / (contentId + ".sealed");
    // Both working files stand beside the target, which keeps the rename in commit within one
    // folder.
    const fs::path partial = target.string() + ".partial";
    const fs::path opened = target.string() + ".check";
    std::error_code ec;
    fs::create_directories(folder, ec);
    try {
        writeFileAtomically(partial, *sealed);
        // The version byte of the sealed file picks the key scheme for openingKey and namingKey; 0
        // means no known scheme, so no key could be chosen.
        const int version = sealVersion(partial);
        if (version == 0) throw std::runtime_error(kDamaged);
        const auto channel = entry->value("channel", std::string());
        // Two proofs are needed: opening shows that the bytes were sealed for this content id
        // under this server's keys, and hashing the opened file shows that its contents really
        // have that id. In a file of kChannelVersion, a wrong channel in the entry leads to a
        // wrong key, so open throws.
        open(partial, opened, openingKey(serverId, contentId, version, channel), contentId);
        if (contentIdOf(opened, namingKey(serverId, version, channel)) != contentId)
            throw std::runtime_error(kDamaged);
        // The opened copy served only the hash, so it goes before the sealed one takes its final
        // name. When a step throws, the catch removes both working files.
        fs::remove(opened, ec);
        commit(partial, target);
    } catch (const std::exception& e) {
        fs::remove(opened, ec);
        fs::remove(partial, ec);
        return skip(e.what());
    }
    // Set only after commit, so a file that failed gets no index entry.
    index["files"][contentId] = *entry;
    const auto manifest = file.value("manifest", json());
    // The placement is optional: without a valid manifest that names this user as uploader, the
    // upload still counts as installed, just with no record here of who holds its shards.
    if (VaultNetwork::manifestIsValid(manifest, contentId) && manifest["uploader"] == own) {
        json confirmed = json::array();
        for (const auto& peer : file.value("confirmed", json::array()))
            if (peer.is_string()) confirmed.push_back(peer);
        held["files"][contentId] = {{"manifest", manifest},
                                    {"shards", json::array()},
                                    {"confirmed", confirmed},
                                    {"answered", json::array()}};
    }
    return true;
}

// Keeps the checked shards of a file held for another member, its key sealed under this device's
// own vault key.
bool installHeld(const std::string& serverId, const std::string& own, const json& file, std::uint64_t limit,
                 json& held) {
    const auto contentId = file.value("content", std::string());
    // With `return` this gives up the whole file; inside the shard loop its result is ignored and
    // it only logs, so the other shards still get their turn.
    const auto skip = [&](const std::string& why) {
        logLine("skipped the held vault file " + contentId + ": " + why);
        return false;
    };
    const auto manifest = file.value("manifest", json());
    const auto key = keyOfHex(file.value("key", json()));
    if (!VaultStore::isContentId(contentId) || !VaultNetwork::manifestIsValid(manifest, contentId) || !key)
        return skip("malformed");
    // These reads and the indexing of "holders" and "hashes" below do no type checks of their own:
    // they rely on manifestIsValid having passed.
    const auto total = manifest["total"].get<std::uint64_t>();
    const auto shardBytes = manifest["shardBytes"].get<std::uint64_t>();
    std::set<unsigned> kept;
    std::error_code ec;
    for (const auto& s : file.value("shards", json::array())) {
        if (!s.is_object() || !s.contains("index") || !s["index"].is_number_unsigned()) continue;
        // Kept at 64 bits until it is compared with `total`: 4294967296 cast to a 32-bit unsigned
        // would turn into shard 0. The comparison also has to come before holders[index] is read.
        const auto index = s["index"].get<std::uint64_t>();
        if (index >= total || manifest["holders"][index] != own) {
            skip("shard " + std::to_string(index) + " is not this member's");
            continue;
        }
        const auto data = bytesOfBase64(s.value("data", json()));
        // The length is compared first, so a shard of the wrong size is refused without being
        // hashed.
        if (!data || data->size() != shardBytes || sha256OfBytes(*data) != manifest["hashes"][index]) {
            skip("shard " + std::to_string(index) + " does not match its hash");
            continue;
        }
        // An exact fit is allowed: with a limit of 1000 and 900 held, a shard of 100 is kept and
        // one of 101 is not.
        if (VaultNetwork::instance().heldBytes(serverId) + data->size() > limit) {
            skip("the pledge of this member is full");
            continue;
        }
        const auto slot = static_cast<unsigned>(index);
        try {
            fs::create_directories(heldFolder(serverId, contentId), ec);
            writeFileAtomically(shardPath(serverId, contentId, slot), *data);
            // Recorded only once the write has succeeded, and as a set, so a shard sent twice is
            // listed once.
            kept.insert(slot);
        } catch (const std::exception& e) {
            skip(e.what());
        }
    }
    // With no shard kept, held.json gets no entry and the file is not counted.
    if (kept.empty()) return false;
    auto& entry = held["files"][contentId];
    entry["manifest"] = manifest;
    entry["key"] = VaultNetwork::wrapFileKey(serverId, *key);
    entry["shards"] = kept;
    entry["confirmed"] = json::array({own});
    return true;
}

}  // namespace

std::vector<std::uint8_t> linkShardSection(const std::vector<std::string>& serverIds,
                                           std::uint64_t budgetBytes) {
    // `used` runs across all servers, so the order of `serverIds` decides who gets the budget
    // first, and within a server the uploads come before the held shards.
    json servers = json::array();
    std::uint64_t used = 0;
    for (const auto& serverId : serverIds) {
        try {
            json server{{"server", serverId},
                        {"own", ownFiles(serverId, budgetBytes, used)},
                        {"held", heldFiles(serverId, budgetBytes, used)}};
            // A server with nothing to send is left out entirely, its recovery key and pledge
            // included.
            if (server["own"].empty() && server["held"].empty()) continue;
            if (auto key = serverRecoveryKey(serverId)) {
                server["recoveryKey"] = hexOf(key->data(), key->size());
                sodium_memzero(key->data(), key->size());
            }
            const auto index = readJson(serverId, kIndex, json{{"files", json::object()}});
            // 0 stands for no pledge set; the installing side takes over only a value above 0.
            server["pledge"] = index.value("pledge", std::uint64_t{0});
            servers.push_back(std::move(server));
        } catch (const std::exception& e) {
            logLine("left the vault of a server out: " + std::string(e.what()));
        }
    }
    auto text = json{{"servers", std::move(servers)}}.dump();
    std::vector<std::uint8_t> out(text.begin(), text.end());
    sodium_memzero(text.data(), text.size());  // it holds the keys
    return out;
}

// Counts own and held files together; a held file counts once, however many of its shards were
// kept.
std::uint32_t installLinkShardSection(std::span<const std::uint8_t> section, const std::string& own,
                                      const std::set<std::string>& servers) {
    if (section.empty()) return 0;
    const auto body = parseShallowJson(section);
    if (!body.is_object() || !body.contains("servers") || !body["servers"].is_array()) {
        logLine("the vault section is malformed");
        return 0;
    }
    std::uint32_t installed = 0;
    for (const auto& server : body["servers"]) {
        const auto serverId = server.is_object() ? server.value("server", std::string()) : std::string();
        if (!servers.contains(serverId)) {
            logLine("skipped the vault of a server that is not one of the user's");
            continue;
        }
        try {
            auto index = readJson(serverId, kIndex, json{{"files", json::object()}});
            // A pledge already set on this device wins; the pushed one only fills a gap.
            if (!index.contains("pledge") && server.contains("pledge") &&
                server["pledge"].is_number_unsigned() && server["pledge"].get<std::uint64_t>() > 0)
                index["pledge"] = server["pledge"];
            // The user's uploads open with the server's recovery key of the pushing device.
            auto recoveryKey = keyOfHex(server.value("recoveryKey", json()));
            // Must come before installOwn, whose keys derive from the server's recovery key.
            // Without a usable key, or when this device does not adopt it, the uploads are
            // skipped, but held files are still installed because each brings its own key.
            const bool sameKey = recoveryKey && adoptServerRecoveryKey(serverId, recoveryKey->view());
            // The default also says what an existing held.json must contain: readJson throws if
            // "files" or "peers" is absent, and the server is skipped.
            auto held = readJson(serverId, kHeld, json{{"files", json::object()}, {"peers", json::object()}});
            for (const auto& file : server.value("own", json::array())) {
                if (!file.is_object()) continue;
                if (!sameKey) {
                    logLine("skipped the vault file " + file.value("content", std::string()) +
                            ": this device holds another key of the server");
                    continue;
                }
                if (installOwn(serverId, own, file, index, held)) ++installed;
            }
            // Written even when no upload was taken, since the pledge may be new.
            writeJson(serverId, kIndex, index);

            const auto pledge = index.value("pledge", std::uint64_t{0});
            const auto limit = pledge > 0 ? pledge : VaultNetwork::kDefaultPledge;
            for (const auto& file : server.value("held", json::array()))
                if (file.is_object() && installHeld(serverId, own, file, limit, held)) ++installed;
            // Written once after both loops, because installOwn and installHeld both fill it.
            writeJson(serverId, kHeld, held);
        } catch (const std::exception& e) {
            logLine("skipped the vault of a server: " + std::string(e.what()));
        }
    }
    return installed;
}

}  // namespace tarvex::corelib::vault
