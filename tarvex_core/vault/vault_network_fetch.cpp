// Fetching a file's shards from their holders (for a download, or from a recovery pool peer's
// offer), checking each against its hash, and rebuilding the file once enough are in.

#include <algorithm>

#include "base64.h"
#include "core_failure.h"
#include "debug_log.h"
#include "events/event_hub.h"
#include "files/file_chunks.h"
#include "transport/peer_transport.h"
#include "vault/erasure_code.h"
#include "vault/vault_files.h"
#include "vault/vault_network.h"
#include "vault/vault_network_parts.h"
#include "vault/vault_store.h"

namespace tarvex::corelib {

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
namespace events = wire::network_event;

using chunked::appendChunk;
using chunked::chunksOf;
using namespace vault_network_parts;

// How long a download waits for shards from holders that do not answer.
std::int64_t fetchTimeoutMs() {
    return msFromEnvironment("TARVEX_VAULT_FETCH_TIMEOUT_MS", 60'000);
}

// Downloads and pool fetches share this key, so a file of a server has at most one fetch at a
// time.
std::string fetchKey(const std::string& serverId, const std::string& contentId) {
    return serverId + "\n" + contentId;
}

constexpr const char* kNotAReader = "the vault file belongs to a channel this member may not read";

}  // namespace

// Tries the cheapest way first: the cached file, then a rebuild from shards held here, then a
// fetch. An empty result means a fetch is running, either started here or earlier; cases that
// cannot succeed throw at once instead of waiting for the deadline.
std::optional<fs::path> VaultNetwork::download(const std::string& serverId, const std::string& contentId) {
    Fetch fetch;
    std::map<unsigned, std::string> from;
    const auto own = ownId();
    {
        std::lock_guard lock(_mutex);
        const auto index = vault::readJson(serverId, kHeld, emptyHeld());
        if (!index["files"].contains(contentId)) throw CoreFailure("unknown vault file: " + contentId);
        const auto& entry = index["files"][contentId];
        fetch.manifest = entry.value("manifest", json::object());
        if (!validManifest(fetch.manifest, contentId))
            throw CoreFailure("the vault index of this server is damaged");
        const auto cached =
            vault::cacheFolder() / contentId / vault::safeName(fetch.manifest["name"].get<std::string>());
        if (fs::is_regular_file(cached)) return cached;
        // The uploader's key comes from uploadKey, other members' from the wrapped key in the held
        // index.
        if (fetch.manifest["uploader"] == own) {
            fetch.key = uploadKey(serverId, fetch.manifest);
        } else {
            // An entry without a key is normal for a holder who may not read the channel, so it
            // gets its own message; a key that is there but does not unwrap means a damaged index.
            if (entry.value("key", std::string()).empty()) throw CoreFailure(kNotAReader);
            auto key = unwrapKey(serverId, entry.value("key", std::string()));
            if (!key) throw CoreFailure("the vault index of this server is damaged");
            fetch.key = std::move(*key);
        }
        // These paths point at the held shards themselves, not at copies. The cleanup after a
        // fetch must therefore spare them.
        for (const auto& s : entry.value("shards", json::array()))
            if (s.is_number_unsigned() &&
                fs::is_regular_file(vault::shardPath(serverId, contentId, s.get<unsigned>())))
                fetch.got[s.get<unsigned>()] = vault::shardPath(serverId, contentId, s.get<unsigned>());
        // A slot of this device whose file is gone is not asked for, since the manifest names no
        // other holder for it.
        for (unsigned i = 0; i < total(fetch.manifest); ++i) {
            const auto holder = fetch.manifest["holders"][i].get<std::string>();
            if (!fetch.got.contains(i) && holder != own) from[i] = holder;
        }
        const auto running = _fetches.find(fetchKey(serverId, contentId));
        if (running != _fetches.end() && !running->second.done) return std::nullopt;  // already on its way
    }
    fetch.serverId = serverId;
    fetch.contentId = contentId;
    fetch.purpose = Purpose::download;
    // Rebuilds on the caller's thread, with no fetch entry and no events, so a failure reaches the
    // caller as an exception. In a small server one shard is needed, so a single held copy is
    // enough.
    if (fetch.got.size() >= needed(fetch.manifest)) return rebuild(fetch);
    if (from.empty()) throw CoreFailure("this device holds no copy of the vault file");
    // Counts what could arrive, not who is online: with 4 needed, 1 held here and 2 holders to
    // ask, at most 3 could be gathered.
    if (fetch.got.size() + from.size() < needed(fetch.manifest))
        throw CoreFailure("too few members hold shards of the vault file");
    startFetch(std::move(fetch), from);
    return std::nullopt;
}

// Registers the fetch before the first request goes out, because handleData and handleMissing
// ignore answers for which they find no entry. Call without the lock.
void VaultNetwork::startFetch(Fetch fetch, const std::map<unsigned, std::string>& from) {
    const auto key = fetchKey(fetch.serverId, fetch.contentId);
    // Copied, like the flags below, because `fetch` is moved into the map before they are used.
    const auto serverId = fetch.serverId, contentId = fetch.contentId;
    const bool download = fetch.purpose == Purpose::download;
    fetch.deadlineMs = steadyMs() + fetchTimeoutMs();
    for (const auto& [index, peer] : from) fetch.asked.insert(index);
    const bool enough = fetch.got.size() + fetch.asked.size() >= needed(fetch.manifest);
    {
        std::lock_guard lock(_mutex);
        _fetches[key] = std::move(fetch);
    }
    // The entry is already registered, so failFetch can do the cleanup, the log line and the event
    // as for a fetch that timed out.
    if (!enough) {
        failFetch(key, "not enough shards of this file are held by members");
        return;
    }
    if (download) publishEvent(events::vaultDownloadProgress(serverId, contentId, "fetching", 0.0f));
    for (const auto& [index, peer] : from)
        sendToPeer(peer, "vault-shard-get", {{"server", serverId}, {"content", contentId}, {"index", index}});
    post([] {});  // the worker watches the deadline
}

// Ends a fetch without a file: removes the shards that arrived, forgets the entry and reports it.
// Does nothing when the entry is already gone. Takes the lock itself, so it must be called without
// it.
void VaultNetwork::failFetch(const std::string& key, const std::string& error) {
    std::string serverId, contentId;
    bool download = false;
    {
        std::lock_guard lock(_mutex);
        const auto it = _fetches.find(key);
        if (it == _fetches.end()) return;
        const bool done = it->second.done;
        serverId = it->second.serverId;
        contentId = it->second.contentId;
        download = it->second.purpose == Purpose::download;
        std::error_code ec;
        const auto work = vault::serverFolder(serverId) / "fetched";
        // Only shards that came from holders lie in the work folder; those this device holds for
        // the server are in `got` too and must stay.
        for (const auto& [index, path] : it->second.got)
            if (path.parent_path() == work) fs::remove(path, ec);
        _fetches.erase(it);
        // A fetch marked done has been taken over by finishFetch, which reports its outcome; an
        // event here would be a second and contradictory one.
        if (done) return;
    }
    logs::vault.write("" + contentId + ": " + error);
    // A failed pool fetch is only logged, since no one asked for that file by a download.
    if (download) publishEvent(events::vaultDownloadFailed(serverId, contentId, error));
}

// Collects the keys first and fails them after the lock is released: failFetch takes the same
// lock, which is not recursive, and erases from the map being walked here. A deadline of 0, set
// once the holders have all answered, is already past at the next check.
void VaultNetwork::checkDeadlines() {
    std::vector<std::string> due;
    {
        std::lock_guard lock(_mutex);
        const auto now = steadyMs();
        for (const auto& [key, fetch] : _fetches)
            if (fetch.deadlineMs <= now) due.push_back(key);
    }
    for (const auto& key : due) failFetch(key, "not enough peers online to rebuild the file");
}

// Goes from shards to the sealed file to the opened file, each under a partial name, and gives the
// result its final name last. Throws when a step fails. Both callers run it without the lock, so
// decoding does not hold up other vault work.
fs::path VaultNetwork::rebuild(const Fetch& fetch) {
    const auto& m = fetch.manifest;
    const auto& serverId = fetch.serverId;
    const auto& contentId = fetch.contentId;
    const auto target =
        vault::cacheFolder() / contentId / vault::safeName(m.value("name", std::string("file")));
    const auto work = vault::serverFolder(serverId) / "fetched";
    std::error_code ec;
    fs::create_directories(work, ec);
    fs::create_directories(target.parent_path(), ec);
    const auto sealedPartial = work / (contentId + ".sealed.partial");
    const fs::path openedPartial = target.string() + ".partial";
    const bool mine = m.value("uploader", std::string()) == ownId();
    try {
        erasure::decode(fetch.got, needed(m), total(m), m["sealedSize"].get<std::uint64_t>(), sealedPartial);
        // Opening is bound to the content id as well as to the key.
        vault::open(sealedPartial, openedPartial, fetch.key, contentId);
        // Files this device sealed are checked against their content id as well.
        if (mine && vault::contentIdOf(openedPartial, vault::namingKey(serverId, versionOf(m),
                                                                       text(m, "channel"))) != contentId)
            throw CoreFailure(vault::kDamaged);
        // Only now does the file get the name download() looks for, so a half-written or
        // mismatching file is not taken for a cached one.
        vault::commit(openedPartial, target);
        // The uploader gets its own whole copy back.
        if (mine) VaultStore::instance().restore(serverId, contentId, sealedPartial, m);
    } catch (...) {
        // Only the partial files go. If restoring the uploader's copy is what failed, the opened
        // file is already in the cache and stays there.
        fs::remove(openedPartial, ec);
        fs::remove(sealedPartial, ec);
        throw;
    }
    // Removed only after the restore, which works from this file.
    fs::remove(sealedPartial, ec);
    return target;
}

// Called after each shard that completes or is refused, and returns until enough are in. With 4 of
// 6 needed, the first three good shards return here, the fourth rebuilds, and the last two find
// the fetch done.
void VaultNetwork::finishFetch(const std::string& key) {
    Fetch fetch;
    {
        std::lock_guard lock(_mutex);
        const auto it = _fetches.find(key);
        if (it == _fetches.end() || it->second.done || it->second.got.size() < needed(it->second.manifest))
            return;
        // Set under the lock, so only one caller goes on to rebuild. The entry stays in the map,
        // which lets handleData recognise shards that are still on their way.
        it->second.done = true;
        // A copy, so that the rebuild runs without the lock and does not depend on the map entry
        // staying in place.
        fetch.serverId = it->second.serverId;
        fetch.contentId = it->second.contentId;
        fetch.manifest = it->second.manifest;
        fetch.key = it->second.key;
        fetch.purpose = it->second.purpose;
        fetch.got = it->second.got;
    }
    const auto& serverId = fetch.serverId;
    const auto& contentId = fetch.contentId;
    std::string error;
    fs::path target;
    try {
        target = rebuild(fetch);
    } catch (const std::exception& e) {
        // Kept as text instead of passed on, so the fetched shards are removed on failure as on
        // success.
        error = e.what();
    }
    std::error_code ec;
    const auto work = vault::serverFolder(serverId) / "fetched";
    for (const auto& [index, path] : fetch.got)
        if (path.parent_path() == work) fs::remove(path, ec);
    if (!error.empty()) {
        {
            std::lock_guard lock(_mutex);
            // With the entry gone, shards still arriving are ignored and a new download of the
            // file can start.
            _fetches.erase(key);
        }
        if (fetch.purpose == Purpose::download)
            publishEvent(events::vaultDownloadFailed(serverId, contentId, error));
        return;
    }
    // The entry is not erased on success: handleData or handleMissing does that when the last
    // holder asked has answered, or the deadline check if some never do.
    if (fetch.purpose == Purpose::download) {
        publishEvent(events::vaultDownloadProgress(serverId, contentId, "complete", 1.0f));
        publishEvent(events::vaultDownloadComplete(serverId, contentId, target.string()));
    } else {
        publishEvent(events::recoveryPoolFileRecovered(serverId, contentId, target.string()));
    }
}

// Takes one chunk of a shard this device asked for. Chunks are appended to a file in the work
// folder; the last one triggers the hash check, and a good shard joins the fetch and may start the
// rebuild. The first complete copy or refusal settles the slot, so a refused shard is not asked
// for again within this fetch.
void VaultNetwork::handleData(const PeerPayload& p, const json& body) {
    const auto serverId = text(body, "server"), contentId = text(body, "content");
    const auto index = number(body, "index"), chunk = number(body, "chunk"), chunks = number(body, "chunks");
    if (!index || !chunk || !chunks) throw CoreFailure("malformed vault-shard-data payload");
    const auto key = fetchKey(serverId, contentId);
    const auto inKey = "data\n" + p.peerId + "\n" + key + "\n" + std::to_string(*index);
    // The events carry a 16-bit slot, so a larger number is capped instead of wrapping: 70000 is
    // reported as 65535, not 4464.
    const auto slot = static_cast<std::uint16_t>(std::min<std::uint64_t>(*index, 65535));
    // Decoded before the lock is taken; data that does not decode is refused below, once the chunk
    // is known to belong to a fetch.
    const auto data = fromBase64(text(body, "data"), kChunkBytes);
    std::string refused;
    bool complete = false;
    Purpose purpose = Purpose::download;
    {
        std::lock_guard lock(_mutex);
        const auto f = _fetches.find(key);
        // Only what was asked of that holder is taken.
        if (f == _fetches.end() || !f->second.asked.contains(*index) || f->second.answered.contains(*index) ||
            f->second.manifest["holders"][*index].get<std::string>() != p.peerId)
            return;
        purpose = f->second.purpose;
        // Chunk 0 starts the shard afresh: what an earlier attempt left on disk is deleted and the
        // expected chunk goes back to 0.
        if (*chunk == 0) {
            const auto path = vault::serverFolder(serverId) / "fetched" /
                              (contentId + "-" + std::to_string(*index) + ".shard");
            std::error_code ec;
            fs::create_directories(path.parent_path(), ec);
            fs::remove(path, ec);
            _incoming[inKey] = {path, 0, static_cast<std::uint32_t>(*chunks)};
        }
        // Refuses a gap or a repeat (chunk 3 while 2 is expected), a chunk whose start was not
        // seen, undecodable data, and a chunk count that does not follow from the manifest's shard
        // size. All of them carry the same message.
        const auto it = _incoming.find(inKey);
        if (it == _incoming.end() || it->second.next != *chunk || !data ||
            *chunks != chunksOf(f->second.manifest["shardBytes"].get<std::uint64_t>())) {
            refused = "the shard arrived out of order";
        } else {
            try {
                complete = appendChunk(&it->second, *data);
            } catch (const std::exception& e) {
                refused = e.what();
            }
        }
        if (complete || !refused.empty()) {
            f->second.answered.insert(*index);
            std::error_code ec;
            // The path is taken before the erase, which ends the life of the entry it is read
            // from.
            const auto path = it != _incoming.end() ? it->second.path : fs::path();
            if (it != _incoming.end()) _incoming.erase(it);
            // The hash covers the whole shard, so it can be checked only once the last chunk is on
            // disk; the size goes first because it is cheaper.
            if (refused.empty() &&
                (vault::sizeOf(path) != f->second.manifest["shardBytes"].get<std::uint64_t>() ||
                 vault::sha256Of(path) != f->second.manifest["hashes"][*index].get<std::string>()))
                refused = kBadHash;
            // A good shard that arrives after the rebuild began is deleted too, because
            // finishFetch cleans up only the shards it copied.
            if (!refused.empty())
                fs::remove(path, ec);
            else if (!f->second.done)
                f->second.got[*index] = path;
            else
                fs::remove(path, ec);
        }
    }
    // Events go out after the lock is released; `purpose` was copied under it because the fetch
    // may be gone by now.
    if (!refused.empty()) {
        publishEvent(events::shardRequestFailed(serverId, contentId, slot, refused));
    } else if (complete) {
        if (purpose == Purpose::pool)
            publishEvent(events::recoveryPoolShardTransferred(serverId, contentId, slot));
        else
            publishEvent(events::shardReceived(serverId, contentId, slot, p.peerId));
    }
    if (complete || !refused.empty()) {
        // Takes the lock itself and may erase the fetch, which is why the entry is looked up again
        // below.
        finishFetch(key);
        // Every holder asked has answered and the file could not be rebuilt.
        std::lock_guard lock(_mutex);
        const auto f = _fetches.find(key);
        if (f == _fetches.end()) return;
        // The last answer to a fetch already rebuilt: nothing more is expected, so the entry can
        // go.
        if (f->second.done && f->second.answered == f->second.asked) {
            _fetches.erase(f);
        } else if (!f->second.done && f->second.answered == f->second.asked) {
            f->second.deadlineMs = 0;  // the deadline job reports it
        }
    }
}

// A holder does not have the shard. This can only bring the end of a fetch closer, never complete
// it, so no rebuild is tried.
void VaultNetwork::handleMissing(const PeerPayload& p, const json& body) {
    const auto serverId = text(body, "server"), contentId = text(body, "content");
    const auto index = number(body, "index");
    if (!index) return;
    const auto key = fetchKey(serverId, contentId);
    {
        std::lock_guard lock(_mutex);
        const auto f = _fetches.find(key);
        if (f == _fetches.end() || !f->second.asked.contains(*index) ||
            f->second.manifest["holders"][*index].get<std::string>() != p.peerId)
            return;
        f->second.answered.insert(*index);
        // Once every holder asked has answered, waiting is pointless: with 4 needed, 3 received
        // and 2 missing, the next deadline check reports the failure instead of letting the
        // timeout run out.
        if (f->second.answered == f->second.asked) {
            if (f->second.done)
                _fetches.erase(f);
            else
                f->second.deadlineMs = 0;
        }
    }
    publishEvent(events::shardRequestFailed(
        serverId, contentId, static_cast<std::uint16_t>(std::min<std::uint64_t>(*index, 65535)),
        text(body, "error")));
}

// Offers only files whose key this device can unwrap and whose channel the peer may read, because
// the file key goes along. The list may be empty and is sent all the same. mayRead can be asked
// under the lock because the read check has a mutex of its own.
void VaultNetwork::offerTo(const std::string& peerId, const std::string& serverId) {
    json files = json::array();
    {
        std::lock_guard lock(_mutex);
        const auto held = vault::readJson(serverId, kHeld, emptyHeld());
        for (const auto& [contentId, entry] : held["files"].items()) {
            const auto key = unwrapKey(serverId, entry.value("key", std::string()));
            if (!key || !mayRead(serverId, text(entry.value("manifest", json::object()), "channel"), peerId))
                continue;
            files.push_back(
                {{"manifest", entry["manifest"]}, {"key", hexOfKey(*key)}, {"shards", entry["shards"]}});
        }
    }
    sendToPeer(peerId, "vault-offer", {{"server", serverId}, {"files", files}});
}

// Fetches from a recovery pool peer the offered files this device cannot open yet. A bad entry is
// skipped without giving up the rest of the offer.
void VaultNetwork::handleOffer(const PeerPayload& p, const json& body) {
    const auto serverId = text(body, "server");
    PoolCheck inPool;
    {
        std::lock_guard lock(_mutex);
        // Copied so that the callback runs without the lock and may itself call into the vault.
        inPool = _inPool;
    }
    if (!inPool || !inPool(serverId, p.peerId) || !body.contains("files") || !body["files"].is_array())
        return;
    for (const auto& file : body["files"]) {
        if (!file.is_object()) continue;
        const auto manifest = file.value("manifest", json::object());
        const auto contentId = text(manifest, "content");
        auto key = keyFromHex(text(file, "key"));
        if (!validManifest(manifest, contentId) || !key) continue;
        // Files this device can open already need nothing.
        const auto name = vault::safeName(manifest.value("name", std::string("file")));
        if (fs::is_regular_file(vault::cacheFolder() / contentId / name) ||
            fs::is_regular_file(vault::serverFolder(serverId) / (contentId + ".sealed")))
            continue;
        Fetch fetch;
        fetch.serverId = serverId;
        fetch.contentId = contentId;
        fetch.manifest = manifest;
        fetch.key = std::move(*key);
        fetch.purpose = Purpose::pool;
        // Only slots the manifest gives to this very peer are asked for, since handleData drops a
        // shard that comes from anyone but its named holder.
        std::map<unsigned, std::string> from;
        for (const auto& s : file.value("shards", json::array()))
            if (s.is_number_unsigned() && s.get<unsigned>() < total(manifest) &&
                manifest["holders"][s.get<unsigned>()] == p.peerId)
                from[s.get<unsigned>()] = p.peerId;
        std::vector<std::pair<unsigned, std::string>> more;
        bool fetchRunning = false;
        {
            std::lock_guard lock(_mutex);
            const auto it = _fetches.find(fetchKey(serverId, contentId));
            fetchRunning = it != _fetches.end();
            if (it != _fetches.end()) {
                // Another pool peer is already sending this file: ask this one for what is still missing.
                if (it->second.done) continue;
                // Marked as asked under the lock before the request is sent, so the answer is
                // accepted. A slot asked for earlier is not inserted again and gets no second
                // request. The running fetch keeps its own manifest, key and deadline.
                for (const auto& [index, peer] : from)
                    if (it->second.asked.insert(index).second) more.emplace_back(index, peer);
            }
        }
        for (const auto& [index, peer] : more)
            sendToPeer(peer, "vault-shard-get",
                       {{"server", serverId}, {"content", contentId}, {"index", index}});
        // Starting another fetch would replace the running entry and lose track of the shards it
        // has gathered, even when this peer had nothing to add.
        if (!more.empty() || fetchRunning) continue;
        if (from.empty()) continue;
        startFetch(std::move(fetch), from);
    }
}

}  // namespace tarvex::corelib
