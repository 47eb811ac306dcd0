/*
 * Tracks which vault files and shards this device holds for other members of a server, and answers
 * the peer messages about them. Messages come from the router through attachToRouter() into
 * handle(), which checks the common fields and passes the body to one handler per kind. What the
 * handlers here learn goes into the server's held.json, which is read, changed and rewritten whole
 * under _mutex, so that two changes cannot overwrite each other. membersOf() and ownId() take
 * _mutex themselves, so they are called before it is locked. Slower work goes through post() to a
 * single worker thread, whose queue has its own lock, _jobsMutex.
 */
#include "vault/vault_network.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <chrono>

#include "core_failure.h"
#include "debug_log.h"
#include "events/event_hub.h"
#include "json_depth.h"
#include "transport/peer_transport.h"
#include "vault/erasure_code.h"
#include "vault/vault_files.h"
#include "vault/vault_network_parts.h"
#include "vault/vault_store.h"

namespace tarvex::corelib {

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
namespace events = wire::network_event;

// Errors of the walk land in ec and end the loop instead of throwing, so a folder that does not
// exist counts as 0 bytes.
std::uint64_t folderBytes(const fs::path& folder) {
    std::uint64_t total = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file(ec)) total += vault::sizeOf(it->path());
    return total;
}

// 64 GiB, the largest sealedSize validManifest() accepts.
constexpr std::uint64_t kMaxSealedBytes = 64ull << 30;

}  // namespace

using namespace vault_network_parts;

// dump() throws on a string that is not valid UTF-8, and then nothing is sent.
void vault_network_parts::sendToPeer(const std::string& peerId, const std::string& kind, const json& body) {
    const auto text = body.dump();
    PeerRouter::instance().sendToPeer(peerId, kind, {text.begin(), text.end()});
}

// Checks a manifest from outside completely, so that later code can index and cast its fields
// without asking again. The content id must be the one the caller expects, which stops a manifest
// from being filed under another file's id.
bool vault_network_parts::validManifest(const json& m, const std::string& contentId) {
    if (!m.is_object() || text(m, "content") != contentId || !isHex64(contentId)) return false;
    const auto needed = number(m, "needed"), total = number(m, "total"), shardBytes = number(m, "shardBytes"),
               sealedSize = number(m, "sealedSize"), size = number(m, "size");
    if (!needed || !total || !shardBytes || !sealedSize || !size) return false;
    // These bounds come before the cast below: needed is at most total, and total at most
    // kMaxTotal, when needed is narrowed to unsigned. The sealed size is also bounded before the
    // shard size is computed from it.
    if (*needed < 1 || *total < *needed || *total > erasure::kMaxTotal || *sealedSize > kMaxSealedBytes)
        return false;
    if (*shardBytes != erasure::shardBytes(*sealedSize, static_cast<unsigned>(*needed))) return false;
    // One hash and one holder for each slot: handleManifest() reads hashes[i] and holders[i] after
    // checking only that i is below total.
    if (!m.contains("hashes") || !m["hashes"].is_array() || m["hashes"].size() != *total) return false;
    if (!m.contains("holders") || !m["holders"].is_array() || m["holders"].size() != *total) return false;
    for (const auto& h : m["hashes"])
        if (!h.is_string() || !isHex64(h.get<std::string>())) return false;
    for (const auto& h : m["holders"])
        if (!h.is_string() || h.get<std::string>().empty()) return false;
    if (m.contains("channel") && !m["channel"].is_string()) return false;
    // The field may be missing. Version 1 is refused, because such a file is sealed under the
    // server's sealing key itself and has no key of its own that could be handed to a member.
    if (m.contains("version")) {
        const auto& version = m["version"];
        if (!version.is_number_integer() ||
            (version != vault::kServerWideVersion && version != vault::kChannelVersion))
            return false;
    }
    return m.contains("uploader") && m["uploader"].is_string() && m.contains("name") && m["name"].is_string();
}

// Expects a manifest that passed validManifest(): "content" is read without a check that it
// exists.
SecretBytes vault_network_parts::uploadKey(const std::string& serverId, const json& m) {
    return vault::fileKey(serverId, m["content"].get<std::string>(), versionOf(m), text(m, "channel"));
}

// Encrypts a file key under this device's wrapping key, so held.json never has to contain it in
// the clear. The nonce is random, so wrapping the same key twice gives different texts.
std::string vault_network_parts::wrapKey(const std::string& serverId, const SecretBytes& key) {
    const auto wrapping = vault::subkey(serverId, 3);
    // Laid out as nonce, MAC, encrypted key. For a 32-byte key that is 24 + 16 + 32 = 72 bytes, or
    // 144 hex digits, the length unwrapKey() insists on.
    std::vector<std::uint8_t> out(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + key.size());
    randombytes_buf(out.data(), crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(out.data() + crypto_secretbox_NONCEBYTES, key.data(), key.size(), out.data(),
                          wrapping.data());
    return vault::hexOf(out.data(), out.size());
}

std::optional<SecretBytes> vault_network_parts::unwrapKey(const std::string& serverId,
                                                          const std::string& hex) {
    // Only a text of exactly the wrapped size is decoded: a shorter one would leave no buffer.
    constexpr std::size_t kWrappedBytes = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + 32;
    if (hex.size() != 2 * kWrappedBytes) return std::nullopt;
    std::vector<std::uint8_t> bytes(kWrappedBytes);
    std::size_t n = 0;
    if (sodium_hex2bin(bytes.data(), bytes.size(), hex.data(), hex.size(), nullptr, &n, nullptr) != 0 ||
        n != kWrappedBytes)
        return std::nullopt;
    const auto wrapping = vault::subkey(serverId, 3);
    SecretBytes key(32);
    // The MAC is checked here, so a text that was altered or wrapped for another server gives no
    // key rather than a wrong one.
    if (crypto_secretbox_open_easy(key.data(), bytes.data() + crypto_secretbox_NONCEBYTES,
                                   n - crypto_secretbox_NONCEBYTES, bytes.data(), wrapping.data()) != 0)
        return std::nullopt;
    return key;
}

// Accepts exactly 64 hex digits: a longer text does not fit the buffer and fails, a shorter one
// decodes but leaves n below 32.
std::optional<SecretBytes> vault_network_parts::keyFromHex(const std::string& hex) {
    SecretBytes key(32);
    std::size_t n = 0;
    if (sodium_hex2bin(key.data(), key.size(), hex.data(), hex.size(), nullptr, &n, nullptr) != 0 || n != 32)
        return std::nullopt;
    return key;
}

VaultNetwork& VaultNetwork::instance() {
    static VaultNetwork network;
    return network;
}

// _stopping is set under the lock so that the worker cannot miss it between testing its condition
// and going to sleep. The lock is released before the join because run() needs it to wake and
// leave. A job already running is finished first; those still queued are dropped.
VaultNetwork::~VaultNetwork() {
    {
        std::lock_guard lock(_jobsMutex);
        _stopping = true;
    }
    _wake.notify_all();
    if (_worker.joinable()) _worker.join();
}

void VaultNetwork::setMembers(MembersOf membersOf, std::function<std::string()> ownPeerId) {
    std::lock_guard lock(_mutex);
    _membersOf = std::move(membersOf);
    _ownPeerId = std::move(ownPeerId);
}

void VaultNetwork::setOnline(Online online) {
    std::lock_guard lock(_mutex);
    _online = std::move(online);
}

void VaultNetwork::setPoolCheck(PoolCheck inPool) {
    std::lock_guard lock(_mutex);
    _inPool = std::move(inPool);
}

// Has a mutex of its own, so mayRead() does not wait for work on held.json done under _mutex.
void VaultNetwork::setReadCheck(ReadCheck mayRead) {
    std::lock_guard lock(_readMutex);
    _mayRead = std::move(mayRead);
}

// The check is copied out and called without the lock, so it may take its time. If it throws a
// std::exception, the peer is refused.
bool VaultNetwork::mayRead(const std::string& serverId, const std::string& channelId,
                           const std::string& peerId) {
    ReadCheck check;
    {
        std::lock_guard lock(_readMutex);
        check = _mayRead;
    }
    if (channelId.empty() || !check) return true;  // a file of the whole server
    try {
        return check(serverId, channelId, peerId);
    } catch (const std::exception&) {
        return false;
    }
}

// A server whose members cannot be resolved has no members as far as this goes, so the handlers
// that ask here ignore its messages.
bool VaultNetwork::isMember(const std::string& serverId, const std::string& peerId) {
    try {
        const auto members = membersOf(serverId);
        return std::find(members.begin(), members.end(), peerId) != members.end();
    } catch (const CoreFailure&) {
        return false;
    }
}

// Until setMembers() supplies a resolver, the device counts itself as the only member. The
// resolver runs outside the lock and may throw CoreFailure, which callers have to expect.
std::vector<std::string> VaultNetwork::membersOf(const std::string& serverId) {
    MembersOf resolve;
    {
        std::lock_guard lock(_mutex);
        resolve = _membersOf;
    }
    if (!resolve) return {ownId()};
    return resolve(serverId);
}

std::string VaultNetwork::ownId() {
    std::function<std::string()> own;
    {
        std::lock_guard lock(_mutex);
        own = _ownPeerId;
    }
    return own ? own() : std::string();
}

// Each kind listed here needs its branch in handle(); a kind without one would be ignored there
// without an error.
void VaultNetwork::attachToRouter() {
    for (const char* kind :
         {"vault-shard-put", "vault-shard-ack", "vault-shard-get", "vault-shard-data", "vault-shard-missing",
          "vault-shard-drop", "vault-manifest", "vault-pledge", "vault-offer"})
        PeerRouter::instance().onInbound(kind, [this](const PeerPayload& p) { handle(p); });
}

// Small servers get full copies: with needed = 1, any one holder is enough to restore the file.
// Larger ones get erasure coding, where a third of the shards, but at least two, may be lost. With
// total 10 the parity is 3, so 7 of 10 are needed; with total 5, 5 / 3 = 1 is raised to 2, so 3 of
// 5.
VaultNetwork::Scheme VaultNetwork::schemeFor(std::size_t members) {
    if (members <= kReplicateUpTo) return {1, static_cast<unsigned>(std::max<std::size_t>(members, 1))};
    const auto total = static_cast<unsigned>(std::min<std::size_t>(members, kMaxHolders));
    const auto parity = std::max(2u, total / 3);
    return {total - parity, total};
}

// Ranks the members by a hash of content id and peer id and takes the first ones. Every device
// with the same member list gets the same answer without asking, different files spread over
// different members, and a member who leaves moves only the slots from its own rank on. With fewer
// distinct members than total, the list is shorter than total.
std::vector<std::string> VaultNetwork::placement(const std::string& contentId,
                                                 std::vector<std::string> members, unsigned total) {
    // Duplicates must go, or one peer could be given two slots of the same file.
    std::sort(members.begin(), members.end());
    members.erase(std::unique(members.begin(), members.end()), members.end());
    std::vector<std::pair<std::string, std::string>> ranked;
    for (const auto& peer : members) {
        const auto input = contentId + "\n" + peer;
        std::array<std::uint8_t, 16> digest{};
        crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const std::uint8_t*>(input.data()),
                           input.size(), nullptr, 0);
        ranked.emplace_back(vault::hexOf(digest.data(), digest.size()), peer);
    }
    std::sort(ranked.begin(), ranked.end());
    std::vector<std::string> out;
    for (std::size_t i = 0; i < ranked.size() && out.size() < total; ++i) out.push_back(ranked[i].second);
    return out;
}

// Reports what is really there: a shard listed in held.json counts only if its file is still on
// disk.
std::map<std::string, VaultNetwork::Held> VaultNetwork::held(const std::string& serverId) {
    std::lock_guard lock(_mutex);
    const auto index = vault::readJson(serverId, kHeld, emptyHeld());
    std::map<std::string, Held> out;
    for (const auto& [contentId, entry] : index["files"].items()) {
        Held h;
        h.manifest = entry.value("manifest", json::object());
        for (const auto& s : entry.value("shards", json::array()))
            if (s.is_number_unsigned() &&
                fs::is_regular_file(vault::shardPath(serverId, contentId, s.get<unsigned>())))
                h.shards.insert(s.get<unsigned>());
        // Read directly rather than through ownId(), which would take _mutex again. The callback
        // therefore runs under the lock and must not call back into methods that take it.
        const auto own = _ownPeerId ? _ownPeerId() : std::string();
        const bool ownSealed = fs::is_regular_file(vault::serverFolder(serverId) / (contentId + ".sealed")) &&
                               h.manifest.value("uploader", std::string()) == own;
        // The slots known held: those of the members that confirmed theirs, every shard on disk
        // here (a bundle's too), and the uploader's own slot while its sealed file is here.
        const auto holders = h.manifest.value("holders", json::array());
        std::set<std::string> confirmed;
        for (const auto& c : entry.value("confirmed", json::array()))
            if (c.is_string() && c.get<std::string>() != own) confirmed.insert(c.get<std::string>());
        std::set<unsigned> slots = h.shards;
        // Starts as all confirmed members and drops by one for each that is found among the
        // holders. What remains are members that confirmed a shard but have no slot in the current
        // manifest.
        std::size_t unplaced = confirmed.size();
        bool ownPlaced = false;
        for (unsigned i = 0; i < holders.size(); ++i) {
            if (!holders[i].is_string()) continue;
            const auto holder = holders[i].get<std::string>();
            if (confirmed.erase(holder) > 0) {
                slots.insert(i);
                --unplaced;
            }
            if (holder == own && ownSealed) {
                slots.insert(i);
                ownPlaced = true;
            }
        }
        // Using a set keeps a slot from counting twice. Example: holders A, B and this device,
        // shard 2 on disk, confirmed by A and D. The slots are 2 and 0, D is unplaced, so
        // available is 2 + 1 = 3.
        h.available = slots.size() + unplaced + (ownSealed && !ownPlaced ? 1 : 0);
        out.emplace(contentId, std::move(h));
    }
    return out;
}

// Sums the last report of each current member. If the member list cannot be resolved it stays
// empty, and both totals are 0.
std::pair<std::uint64_t, std::uint64_t> VaultNetwork::reportedTotals(const std::string& serverId) {
    std::set<std::string> members;
    try {
        const auto list = membersOf(serverId);
        members.insert(list.begin(), list.end());
    } catch (const CoreFailure&) {
    }
    std::lock_guard lock(_mutex);
    const auto index = vault::readJson(serverId, kHeld, emptyHeld());
    std::uint64_t pledged = 0, used = 0;
    for (const auto& [peer, report] : index["peers"].items()) {
        if (!members.contains(peer)) continue;  // former members pledge nothing any more
        pledged += report.value("pledge", std::uint64_t{0});
        used += report.value("used", std::uint64_t{0});
    }
    return {pledged, used};
}

std::uint64_t VaultNetwork::heldBytes(const std::string& serverId) {
    return folderBytes(vault::serverFolder(serverId) / "held");
}

std::uint64_t VaultNetwork::heldBytesEverywhere() {
    std::uint64_t total = 0;
    std::error_code ec;
    // Any id would do here: only the parent folder, common to all servers, is wanted.
    const auto root = vault::serverFolder("x").parent_path();
    for (auto it = fs::directory_iterator(root, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
        total += folderBytes(it->path() / "held");
    return total;
}

void VaultNetwork::announcePledge(const std::string& serverId, std::uint64_t pledge, std::uint64_t used) {
    const auto own = ownId();
    for (const auto& peer : membersOf(serverId))
        if (peer != own)
            sendToPeer(peer, "vault-pledge", {{"server", serverId}, {"pledge", pledge}, {"used", used}});
}

// Throws CoreFailure on a malformed message; the handlers shown below drop a message the sender
// has no right to send by simply returning.
void VaultNetwork::handle(const PeerPayload& payload) {
    const auto body = parseShallowJson(payload.body);
    if (!body.is_object() || text(body, "server").empty())
        throw CoreFailure("malformed " + payload.kind + " payload");
    // These two are passed on before the content id check, since a pledge concerns the whole
    // server and names no file.
    if (payload.kind == "vault-pledge") return handlePledge(payload, body);
    if (payload.kind == "vault-offer") return handleOffer(payload, body);
    // The id becomes a key in held.json and a folder name, so anything but 64 hex digits is
    // stopped before a handler can build a path from it.
    if (!isHex64(text(body, "content"))) throw CoreFailure("malformed " + payload.kind + " payload");
    if (payload.kind == "vault-shard-put") return handlePut(payload, body);
    if (payload.kind == "vault-shard-ack") return handleAck(payload, body);
    if (payload.kind == "vault-shard-get") return handleGet(payload, body);
    if (payload.kind == "vault-shard-data") return handleData(payload, body);
    if (payload.kind == "vault-shard-missing") return handleMissing(payload, body);
    if (payload.kind == "vault-shard-drop") return handleDrop(payload, body);
    if (payload.kind == "vault-manifest") return handleManifest(payload, body);
}

bool VaultNetwork::manifestIsValid(const json& manifest, const std::string& contentId) {
    return validManifest(manifest, contentId);
}

std::string VaultNetwork::wrapFileKey(const std::string& serverId, const SecretBytes& key) {
    return wrapKey(serverId, key);
}

std::optional<SecretBytes> VaultNetwork::unwrapFileKey(const std::string& serverId,
                                                       const std::string& wrapped) {
    return unwrapKey(serverId, wrapped);
}

// Filed under the peer the message came from, not under a name in the body, so a member can report
// only for itself. A new report replaces the old one, and a missing number counts as 0.
void VaultNetwork::handlePledge(const PeerPayload& p, const json& body) {
    const auto serverId = text(body, "server");
    if (!isMember(serverId, p.peerId)) return;
    std::lock_guard lock(_mutex);
    auto held = vault::readJson(serverId, kHeld, emptyHeld());
    held["peers"][p.peerId] = {{"pledge", number(body, "pledge").value_or(0)},
                               {"used", number(body, "used").value_or(0)}};
    vault::writeJson(serverId, kHeld, held);
}

// Only the uploader named in the stored manifest can have a file dropped; for anyone else, or an
// unknown file, nothing happens.
void VaultNetwork::handleDrop(const PeerPayload& p, const json& body) {
    const auto serverId = text(body, "server"), contentId = text(body, "content");
    {
        std::lock_guard lock(_mutex);
        auto held = vault::readJson(serverId, kHeld, emptyHeld());
        if (!held["files"].contains(contentId) ||
            held["files"][contentId]["manifest"].value("uploader", "") != p.peerId)
            return;
        // The entry goes before the files: if removing the folder fails, held() no longer lists
        // the file, though heldBytes() still counts what is left on disk.
        held["files"].erase(contentId);
        vault::writeJson(serverId, kHeld, held);
        std::error_code ec;
        fs::remove_all(vault::heldFolder(serverId, contentId), ec);
    }
    // Sent after the lock is released, so that a listener calling held() finds _mutex free.
    publishEvent(events::shardDeleted(serverId, contentId));
}

// Takes a manifest only from its own uploader. For a new file it creates an entry without shards;
// for a known one it replaces the manifest and leaves the stored key, shards and confirmations as
// they are.
void VaultNetwork::handleManifest(const PeerPayload& p, const json& body) {
    const auto serverId = text(body, "server"), contentId = text(body, "content");
    const auto manifest = body.value("manifest", json::object());
    if (!validManifest(manifest, contentId) || manifest["uploader"] != p.peerId) return;
    const auto own = ownId();
    if (p.peerId == own || !isMember(serverId, p.peerId)) return;
    std::lock_guard lock(_mutex);
    auto held = vault::readJson(serverId, kHeld, emptyHeld());
    if (!held["files"].contains(contentId)) {
        // A member without a slot keeps the manifest and the file's key (wrapped under this
        // device's own key) and fetches the file from its holders when it is opened.
        const auto key = keyFromHex(text(body, "key"));
        if (!key) return;
        auto& entry = held["files"][contentId];
        entry["manifest"] = manifest;
        entry["key"] = wrapKey(serverId, *key);
        entry["shards"] = json::array();
        entry["confirmed"] = json::array();
        entry["answered"] = json::array();
        vault::writeJson(serverId, kHeld, held);
        return;
    }
    auto& entry = held["files"][contentId];
    const auto& old = entry["manifest"];
    // A file once recorded stays with its first uploader: another member cannot take it over by
    // sending a manifest of its own for the same content id.
    if (old.value("uploader", "") != p.peerId) return;
    // The shards this device keeps must stay what the new manifest says they are.
    for (const auto& s : entry.value("shards", json::array())) {
        // A single mismatch rejects the whole new manifest. With shard 2 on disk, a manifest with
        // total 2 is refused, as is one that changes hashes[2] or gives slot 2 to another member.
        const auto i = s.get<unsigned>();
        if (i >= total(manifest) || manifest["hashes"][i] != old["hashes"][i] ||
            manifest["holders"][i] != own)
            return;
    }
    entry["manifest"] = manifest;
    vault::writeJson(serverId, kHeld, held);
}

// The first job starts the worker, and the lock ensures only one is started. Once the destructor
// has set _stopping, new jobs are discarded.
void VaultNetwork::post(std::function<void()> job) {
    std::lock_guard lock(_jobsMutex);
    if (_stopping) return;
    _jobs.push_back(std::move(job));
    if (!_worker.joinable()) _worker = std::thread([this] { run(); });
    _wake.notify_all();
}

void VaultNetwork::run() {
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock lock(_jobsMutex);
            // The timeout makes the deadline checks run about every 200 ms even when no job
            // arrives.
            _wake.wait_for(lock, std::chrono::milliseconds(200),
                           [this] { return _stopping || !_jobs.empty(); });
            if (_stopping) return;
            if (!_jobs.empty()) {
                job = std::move(_jobs.front());
                _jobs.pop_front();
            }
        }
        // Runs without the lock, so a job may itself call post(). It must handle its own
        // exceptions, as one leaving the thread ends the process. Only one job is taken per round,
        // so a long queue does not hold up the checks below, though a single long job does.
        if (job) job();
        checkDeadlines();
        checkArriving();
    }
}

}  // namespace tarvex::corelib
