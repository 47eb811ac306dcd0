/*
 * Keeps a per-server set of sealed files on disk, listed in that server's index.json, together
 * with a cache of opened copies. An upload is sealed and indexed here, then handed to VaultNetwork
 * for the other members; a download opens the local sealed copy if there is one and otherwise asks
 * VaultNetwork. Status and storage figures merge the index with what VaultNetwork holds or has
 * heard reported. One mutex guards the index, sealed files and cache, and each call from here into
 * VaultNetwork is made without it held.
 */
#include "vault/vault_store.h"

#include <sodium.h>

#include <array>
#include <chrono>
#include <fstream>
#include <set>
#include <nlohmann/json.hpp>

#include "archive/server_shards.h"
#include "core_failure.h"
#include "core_paths.h"
#include "events/event_hub.h"
#include "identity/secret_bytes.h"
#include "vault/vault_files.h"
#include "vault/vault_network.h"

namespace tarvex::corelib {

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
using namespace vault;

// Readers index into a const json with ["files"], which requires the key to exist, so the fallback
// carries an empty object instead of being empty itself.
json emptyIndex() {
    return json{{"files", json::object()}};
}
json readIndex(const std::string& serverId) {
    return readJson(serverId, "index.json", emptyIndex());
}
// Replaces the whole index, so a caller must hold _mutex from its readIndex to this write;
// otherwise a change made in between would be lost.
void writeIndex(const std::string& serverId, const json& index) {
    writeJson(serverId, "index.json", index);
}

}  // namespace

VaultStore& VaultStore::instance() {
    static VaultStore store;
    return store;
}

// Accepts exactly 64 lowercase hex digits; uppercase fails. download relies on this before using
// the text as a folder and file name, since a separator or ".." cannot pass.
bool VaultStore::isContentId(const std::string& text) {
    return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// Works in two phases: sealing and indexing under the lock, then distribution without it. The
// variables declared ahead of the first try carry the result from one phase to the next.
VaultStore::Stored VaultStore::upload(const std::string& serverId, const std::string& channelId,
                                      const fs::path& file, const std::string& fileId) {
    std::error_code ec;
    // The error_code overload makes a missing path count as "not a file" instead of raising a
    // filesystem error. No content id exists yet, so this failure publishes no event.
    if (!fs::is_regular_file(file, ec)) throw CoreFailure("cannot read " + file.string() + ": not a file");
    json meta;
    fs::path sealedFile;
    Stored stored;
    std::string contentId;
    // Once the file has its content id, a failure is the upload's: its entry shows it failed.
    try {
        std::lock_guard lock(_mutex);
        const int version = versionFor(channelId);
        // The naming key depends on server, version and channel, so the id belongs to the content
        // within that channel, not to the content alone.
        contentId = contentIdOf(file, namingKey(serverId, version, channelId));
        auto index = readIndex(serverId);
        const auto folder = serverFolder(serverId);
        sealedFile = folder / (contentId + ".sealed");
        // Both the index entry and the sealed file must exist to skip the work. If either was
        // lost, the file is sealed again and its entry rewritten.
        const bool fresh = !index["files"].contains(contentId) || !fs::exists(sealedFile, ec);
        stored = {contentId, fresh};
        if (!fresh) return stored;
        fs::create_directories(folder, ec);
        if (ec) throw CoreFailure("cannot create " + folder.string() + ": " + ec.message());
        // Sealing goes to a side name in the same folder and is renamed when complete. An
        // interrupted run leaves at most a ".partial", which no lookup for ".sealed" will find.
        const fs::path partial = sealedFile.string() + ".partial";
        try {
            seal(file, partial, fileKey(serverId, contentId, version, channelId), contentId, version);
            fs::rename(partial, sealedFile);
        } catch (...) {
            fs::remove(partial, ec);
            throw;
        }
        meta = {{"name", file.filename().string()},
                {"size", sizeOf(file)},
                {"channel", channelId},
                {"fileId", fileId},
                {"uploadedAt", nowSeconds()},
                {"version", version}};
        // The entry is written after the rename, so the index does not name a file that is still
        // being sealed.
        index["files"][contentId] = meta;
        writeIndex(serverId, index);
    } catch (const std::exception& e) {
        // The lock was released when the try block unwound, so the event is published without it.
        // An empty id means the failure came before the file could be named, leaving nothing to
        // attach an event to.
        if (!contentId.empty())
            publishEvent(wire::network_event::vaultUploadFailed(serverId, contentId, e.what()));
        throw;
    }
    try {
        const auto manifest =
            VaultNetwork::instance().distribute(serverId, stored.contentId, sealedFile, meta);
        // Counts holders other than the uploader: holders A, B and C with uploader A give 2. The
        // upload operation reads zero as "nobody to wait for" and reports completion at once.
        for (const auto& holder : manifest["holders"])
            if (holder != manifest["uploader"]) ++stored.sentTo;
    } catch (const std::exception& e) {
        publishEvent(wire::network_event::vaultUploadFailed(serverId, contentId, e.what()));
        throw;
    }
    return stored;
}

// Copies an already sealed file into the server's folder, leaving the source in place. An existing
// index entry is kept as it is, including its fileId; a new one is filled from the manifest, with
// defaults for absent fields.
void VaultStore::restore(const std::string& serverId, const std::string& contentId, const fs::path& sealed,
                         const json& manifest) {
    std::lock_guard lock(_mutex);
    auto index = readIndex(serverId);
    const auto target = serverFolder(serverId) / (contentId + ".sealed");
    std::error_code ec;
    fs::copy_file(sealed, target.string() + ".partial", fs::copy_options::overwrite_existing, ec);
    if (ec) throw CoreFailure("cannot write " + target.string());
    commit(target.string() + ".partial", target);
    if (!index["files"].contains(contentId)) {
        index["files"][contentId] = {{"name", manifest.value("name", std::string("file"))},
                                     {"size", manifest.value("size", std::uint64_t{0})},
                                     {"channel", manifest.value("channel", std::string())},
                                     {"fileId", ""},
                                     {"uploadedAt", manifest.value("uploadedAt", std::int64_t{0})},
                                     {"version", sealVersion(target)}};
        writeIndex(serverId, index);
    }
}

// Returns a path when the file is sealed or cached here. Otherwise the result is VaultNetwork's,
// and an empty optional is what the download operation treats as a rebuild still under way.
std::optional<fs::path> VaultStore::download(const std::string& serverId, const std::string& contentId) {
    if (!isContentId(contentId)) throw CoreFailure("not a vault content id: " + contentId);
    {
        std::lock_guard lock(_mutex);
        const auto index = readIndex(serverId);
        const auto sealedFile = serverFolder(serverId) / (contentId + ".sealed");
        std::error_code ec;
        if (index["files"].contains(contentId) && fs::is_regular_file(sealedFile, ec)) {
            const auto& meta = index["files"][contentId];
            // Each content id has its own cache folder, so two files with the same name do not
            // collide.
            const auto target = cacheFolder() / contentId / safeName(meta.value("name", std::string("file")));
            // A file under its final name has already passed the id check below, so it is returned
            // without being opened again.
            if (fs::is_regular_file(target, ec)) return target;
            fs::create_directories(target.parent_path(), ec);
            if (ec) throw CoreFailure("cannot create " + target.parent_path().string() + ": " + ec.message());
            const fs::path partial = target.string() + ".partial";
            try {
                const int version = sealVersion(sealedFile);
                const auto channel = meta.value("channel", std::string());
                open(sealedFile, partial, openingKey(serverId, contentId, version, channel), contentId);
                // Recomputes the id from the opened bytes with the same naming key as upload. A
                // mismatch discards the partial file, so it never reaches its final name.
                if (contentIdOf(partial, namingKey(serverId, version, channel)) != contentId)
                    throw CoreFailure(kDamaged);
                fs::rename(partial, target);
            } catch (...) {
                fs::remove(partial, ec);
                throw;
            }
            return target;
        }
    }
    // Not sealed here: rebuilt from the copies and shards of the members.
    return VaultNetwork::instance().download(serverId, contentId);
}

// Lists indexed files first, then those known only through held shards. The network snapshot is
// taken before the lock.
std::vector<wire::VaultFileStatusFfi> VaultStore::statuses(const std::string& serverId) {
    const auto held = VaultNetwork::instance().held(serverId);
    std::lock_guard lock(_mutex);
    const auto index = readIndex(serverId);
    std::vector<wire::VaultFileStatusFfi> out;
    const auto folder = serverFolder(serverId);
    std::set<std::string> listed;
    for (const auto& [contentId, meta] : index["files"].items()) {
        std::error_code ec;
        const bool whole = fs::is_regular_file(folder / (contentId + ".sealed"), ec);
        wire::VaultFileStatusFfi s{};
        s.contentId = contentId;
        s.fileName = meta.value("name", std::string("file"));
        s.sizeBytes = meta.value("size", std::uint64_t{0});
        // A file VaultNetwork does not know counts as a single shard: 1 of 1 if sealed here, 0 of
        // 1 if not.
        s.totalShards = 1;
        s.neededShards = 1;
        s.availableShards = whole ? 1 : 0;
        if (const auto h = held.find(contentId); h != held.end()) {
            s.totalShards = static_cast<std::uint16_t>(h->second.manifest.value("total", 1u));
            s.neededShards = static_cast<std::uint16_t>(h->second.manifest.value("needed", 1u));
            s.availableShards = static_cast<std::uint16_t>(h->second.available);
            s.heldShards = static_cast<std::uint16_t>(h->second.shards.size());
        }
        // A whole sealed copy is enough whatever the shard count. Without one, 3 available of 4
        // needed is not recoverable, while 4 of 4 is.
        s.recoverable = whole || s.availableShards >= s.neededShards;
        s.extraText = whole ? "sealed on this device" : "";
        s.uploadedAt = meta.value("uploadedAt", std::int64_t{0});
        listed.insert(contentId);
        out.push_back(std::move(s));
    }
    for (const auto& [contentId, h] : held) {
        // Files in the index were merged with their shard figures above; without this skip they
        // would appear twice.
        if (listed.contains(contentId)) continue;
        wire::VaultFileStatusFfi s{};
        s.contentId = contentId;
        s.fileName = h.manifest.value("name", std::string("file"));
        s.sizeBytes = h.manifest.value("size", std::uint64_t{0});
        s.totalShards = static_cast<std::uint16_t>(h.manifest.value("total", 1u));
        s.neededShards = static_cast<std::uint16_t>(h.manifest.value("needed", 1u));
        s.availableShards = static_cast<std::uint16_t>(h.available);
        s.heldShards = static_cast<std::uint16_t>(h.shards.size());
        s.recoverable = s.availableShards >= s.neededShards;
        s.extraText = std::to_string(h.shards.size()) + " held on this device";
        s.uploadedAt = h.manifest.value("uploadedAt", std::int64_t{0});
        out.push_back(std::move(s));
    }
    // The content id breaks ties between equal upload times, so the order stays the same from call
    // to call.
    std::sort(out.begin(), out.end(), [](const auto& a, const auto& b) {
        return std::tie(a.uploadedAt, a.contentId) < std::tie(b.uploadedAt, b.contentId);
    });
    return out;
}

wire::StorageStatsFfi VaultStore::stats(const std::string& serverId) {
    const auto heldBytes = VaultNetwork::instance().heldBytes(serverId);
    const auto [reportedPledges, reportedUse] = VaultNetwork::instance().reportedTotals(serverId);
    std::lock_guard lock(_mutex);
    const auto index = readIndex(serverId);
    const auto folder = serverFolder(serverId);
    std::uint64_t sealedBytes = 0;
    std::uint32_t count = 0;
    // Counts index entries, so a file held only as shards adds to heldBytes but not to count.
    for (const auto& [contentId, meta] : index["files"].items()) {
        sealedBytes += sizeOf(folder / (contentId + ".sealed"));
        ++count;
    }
    const auto pledge = index.value("pledge", std::uint64_t{0});
    const auto used = sealedBytes + heldBytes;
    // With an own pledge of 10, 30 reported, 4 sealed, 2 held and 5 reported in use, this yields
    // 40, 11, 10, 6, the count and 2.
    return {pledge + reportedPledges, used + reportedUse, pledge, used, count, heldBytes};
}

// The pledge sits beside "files" in the index. The inner scope ends the lock before the
// announcement, because stats takes the same mutex.
void VaultStore::setPledge(const std::string& serverId, std::uint64_t bytes) {
    {
        std::lock_guard lock(_mutex);
        auto index = readIndex(serverId);
        index["pledge"] = bytes;
        writeIndex(serverId, index);
    }
    VaultNetwork::instance().announcePledge(serverId, bytes, stats(serverId).myUsedBytes);
}

// Puts each file in exactly one group, so the three groups add up to total. With 4 shards needed
// and no sealed copy, 4 available is recoverable, 2 is partial and 0 is missing.
VaultStore::Counts VaultStore::counts(const std::string& serverId) {
    Counts c;
    for (const auto& s : statuses(serverId)) {
        ++c.total;
        if (s.recoverable)
            ++c.recoverable;
        else if (s.availableShards > 0)
            ++c.partial;
        else
            ++c.missing;
    }
    return c;
}

// A missing cache folder sets ec and gives 0; an error during the walk ends it with the sum so
// far.
std::uint64_t VaultStore::cacheBytes() {
    std::lock_guard lock(_mutex);
    std::uint64_t total = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(cacheFolder(), ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file(ec)) total += sizeOf(it->path());
    return total;
}

std::uint64_t VaultStore::clearCache() {
    // Measured before locking, because cacheBytes takes the mutex itself.
    const auto freed = cacheBytes();
    std::lock_guard lock(_mutex);
    std::error_code ec;
    fs::remove_all(cacheFolder(), ec);
    // A failed removal reports 0, even if part of the cache was already deleted.
    return ec ? 0 : freed;
}

// Evicts whole content folders, oldest first, until the total fits. With a cap of 100 and folders
// of 60, 50 and 30 from oldest to newest, the 60 goes, 80 remain and 60 is returned.
std::uint64_t VaultStore::enforceCacheCap(std::uint64_t capBytes) {
    std::lock_guard lock(_mutex);
    struct Entry {
        fs::file_time_type time;
        fs::path folder;
        std::uint64_t bytes = 0;
    };
    std::vector<Entry> entries;
    std::uint64_t total = 0;
    std::error_code ec;
    for (auto it = fs::directory_iterator(cacheFolder(), ec); !ec && it != fs::directory_iterator();
         it.increment(ec)) {
        Entry entry{fs::file_time_type::min(), it->path(), 0};
        // A separate error code per folder keeps one unreadable folder from ending the outer walk.
        std::error_code inner;
        for (auto f = fs::directory_iterator(it->path(), inner); !inner && f != fs::directory_iterator();
             f.increment(inner)) {
            if (!f->is_regular_file(inner)) continue;
            entry.bytes += sizeOf(f->path());
            // Age is that of the newest write in the folder; a cache hit in download does not
            // renew it. An empty folder keeps the minimum time and sorts first.
            entry.time = std::max(entry.time, fs::last_write_time(f->path(), inner));
        }
        total += entry.bytes;
        entries.push_back(std::move(entry));
    }
    std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) { return a.time < b.time; });
    std::uint64_t freed = 0;
    for (const auto& entry : entries) {
        if (total <= capBytes) break;
        std::error_code removed;
        fs::remove_all(entry.folder, removed);
        // A folder that could not be removed stays in the total, so the next oldest is tried in
        // its place.
        if (removed) continue;
        total -= entry.bytes;
        freed += entry.bytes;
    }
    return freed;
}

}  // namespace tarvex::corelib
