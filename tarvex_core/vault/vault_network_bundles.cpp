// Shard bundles on the vault's side: the shards this device holds for a server's files, read out
// for a bundle, and a bundle's shards kept as held ones.

#include <sodium.h>

#include <array>
#include <set>

#include "core_failure.h"
#include "debug_log.h"
#include "identity/atomic_file.h"
#include "vault/vault_files.h"
#include "vault/vault_network.h"
#include "vault/vault_network_parts.h"

namespace tarvex::corelib {

namespace fs = std::filesystem;
using nlohmann::json;
using namespace vault_network_parts;

namespace {

// The digest as hex text, the form in which the manifest's hashes are compared.
std::string bundleShardSha256(const std::vector<std::uint8_t>& bytes) {
    std::array<std::uint8_t, crypto_hash_sha256_BYTES> digest{};
    crypto_hash_sha256(digest.data(), bytes.data(), bytes.size());
    return vault::hexOf(digest.data(), digest.size());
}

// Whether the shard is the one the manifest names for its slot.
bool shardMatches(const json& manifest, const VaultNetwork::BundleShard& shard) {
    // The index is tested first so that the hash list is read only for a slot the manifest has,
    // and the length before the hash so that a shard of the wrong size is turned away without
    // hashing it.
    return shard.index < total(manifest) &&
           shard.data.size() == manifest["shardBytes"].get<std::uint64_t>() &&
           bundleShardSha256(shard.data) == manifest["hashes"][shard.index].get<std::string>();
}

// The slots of the file whose shard is on disk here, as the held index lists them.
std::set<unsigned> slotsHeldHere(const std::string& serverId, const std::string& contentId,
                                 const json& entry) {
    // A slot counts only when the index lists it and its file exists. A listed shard whose file is
    // gone is therefore not held, which lets an import put it back.
    std::set<unsigned> slots;
    for (const auto& s : entry.value("shards", json::array()))
        if (s.is_number_unsigned() &&
            fs::is_regular_file(vault::shardPath(serverId, contentId, s.get<unsigned>())))
            slots.insert(s.get<unsigned>());
    return slots;
}

}  // namespace

// Reads the shards into memory under the lock. Index entries that are malformed and shards that
// fail their check are passed over, while going over the budget ends the call with no bundle at
// all.
std::vector<VaultNetwork::BundleFile> VaultNetwork::bundleFiles(const std::string& serverId,
                                                                std::uint64_t budgetBytes) {
    membersOf(serverId);  // a server this device is not in throws
    std::lock_guard lock(_mutex);
    const auto index = vault::readJson(serverId, kHeld, emptyHeld());
    std::vector<BundleFile> out;
    std::uint64_t used = 0;
    for (const auto& [contentId, entry] : index["files"].items()) {
        if (!isHex64(contentId) || !entry.is_object()) continue;
        const auto manifest = entry.value("manifest", json::object());
        if (!validManifest(manifest, contentId)) continue;
        BundleFile file{contentId, manifest, {}};
        for (const unsigned slot : slotsHeldHere(serverId, contentId, entry)) {
            const auto path = vault::shardPath(serverId, contentId, slot);
            const auto bytes = vault::sizeOf(path);
            // Tested before the file is read: with a budget of 100 MB and 90 MB used, a 15 MB
            // shard throws here instead of giving a bundle that silently lacks it.
            if (used + bytes > budgetBytes)
                throw CoreFailure("the shards this device holds for the server take more than the " +
                                  std::to_string(budgetBytes >> 20) + " MB a bundle holds");
            // A failed read gives an empty shard, which then fails the size comparison in
            // shardMatches and is logged and left out like a damaged one.
            auto data = readSmallFile(path, static_cast<std::size_t>(budgetBytes - used));
            BundleShard shard{slot, data ? std::move(*data) : std::vector<std::uint8_t>()};
            if (!shardMatches(manifest, shard)) {
                logs::vault.write("left shard " + std::to_string(slot) + " of " + contentId +
                                  " out of a bundle: it does not match its manifest");
                continue;
            }
            // Counted only after the check, so a shard left out takes nothing from the budget.
            used += shard.data.size();
            file.shards.push_back(std::move(shard));
        }
        if (!file.shards.empty()) out.push_back(std::move(file));
    }
    if (out.empty()) throw CoreFailure("this device holds no shards of the server's vault files");
    return out;
}

// Works in two passes under one lock: the first matches the shards and gathers the new ones into a
// plan, the second writes their files and then the held index. Refusals are thrown in the first
// pass or by the pledge check, before the disk is touched.
VaultNetwork::BundleImport VaultNetwork::importBundleFiles(const std::string& serverId,
                                                           const std::vector<BundleFile>& files) {
    const auto members = membersOf(serverId);  // a server this device is not in throws
    const std::set<std::string> memberSet(members.begin(), members.end());
    const auto own = ownId();
    std::lock_guard lock(_mutex);
    auto held = vault::readJson(serverId, kHeld, emptyHeld());
    const auto uploads = vault::readJson(serverId, "index.json", json{{"files", json::object()}});

    // Everything is checked before anything is written.
    struct Planned {
        // This and the shard pointers below point into the caller's `files`, so no shard bytes are
        // copied; the plan must not outlive the call.
        const BundleFile* file = nullptr;
        json manifest;
        bool known = false;
        std::vector<const BundleShard*> shards;
    };
    std::vector<Planned> plan;
    BundleImport result;
    std::uint64_t newBytes = 0;
    for (const auto& f : files) {
        // The bundle's manifest is only the starting value: for a file already in the held index
        // it is replaced by the one kept here, and the shards are matched against that.
        Planned p{&f, f.manifest, false, {}};
        std::set<unsigned> here;
        const auto entry = held["files"].find(f.contentId);
        if (entry != held["files"].end() && entry->is_object() &&
            validManifest(entry->value("manifest", json()), f.contentId)) {
            p.known = true;
            p.manifest = (*entry)["manifest"];
            here = slotsHeldHere(serverId, f.contentId, *entry);
            // An uploader's own slot is its sealed file, while that is here.
            if (text(p.manifest, "uploader") == own &&
                fs::is_regular_file(vault::serverFolder(serverId) / (f.contentId + ".sealed")))
                for (unsigned i = 0; i < total(p.manifest); ++i)
                    if (p.manifest["holders"][i] == own) here.insert(i);
        } else if (uploads["files"].contains(f.contentId)) {
            // This device's own upload, whole here: it needs none of its shards.
            result.skipped += static_cast<std::uint32_t>(f.shards.size());
            continue;
        } else {
            // This device's own uploads are dealt with above when an index knows them, so one that
            // names it as uploader here is refused, like one from a non-member.
            const auto uploader = text(f.manifest, "uploader");
            if (uploader == own || !memberSet.contains(uploader))
                throw CoreFailure("the bundle holds a vault file that no member of the server uploaded");
        }
        for (const auto& s : f.shards) {
            // Also asked of shards already held here: one mismatch refuses the whole bundle.
            if (!shardMatches(p.manifest, s))
                throw CoreFailure("a shard in the bundle does not match its vault file");
            if (here.contains(s.index)) {
                ++result.skipped;
                continue;
            }
            p.shards.push_back(&s);
            // Only shards to be written count. For a file with three 10 MB shards of which one is
            // here, this adds 20 MB, and one is reported as skipped.
            newBytes += s.data.size();
        }
        // A file that brings nothing new stays out of the plan, so an unknown file without shards
        // is not recorded.
        if (!p.shards.empty()) plan.push_back(std::move(p));
    }
    // The sum is tested once for the whole bundle, which keeps it all or none. With nothing new to
    // keep, the pledge is not asked and no refusal is counted.
    if (newBytes > 0 && !fitsPledge(serverId, newBytes))
        throw CoreFailure("the bundle's shards do not fit in what this device pledged to the server");

    std::vector<fs::path> written;
    try {
        for (auto& p : plan) {
            const auto& contentId = p.file->contentId;
            std::error_code ec;
            fs::create_directories(vault::heldFolder(serverId, contentId), ec);
            auto& entry = held["files"][contentId];
            if (!p.known) {
                // No key is stored, so download() will refuse this file as one the member may not
                // read. Until others confirm, this device is the one known holder.
                entry = {
                    {"manifest", p.manifest}, {"shards", json::array()}, {"confirmed", json::array({own})}};
                ++result.manifests;
            }
            // The slots already listed are merged with the new ones, so importing does not drop
            // shards held before.
            std::set<unsigned> slots;
            for (const auto& s : entry.value("shards", json::array()))
                if (s.is_number_unsigned()) slots.insert(s.get<unsigned>());
            for (const auto* s : p.shards) {
                const auto path = vault::shardPath(serverId, contentId, s->index);
                writeFileAtomically(path, s->data);
                written.push_back(path);
                slots.insert(s->index);
                ++result.imported;
            }
            entry["shards"] = slots;
        }
        // Written after the shard files, so the index does not list a new shard before its file is
        // in place.
        if (!plan.empty()) vault::writeJson(serverId, kHeld, held);
    } catch (...) {
        // A write that failed part way leaves the vault as it was.
        std::error_code ec;
        // The error code overload keeps a failed removal from replacing the exception that is
        // passed on.
        for (const auto& path : written) fs::remove(path, ec);
        throw;
    }
    return result;
}

}  // namespace tarvex::corelib
