// The shards this device holds for other members: taking one as it arrives in chunks (only for
// its own slot, within its pledge, and only when it matches its hash), taking up one that was
// arriving at a restart, and handing a held one to a member who asks.

#include <sodium.h>

#include <array>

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

// A file key received in hex as this device keeps it, or "" when none came.
std::string wrappedOrNone(const std::string& serverId, const std::string& hex) {
    const auto key = keyFromHex(hex);
    return key ? wrapKey(serverId, *key) : std::string();
}

// Names the file a shard arrives in. handlePut and resumeIncoming pass the whole transfer key as
// `who`, so the sender, server, content and slot all enter the hash, and two members sending the
// same slot never share a file. The 16-byte digest gives 32 hex digits, which turns a key with
// line breaks in it into a plain file name. The same key gives the same name after a restart, and
// resumeIncoming relies on that to find the file again.
fs::path incomingPath(const std::string& serverId, const std::string& who, const std::string& contentId,
                      unsigned index) {
    std::array<std::uint8_t, 16> digest{};
    crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const std::uint8_t*>(who.data()),
                       who.size(), nullptr, 0);
    return vault::serverFolder(serverId) / "incoming" /
           (vault::hexOf(digest.data(), digest.size()) + "-" + contentId + "-" + std::to_string(index) +
            ".part");
}

// What the holder keeps beside a shard in flight, so that it goes on where it stopped after a
// restart: the manifest, the file key (wrapped) and the number of chunks.
std::string incomingRecordName(const fs::path& part) {
    // The name is relative to the server's folder, as vault::readJson and vault::writeJson are
    // given it; a caller that needs a full path, such as dropIncomingFiles, puts
    // vault::serverFolder in front.
    return "incoming/" + part.filename().string() + ".json";
}

// Removes the part file and its record together. Errors go into `ec` and are ignored, so a call
// with one or both files absent does nothing more, and a new transfer can call it before anything
// was written.
void dropIncomingFiles(const std::string& serverId, const fs::path& part) {
    std::error_code ec;
    fs::remove(part, ec);
    fs::remove(vault::serverFolder(serverId) / incomingRecordName(part), ec);
}

constexpr const char* kPledgeFull = "the pledge of this member is full";
constexpr const char* kStoppedArriving = "the shard stopped arriving";

// How long a shard may go without a chunk before the holder drops it and its share of the pledge:
// long enough for the uploader's node to stop and start again in the middle of it.
std::int64_t arrivingTimeoutMs() {
    // The fallback is 10 * 60'000 = 600,000 ms, ten minutes. The environment replaces it only with
    // a value above zero.
    return msFromEnvironment("TARVEX_VAULT_INCOMING_TIMEOUT_MS", 10 * 60'000);
}

}  // namespace

// Takes one chunk of a shard. Chunk 0 carries the manifest and sets up the transfer; a later chunk
// needs that state in memory or has resumeIncoming rebuild it from disk. The last chunk leads to
// the size and hash check, the move to the shard's final place and the entry in the held index.
// Failures under the lock are gathered in `error`, and the answer is sent once the lock is
// released.
void VaultNetwork::handlePut(const PeerPayload& p, const json& body) {
    const auto serverId = text(body, "server"), contentId = text(body, "content");
    const auto index = number(body, "index"), chunk = number(body, "chunk"), chunks = number(body, "chunks");
    if (!index || !chunk || !chunks) throw CoreFailure("malformed vault-shard-put payload");
    const auto own = ownId();
    const auto slot = static_cast<std::uint16_t>(*index);
    // Used only after the locked block below has ended, so no message goes out while _mutex is
    // held.
    auto refuse = [&](const std::string& error) {
        sendToPeer(p.peerId, "vault-shard-ack",
                   {{"server", serverId},
                    {"content", contentId},
                    {"index", *index},
                    {"ok", false},
                    {"error", error}});
    };
    // Not a server of this device, or not a member: nothing to keep, nobody to answer.
    if (p.peerId == own || !isMember(serverId, p.peerId)) return;
    // One string identifies the transfer everywhere: it is the key in _incoming, _pendingManifests
    // and _arriving, and incomingPath hashes it into the file name. The three maps must gain and
    // lose it together.
    const auto inKey =
        "put\n" + p.peerId + "\n" + serverId + "\n" + contentId + "\n" + std::to_string(*index);
    // Decoded before the lock is taken, so other threads do not wait for it. Data that cannot be
    // decoded leaves this empty, which ends the transfer further down.
    std::optional<std::vector<std::uint8_t>> data = fromBase64(text(body, "data"), kChunkBytes);
    json manifest;
    std::string fileKeyHex;
    bool complete = false;
    bool watch = false;
    std::string error;
    {
        // Held through the file work as well, so that the transfer maps, the part file and the
        // held index change as one step for anyone else who takes _mutex.
        std::lock_guard lock(_mutex);
        if (*chunk == 0) {
            // The shard starts again: what arrived of it before, and its share of the pledge, go.
            if (_incoming.contains(inKey)) dropArriving(serverId, inKey);
            manifest = body.value("manifest", json::object());
            fileKeyHex = text(body, "key");
            // The order matters: validManifest comes first because the other tests index into the
            // manifest, and the slot is compared with the total before holders[*index] is read.
            // The sender must be the uploader named there, this device the holder of the slot, and
            // the chunk count must be the one that shardBytes gives.
            if (!validManifest(manifest, contentId) || *index >= total(manifest) ||
                manifest["holders"][*index].get<std::string>() != own ||
                manifest["uploader"].get<std::string>() != p.peerId ||
                (!fileKeyHex.empty() && !keyFromHex(fileKeyHex)) ||
                *chunks != chunksOf(manifest["shardBytes"].get<std::uint64_t>())) {
                error = "the shard's manifest is not valid for this member";
            } else if (!fitsPledge(serverId, manifest["shardBytes"].get<std::uint64_t>())) {
                error = kPledgeFull;
            }
            if (error.empty()) {
                // Reached only when the manifest and the pledge both passed, so a refused chunk 0
                // adds no entry to the maps.
                const auto path = incomingPath(serverId, inKey, contentId, slot);
                std::error_code ec;
                fs::create_directories(path.parent_path(), ec);
                // A part file may still lie on disk from before a restart without an entry in
                // _incoming, where dropArriving would not have found it. The new transfer must not
                // add its chunks to those old bytes.
                dropIncomingFiles(serverId, path);
                try {
                    // The record is written before the maps are filled: if the write throws, no
                    // entry is left behind that would take up pledge. On disk the key is wrapped,
                    // while _pendingManifests keeps the hex as it came.
                    vault::writeJson(serverId, incomingRecordName(path).c_str(),
                                     {{"manifest", manifest},
                                      {"key", wrappedOrNone(serverId, fileKeyHex)},
                                      {"chunks", *chunks}});
                    // The zero is the next chunk expected. Chunk 0 itself is appended further
                    // down, by the same code that handles the later chunks.
                    _incoming[inKey] = {path, 0, static_cast<std::uint32_t>(*chunks)};
                    _pendingManifests[inKey] = {manifest, fileKeyHex};
                    _arriving[inKey] = {.serverId = serverId,
                                        .from = p.peerId,
                                        .contentId = contentId,
                                        .index = *index,
                                        .bytes = manifest["shardBytes"].get<std::uint64_t>(),
                                        .lastChunkMs = steadyMs()};
                    watch = true;
                } catch (const std::exception& e) {
                    error = e.what();
                }
            }
        } else if (!_incoming.contains(inKey)) {
            // An empty result means either that the transfer was taken up again or that there was
            // nothing to take up. The lookup in _incoming on the next line tells the two apart.
            error = resumeIncoming(serverId, inKey, p.peerId, contentId, slot, *chunks);
            watch = _incoming.contains(inKey);
        }
        // Looked up only now because both branches above may have added the entry.
        const auto it = _incoming.find(inKey);
        if (error.empty()) {
            if (it == _incoming.end()) return;             // the rest of a shard already refused
            // With chunk 5 expected next, chunks 3 and 4 end here without an answer, 5 is
            // appended, and 7 falls through to the error below. Data that did not decode falls
            // through whatever its number.
            if (data && *chunk < it->second.next) return;  // delivered again after a restart: written already
            if (it->second.next != *chunk || !data) {
                error = "the shard arrived out of order";
                // Ends the whole transfer and gives its share of the pledge back. Chunks of it
                // that follow find no state and no part file, so they end quietly instead of
                // causing one refusal each.
                dropArriving(serverId, inKey);
            } else {
                try {
                    complete = appendChunk(&it->second, *data);
                    // Each appended chunk starts the wait in checkArriving afresh: the timeout
                    // limits the gap between two chunks, not the length of the whole transfer.
                    if (const auto a = _arriving.find(inKey); a != _arriving.end())
                        a->second.lastChunkMs = steadyMs();
                } catch (const std::exception& e) {
                    error = e.what();
                    dropArriving(serverId, inKey);
                }
            }
        }
        if (error.empty() && complete) {
            // Copied because the entry is erased on the next line while its path is still needed
            // for the checks and the move.
            const auto in = it->second;
            _incoming.erase(it);
            _arriving.erase(inKey);  // from here it counts as held, or not at all
            const auto pending = _pendingManifests[inKey];
            _pendingManifests.erase(inKey);
            manifest = pending.first;
            fileKeyHex = pending.second;
            std::error_code ec;
            fs::remove(vault::serverFolder(serverId) / incomingRecordName(in.path), ec);
            // The size is compared first, and a mismatch there skips hashing the file. Both values
            // come from the manifest that arrived with chunk 0 or was read back from the record.
            if (vault::sizeOf(in.path) != manifest["shardBytes"].get<std::uint64_t>() ||
                vault::sha256Of(in.path) != manifest["hashes"][*index].get<std::string>()) {
                fs::remove(in.path, ec);
                error = kBadHash;
            } else {
                try {
                    fs::create_directories(vault::heldFolder(serverId, contentId), ec);
                    // The file moves into place before the index names it. If the move throws, the
                    // index is not written and the uploader gets a refusal.
                    vault::commit(in.path, vault::shardPath(serverId, contentId, slot));
                    auto held = vault::readJson(serverId, kHeld, emptyHeld());
                    // A first shard of this content creates a null entry here. The two assignments
                    // below turn it into an object, which entry.value() needs, since it throws on
                    // null.
                    auto& entry = held["files"][contentId];
                    entry["manifest"] = manifest;
                    entry["key"] = wrappedOrNone(serverId, fileKeyHex);
                    // Shards kept from an earlier manifest stay only where the new one still puts them.
                    std::set<unsigned> shards;
                    // An old shard survives only if the new manifest has its slot, gives that slot
                    // to this device, and lists the hash the file on disk still has. With shards 1
                    // and 4 held and a new total of 3, shard 4 is removed, while shard 1 stays if
                    // holder and hash agree. The slot just committed is skipped here and added
                    // after the loop.
                    for (const auto& s : entry.value("shards", json::array())) {
                        if (!s.is_number_unsigned() || s.get<unsigned>() == slot) continue;
                        const auto i = s.get<unsigned>();
                        if (i < total(manifest) && manifest["holders"][i] == own &&
                            fs::is_regular_file(vault::shardPath(serverId, contentId, i)) &&
                            vault::sha256Of(vault::shardPath(serverId, contentId, i)) ==
                                manifest["hashes"][i])
                            shards.insert(i);
                        else
                            fs::remove(vault::shardPath(serverId, contentId, i), ec);
                    }
                    shards.insert(slot);
                    // A std::set becomes a sorted JSON array without duplicates, so receiving the
                    // same slot twice leaves a single entry.
                    entry["shards"] = shards;
                    entry["confirmed"] = json::array({own});
                    vault::writeJson(serverId, kHeld, held);
                } catch (const std::exception& e) {
                    error = e.what();
                }
            }
        }
    }
    if (watch) post([] {});  // the worker watches for shards that stop arriving
    if (!error.empty()) return refuse(error);
    // Chunks before the last are not acknowledged; a shard gets one positive answer, once it is in
    // the index.
    if (!complete) return;
    // Read after the index was written, and sent along so that the uploader's handleAck can note
    // this holder's pledge and use under "peers".
    const auto stats = VaultStore::instance().stats(serverId);
    sendToPeer(p.peerId, "vault-shard-ack",
               {{"server", serverId},
                {"content", contentId},
                {"index", *index},
                {"ok", true},
                {"error", ""},
                {"pledge", stats.myPledgeBytes},
                {"used", stats.myUsedBytes}});
    publishEvent(events::shardStored(serverId, contentId, slot, p.peerId));
}

// Rebuilds the in-memory state of a transfer from its part file and record. The caller holds
// _mutex. The one error returned is a full pledge; in the other cases where the transfer cannot go
// on, the leftovers are deleted and the result is empty, so handlePut finds nothing in _incoming
// and drops the chunk.
std::string VaultNetwork::resumeIncoming(const std::string& serverId, const std::string& inKey,
                                         const std::string& from, const std::string& contentId,
                                         std::uint16_t slot, std::uint64_t chunks) {
    const auto path = incomingPath(serverId, inKey, contentId, slot);
    if (!fs::is_regular_file(path)) return {};
    json record;
    try {
        // The default record has a chunk count of 0, which the test below turns down whatever the
        // sender claims, so a transfer without a usable record is not resumed.
        record = vault::readJson(serverId, incomingRecordName(path).c_str(),
                                 {{"manifest", json::object()}, {"key", ""}, {"chunks", 0u}});
    } catch (const CoreFailure&) {
        dropIncomingFiles(serverId, path);
        return {};
    }
    const auto& manifest = record["manifest"];
    // A shard of a channel this member may not read came without its key.
    const auto wrapped = record["key"].get<std::string>();
    const auto key = unwrapKey(serverId, wrapped);
    // An empty key is accepted, but one that is there and cannot be unwrapped is not. The chunk
    // count must match both the record and the size in the manifest, otherwise the chunks on disk
    // and the ones still to come would be cut differently.
    if ((!wrapped.empty() && !key) || !validManifest(manifest, contentId) || record["chunks"] != chunks ||
        chunks == 0 || chunks != chunksOf(manifest["shardBytes"].get<std::uint64_t>())) {
        dropIncomingFiles(serverId, path);
        return {};
    }
    // A chunk cut short by the stop, and the last one, arrive again.
    const auto written = chunked::wholeChunksOnDisk(path, static_cast<std::uint32_t>(chunks));
    // With 4 as the result, chunk 4 becomes the next one expected, and handlePut passes over
    // chunks 0 to 3 if they are delivered again.
    if (!written) {
        dropIncomingFiles(serverId, path);
        return {};
    }
    // What arrived before the restart counted against the pledge then; it counts again now.
    const auto bytes = manifest["shardBytes"].get<std::uint64_t>();
    // Asked before the entry goes into _arriving, otherwise the shard would be counted twice: once
    // as arriving and once as the new bytes.
    if (!fitsPledge(serverId, bytes)) {
        dropIncomingFiles(serverId, path);
        return kPledgeFull;
    }
    // The maps are filled only after the last check, so the early returns above have nothing in
    // memory to undo.
    _incoming[inKey] = {path, *written, static_cast<std::uint32_t>(chunks)};
    _pendingManifests[inKey] = {manifest, key ? hexOfKey(*key) : std::string()};
    _arriving[inKey] = {.serverId = serverId,
                        .from = from,
                        .contentId = contentId,
                        .index = slot,
                        .bytes = bytes,
                        .lastChunkMs = steadyMs()};
    return {};
}

// Tells whether `bytes` more fit beside what is held and what is still arriving. It reads
// _arriving and counts refusals, so the caller must hold _mutex. A pledge that is absent or 0
// means kDefaultPledge.
bool VaultNetwork::fitsPledge(const std::string& serverId, std::uint64_t bytes) {
    const auto index = vault::readJson(serverId, "index.json", json{{"files", json::object()}});
    const auto pledge = index.value("pledge", std::uint64_t{0});
    const auto limit = pledge > 0 ? pledge : kDefaultPledge;
    const auto held = heldBytes(serverId);
    std::uint64_t arriving = 0;
    // Transfers count with their full size from the first chunk on, so several shards arriving at
    // once cannot each pass the test and exceed the pledge together.
    for (const auto& [key, a] : _arriving)
        if (a.serverId == serverId) arriving += a.bytes;
    // Written as subtractions in this order so that the unsigned values cannot wrap. With a limit
    // of 100, 60 held and 30 arriving, up to 10 bytes fit. With 120 held the first test already
    // fails, before limit - held is computed.
    if (held <= limit && arriving <= limit - held && bytes <= limit - held - arriving) return true;
    // Refused quietly: the uploader hears of it in the acknowledgement, the user nowhere.
    if (++_pledgeRefusals <= 5 || _pledgeRefusals % 500 == 0)
        logs::vault.write("refused a shard of " + std::to_string(bytes) + " bytes: " + std::to_string(held) +
                          " held and " + std::to_string(arriving) + " arriving of a pledge of " +
                          std::to_string(limit) + " (" + std::to_string(_pledgeRefusals) +
                          " refused so far)");
    return false;
}

// Forgets a transfer in all three maps and on disk, which also frees its share of the pledge. The
// caller holds _mutex. Entries that are absent are no error. The files go first because their path
// is known only from the _incoming entry.
void VaultNetwork::dropArriving(const std::string& serverId, const std::string& inKey) {
    if (const auto it = _incoming.find(inKey); it != _incoming.end()) {
        dropIncomingFiles(serverId, it->second.path);
        _incoming.erase(it);
    }
    _pendingManifests.erase(inKey);
    _arriving.erase(inKey);
}

void VaultNetwork::checkArriving() {
    std::vector<Arriving> stopped;
    {
        std::lock_guard lock(_mutex);
        // With a timeout of 600,000 ms and a clock at 900,000, a shard whose last chunk came at
        // 300,000 is dropped and one from 300,001 stays.
        const auto due = steadyMs() - arrivingTimeoutMs();
        // The keys are copied out first because dropArriving erases from _arriving, which must not
        // happen while the loop walks it.
        std::vector<std::string> keys;
        for (const auto& [key, a] : _arriving)
            if (a.lastChunkMs <= due) keys.push_back(key);
        for (const auto& key : keys) {
            // Copied before the entry is erased; the answer below still needs its peer, content
            // and slot.
            stopped.push_back(_arriving.at(key));
            dropArriving(stopped.back().serverId, key);
        }
    }
    if (stopped.empty()) return;
    logs::vault.write("dropped " + std::to_string(stopped.size()) + " shards that stopped arriving");
    // Sent after the lock is released. The uploader's handleAck counts such a slot as answered but
    // not as confirmed.
    for (const auto& a : stopped)
        sendToPeer(a.from, "vault-shard-ack",
                   {{"server", a.serverId},
                    {"content", a.contentId},
                    {"index", a.index},
                    {"ok", false},
                    {"error", kStoppedArriving}});
}

// Serves a shard from one of two sources: the file named in the held index or, for this device's
// own uploads, a shard encoded afresh from the sealed file. A peer who is neither a member nor
// admitted by the pool check gets no answer at all.
void VaultNetwork::handleGet(const PeerPayload& p, const json& body) {
    const auto serverId = text(body, "server"), contentId = text(body, "content");
    const auto index = number(body, "index");
    if (!index) throw CoreFailure("malformed vault-shard-get payload");
    bool allowed = isMember(serverId, p.peerId);
    PoolCheck inPool;
    {
        std::lock_guard lock(_mutex);
        // The callback is copied under the lock and called after it, so that foreign code does not
        // run while _mutex is held.
        inPool = _inPool;
    }
    if (!allowed && inPool) allowed = inPool(serverId, p.peerId);
    if (!allowed) return;
    // The number is limited before it is narrowed: 4294967296 would otherwise become slot 0. The
    // comparison with the held list below uses the full number, so 70000 does not pass for slot
    // 65535.
    const auto path =
        vault::shardPath(serverId, contentId, static_cast<unsigned>(std::min<std::uint64_t>(*index, 65535)));
    bool held = false;
    {
        std::lock_guard lock(_mutex);
        const auto index_ = vault::readJson(serverId, kHeld, emptyHeld());
        if (index_["files"].contains(contentId))
            for (const auto& s : index_["files"][contentId].value("shards", json::array()))
                held = held || (s.is_number_unsigned() && s.get<std::uint64_t>() == *index);
    }
    if (!held) {
        // The uploader's slot comes from its whole sealed file.
        const auto files = this->held(serverId);
        const auto it = files.find(contentId);
        const auto sealedFile = vault::serverFolder(serverId) / (contentId + ".sealed");
        if (it != files.end() && validManifest(it->second.manifest, contentId) &&
            *index < total(it->second.manifest) && it->second.manifest["uploader"] == ownId() &&
            it->second.manifest["holders"][*index] == ownId() && fs::is_regular_file(sealedFile)) {
            // The "-serve" ending keeps this folder apart from outgoing/<content>, which the
            // upload code fills and deletes on its own schedule.
            const auto work = vault::serverFolder(serverId) / "outgoing" / (contentId + "-serve");
            std::error_code ec;
            fs::create_directories(work, ec);
            std::vector<fs::path> shards;
            for (unsigned i = 0; i < total(it->second.manifest); ++i)
                shards.push_back(work / (std::to_string(i) + ".shard"));
            try {
                // The encoder writes the shards of all slots, though only the one asked for is
                // sent. The folder is removed whether the sending succeeds or throws.
                erasure::encode(sealedFile, needed(it->second.manifest), shards);
                sendShard(p.peerId, "vault-shard-data", serverId, contentId, static_cast<unsigned>(*index),
                          shards[*index], json::object());
            } catch (...) {
                fs::remove_all(work, ec);
                throw;
            }
            fs::remove_all(work, ec);
            return;
        }
    }
    // An index entry whose file has gone from disk gets the same answer as a shard that was never
    // held.
    if (!held || !fs::is_regular_file(path)) {
        sendToPeer(p.peerId, "vault-shard-missing",
                   {{"server", serverId},
                    {"content", contentId},
                    {"index", *index},
                    {"error", "this member holds no such shard"}});
        return;
    }
    sendShard(p.peerId, "vault-shard-data", serverId, contentId, static_cast<unsigned>(*index), path,
              json::object());
}

}  // namespace tarvex::corelib
