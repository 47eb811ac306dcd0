#include "vault/vault_network.h"

#include <sodium.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <fstream>

#include "base64.h"
#include "core_failure.h"
#include "debug_log.h"
#include "events/event_hub.h"
#include "files/file_chunks.h"
#include "json_depth.h"
#include "transport/peer_transport.h"
#include "vault/erasure_code.h"
#include "vault/vault_files.h"
#include "vault/vault_store.h"

namespace tarvex::corelib {

namespace {

namespace fs = std::filesystem;
using json = nlohmann::json;
namespace events = wire::network_event;

constexpr const char* kHeld = "held.json";
constexpr std::uint64_t kMaxSealedBytes = 64ull << 30;
constexpr const char* kBadHash = "the shard does not match its hash";

json emptyHeld() {
    return json{{"files", json::object()}, {"peers", json::object()}};
}

std::int64_t steadyMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// How long a download waits for shards from holders that do not answer.
std::int64_t fetchTimeoutMs() {
    if (const char* text = std::getenv("TARVEX_VAULT_FETCH_TIMEOUT_MS")) {
        const auto value = std::atoll(text);
        if (value > 0) return value;
    }
    return 60'000;
}

void sendToPeer(const std::string& peerId, const std::string& kind, const json& body) {
    const auto text = body.dump();
    PeerRouter::instance().sendToPeer(peerId, kind, {text.begin(), text.end()});
}

using chunked::chunksOf;

std::string text(const json& body, const char* key) {
    return body.contains(key) && body[key].is_string() ? body[key].get<std::string>() : std::string();
}

std::optional<std::uint64_t> number(const json& body, const char* key) {
    if (!body.contains(key) || !body[key].is_number_unsigned()) return std::nullopt;
    return body[key].get<std::uint64_t>();
}

bool isHex64(const std::string& s) {
    return VaultStore::isContentId(s);
}

std::string fetchKey(const std::string& serverId, const std::string& contentId) {
    return serverId + "\n" + contentId;
}

// A manifest as it must be before anything of the file is kept or trusted.
bool validManifest(const json& m, const std::string& contentId) {
    if (!m.is_object() || text(m, "content") != contentId || !isHex64(contentId)) return false;
    const auto needed = number(m, "needed"), total = number(m, "total"), shardBytes = number(m, "shardBytes"),
               sealedSize = number(m, "sealedSize"), size = number(m, "size");
    if (!needed || !total || !shardBytes || !sealedSize || !size) return false;
    if (*needed < 1 || *total < *needed || *total > erasure::kMaxTotal || *sealedSize > kMaxSealedBytes)
        return false;
    if (*shardBytes != erasure::shardBytes(*sealedSize, static_cast<unsigned>(*needed))) return false;
    if (!m.contains("hashes") || !m["hashes"].is_array() || m["hashes"].size() != *total) return false;
    if (!m.contains("holders") || !m["holders"].is_array() || m["holders"].size() != *total) return false;
    for (const auto& h : m["hashes"])
        if (!h.is_string() || !isHex64(h.get<std::string>())) return false;
    for (const auto& h : m["holders"])
        if (!h.is_string() || h.get<std::string>().empty()) return false;
    if (m.contains("channel") && !m["channel"].is_string()) return false;
    if (m.contains("version")) {
        const auto& version = m["version"];
        if (!version.is_number_integer() ||
            (version != vault::kServerWideVersion && version != vault::kChannelVersion))
            return false;
    }
    return m.contains("uploader") && m["uploader"].is_string() && m.contains("name") && m["name"].is_string();
}

// Manifests written before channel files existed name version 2 files.
int versionOf(const json& m) {
    const auto it = m.find("version");
    return it != m.end() && it->is_number_integer() ? it->get<int>() : vault::kServerWideVersion;
}

// The key of this device's upload the manifest describes.
SecretBytes uploadKey(const std::string& serverId, const json& m) {
    return vault::fileKey(serverId, m["content"].get<std::string>(), versionOf(m), text(m, "channel"));
}

constexpr const char* kNotAReader = "the vault file belongs to a channel this member may not read";

unsigned needed(const json& m) {
    return m["needed"].get<unsigned>();
}
unsigned total(const json& m) {
    return m["total"].get<unsigned>();
}

// The file key as this device keeps it: sealed under its own vault key.
std::string wrapKey(const std::string& serverId, const SecretBytes& key) {
    const auto wrapping = vault::subkey(serverId, 3);
    std::vector<std::uint8_t> out(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + key.size());
    randombytes_buf(out.data(), crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(out.data() + crypto_secretbox_NONCEBYTES, key.data(), key.size(), out.data(),
                          wrapping.data());
    return vault::hexOf(out.data(), out.size());
}

std::optional<SecretBytes> unwrapKey(const std::string& serverId, const std::string& hex) {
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
    if (crypto_secretbox_open_easy(key.data(), bytes.data() + crypto_secretbox_NONCEBYTES,
                                   n - crypto_secretbox_NONCEBYTES, bytes.data(), wrapping.data()) != 0)
        return std::nullopt;
    return key;
}

std::optional<SecretBytes> keyFromHex(const std::string& hex) {
    SecretBytes key(32);
    std::size_t n = 0;
    if (sodium_hex2bin(key.data(), key.size(), hex.data(), hex.size(), nullptr, &n, nullptr) != 0 || n != 32)
        return std::nullopt;
    return key;
}

std::string hexOfKey(const SecretBytes& key) {
    return vault::hexOf(key.data(), key.size());
}

// A file key received in hex as this device keeps it, or "" when none came.
std::string wrappedOrNone(const std::string& serverId, const std::string& hex) {
    const auto key = keyFromHex(hex);
    return key ? wrapKey(serverId, *key) : std::string();
}

fs::path incomingPath(const std::string& serverId, const std::string& who, const std::string& contentId,
                      unsigned index) {
    std::array<std::uint8_t, 16> digest{};
    crypto_generichash(digest.data(), digest.size(), reinterpret_cast<const std::uint8_t*>(who.data()),
                       who.size(), nullptr, 0);
    return vault::serverFolder(serverId) / "incoming" /
           (vault::hexOf(digest.data(), digest.size()) + "-" + contentId + "-" + std::to_string(index) +
            ".part");
}

using chunked::appendChunk;

// What the holder keeps beside a shard in flight, so that it goes on where it stopped after a
// restart: the manifest, the file key (wrapped) and the number of chunks.
std::string incomingRecordName(const fs::path& part) {
    return "incoming/" + part.filename().string() + ".json";
}

void dropIncomingFiles(const std::string& serverId, const fs::path& part) {
    std::error_code ec;
    fs::remove(part, ec);
    fs::remove(vault::serverFolder(serverId) / incomingRecordName(part), ec);
}

fs::path outgoingFolder(const std::string& serverId, const std::string& contentId) {
    return vault::serverFolder(serverId) / "outgoing" / contentId;
}

// Encodes the sealed file into `count` shards ("<slot>.shard") in its outgoing folder; their
// SHA-256 by slot. On failure the folder is gone; otherwise the caller removes it once the shards
// went out.
json encodeOutgoing(const std::string& serverId, const std::string& contentId, const fs::path& sealedFile,
                    unsigned needed, unsigned count) {
    const auto folder = outgoingFolder(serverId, contentId);
    std::error_code ec;
    fs::create_directories(folder, ec);
    std::vector<fs::path> shards;
    for (unsigned i = 0; i < count; ++i) shards.push_back(folder / (std::to_string(i) + ".shard"));
    json hashes = json::array();
    try {
        erasure::encode(sealedFile, needed, shards);
        for (const auto& shard : shards) hashes.push_back(vault::sha256Of(shard));
    } catch (...) {
        fs::remove_all(folder, ec);
        throw;
    }
    return hashes;
}

std::uint64_t folderBytes(const fs::path& folder) {
    std::uint64_t total = 0;
    std::error_code ec;
    for (auto it = fs::recursive_directory_iterator(folder, ec);
         !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
        if (it->is_regular_file(ec)) total += vault::sizeOf(it->path());
    return total;
}

}  // namespace

VaultNetwork& VaultNetwork::instance() {
    static VaultNetwork network;
    return network;
}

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

void VaultNetwork::setReadCheck(ReadCheck mayRead) {
    std::lock_guard lock(_readMutex);
    _mayRead = std::move(mayRead);
}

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

bool VaultNetwork::isMember(const std::string& serverId, const std::string& peerId) {
    try {
        const auto members = membersOf(serverId);
        return std::find(members.begin(), members.end(), peerId) != members.end();
    } catch (const CoreFailure&) {
        return false;
    }
}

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

void VaultNetwork::attachToRouter() {
    for (const char* kind :
         {"vault-shard-put", "vault-shard-ack", "vault-shard-get", "vault-shard-data", "vault-shard-missing",
          "vault-shard-drop", "vault-manifest", "vault-pledge", "vault-offer"})
        PeerRouter::instance().onInbound(kind, [this](const PeerPayload& p) { handle(p); });
}

VaultNetwork::Scheme VaultNetwork::schemeFor(std::size_t members) {
    if (members <= kReplicateUpTo) return {1, static_cast<unsigned>(std::max<std::size_t>(members, 1))};
    const auto total = static_cast<unsigned>(std::min<std::size_t>(members, kMaxHolders));
    const auto parity = std::max(2u, total / 3);
    return {total - parity, total};
}

std::vector<std::string> VaultNetwork::placement(const std::string& contentId,
                                                 std::vector<std::string> members, unsigned total) {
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

void VaultNetwork::sendShard(const std::string& peerId, const std::string& kind, const std::string& serverId,
                             const std::string& contentId, unsigned index, const fs::path& file,
                             const json& first) {
    chunked::sendFile(peerId, kind, file, [&](std::uint32_t chunk) {
        json body = chunk == 0 ? first : json::object();
        body["server"] = serverId;
        body["content"] = contentId;
        body["index"] = index;
        return body;
    });
}

void VaultNetwork::sendPuts(const std::string& serverId, const json& manifest, const fs::path& folder,
                            const std::vector<unsigned>& slots) {
    const auto contentId = manifest["content"].get<std::string>();
    const auto key = hexOfKey(uploadKey(serverId, manifest));
    const auto channel = text(manifest, "channel");
    for (const auto index : slots) {
        const auto peer = manifest["holders"][index].get<std::string>();
        // A holder who may not read the file's channel keeps its shard without the key.
        json first{{"manifest", manifest}};
        if (mayRead(serverId, channel, peer)) first["key"] = key;
        try {
            sendShard(peer, "vault-shard-put", serverId, contentId, index,
                      folder / (std::to_string(index) + ".shard"), first);
        } catch (const std::exception& e) {
            publishEvent(events::shardStoreFailed(serverId, contentId, static_cast<std::uint16_t>(index),
                                                  peer, e.what()));
            continue;
        }
        // Every chunk is with the node, which keeps it until the holder has it: a stop from here
        // on does not send this shard again. Without the note it only goes once more.
        std::lock_guard lock(_mutex);
        try {
            auto held = vault::readJson(serverId, kHeld, emptyHeld());
            if (!held["files"].contains(contentId)) return;
            auto& entry = held["files"][contentId];
            if (entry["manifest"] != manifest) return;  // moved on since
            auto queued = entry.value("queued", json::array());
            queued.push_back(index);
            entry["queued"] = queued;
            vault::writeJson(serverId, kHeld, held);
        } catch (const std::exception& e) {
            logs::vault.write("" + contentId + ": " + e.what());
        }
    }
}

void VaultNetwork::resumeUploads(const std::vector<std::string>& serverIds) {
    post([this, serverIds] {
        for (const auto& serverId : serverIds) {
            try {
                resendUnqueued(serverId);
            } catch (const std::exception& e) {
                logs::vault.write(std::string("cannot resume the uploads: ") + e.what());
            }
        }
    });
}

void VaultNetwork::resendUnqueued(const std::string& serverId) {
    const auto own = ownId();
    std::vector<std::pair<json, std::vector<unsigned>>> unsent;
    {
        std::lock_guard lock(_mutex);
        const auto held = vault::readJson(serverId, kHeld, emptyHeld());
        for (const auto& [contentId, entry] : held["files"].items()) {
            const auto& m = entry.value("manifest", json());
            // Entries without the list predate it: their shards all went out.
            if (!validManifest(m, contentId) || m["uploader"] != own || !entry.contains("queued")) continue;
            std::set<json> done;
            for (const auto* list : {"queued", "answered", "confirmed"})
                for (const auto& item : entry.value(list, json::array())) done.insert(item);
            std::vector<unsigned> slots;
            for (unsigned i = 0; i < total(m); ++i)
                if (m["holders"][i] != own && !done.contains(json(i)) && !done.contains(m["holders"][i]))
                    slots.push_back(i);
            if (!slots.empty()) unsent.emplace_back(m, std::move(slots));
        }
    }
    for (auto& [manifest, slots] : unsent) {
        const auto contentId = manifest["content"].get<std::string>();
        const auto sealedFile = vault::serverFolder(serverId) / (contentId + ".sealed");
        if (!fs::is_regular_file(sealedFile)) continue;
        try {
            const auto hashes =
                encodeOutgoing(serverId, contentId, sealedFile, needed(manifest), total(manifest));
            // The shards come out as they did: one that does not is not this file's any more.
            const auto& kept = manifest["hashes"];  // a structured binding cannot be captured everywhere
            std::erase_if(slots, [&](unsigned i) { return hashes[i] != kept[i]; });
            logs::vault.write("" + contentId + ": sending " + std::to_string(slots.size()) +
                              " shards that had not gone out");
            sendPuts(serverId, manifest, outgoingFolder(serverId, contentId), slots);
        } catch (const std::exception& e) {
            logs::vault.write("" + contentId + ": " + e.what());
        }
        std::error_code ec;
        fs::remove_all(outgoingFolder(serverId, contentId), ec);
    }
}

void VaultNetwork::tellMembersWithoutASlot(const std::string& serverId,
                                           const std::vector<std::string>& members, const json& manifest) {
    // In a server of more than kMaxHolders members the others hold nothing of the file; they
    // still learn of it and its key, so they can fetch it from the holders.
    const auto own = ownId();
    const auto& holders = manifest["holders"];
    const auto contentId = manifest["content"].get<std::string>();
    const auto channel = text(manifest, "channel");
    std::optional<std::string> key;
    for (const auto& peer : members) {
        if (peer == own || std::find(holders.begin(), holders.end(), peer) != holders.end()) continue;
        if (!mayRead(serverId, channel, peer)) continue;
        if (!key) key = hexOfKey(uploadKey(serverId, manifest));
        sendToPeer(peer, "vault-manifest",
                   {{"server", serverId}, {"content", contentId}, {"manifest", manifest}, {"key", *key}});
    }
}

json VaultNetwork::distribute(const std::string& serverId, const std::string& contentId,
                              const fs::path& sealedFile, const json& meta) {
    const auto own = ownId();
    auto members = membersOf(serverId);
    if (std::find(members.begin(), members.end(), own) == members.end()) members.push_back(own);
    auto scheme = schemeFor(members.size());
    auto holders = placement(contentId, members, scheme.total);
    if (scheme.needed > 1) {
        // Shards given to members who are away would leave the file short of holders: with too
        // few members online it goes as whole copies to those who are, until a rebalance.
        Online online;
        {
            std::lock_guard lock(_mutex);
            online = _online;
        }
        if (const auto people = online ? online() : std::nullopt) {
            std::vector<std::string> reachable;
            for (const auto& member : members)
                if (member == own || people->contains(member)) reachable.push_back(member);
            if (reachable.size() < scheme.total) {
                publishEvent(events::vaultUploadReplicationFallback(
                    serverId, contentId, static_cast<std::uint64_t>(reachable.size()),
                    static_cast<std::uint64_t>(scheme.total)));
                scheme = {1, static_cast<unsigned>(reachable.size())};
                holders = placement(contentId, reachable, scheme.total);
            }
        }
    }
    const auto sealedSize = vault::sizeOf(sealedFile);
    const auto hashes =
        encodeOutgoing(serverId, contentId, sealedFile, scheme.needed, static_cast<unsigned>(holders.size()));
    json manifest = {{"content", contentId},
                     {"name", meta.value("name", std::string("file"))},
                     {"size", meta.value("size", std::uint64_t{0})},
                     {"sealedSize", sealedSize},
                     {"uploadedAt", meta.value("uploadedAt", std::int64_t{0})},
                     {"channel", meta.value("channel", std::string())},
                     {"version", meta.value("version", vault::kServerWideVersion)},
                     {"uploader", own},
                     {"needed", scheme.needed},
                     {"total", scheme.total},
                     {"shardBytes", erasure::shardBytes(sealedSize, scheme.needed)},
                     {"hashes", hashes},
                     {"holders", holders}};
    std::vector<unsigned> remote;
    {
        std::lock_guard lock(_mutex);
        auto held = vault::readJson(serverId, kHeld, emptyHeld());
        // The uploader's own slot is its whole sealed file: it keeps no shard of its own.
        for (unsigned i = 0; i < holders.size(); ++i)
            if (holders[i] != own) remote.push_back(i);
        auto& entry = held["files"][contentId];
        entry["manifest"] = manifest;
        entry["shards"] = json::array();
        entry["confirmed"] = json::array({own});
        entry["answered"] = json::array();
        entry["queued"] = json::array();
        vault::writeJson(serverId, kHeld, held);
    }
    sendPuts(serverId, manifest, outgoingFolder(serverId, contentId), remote);
    tellMembersWithoutASlot(serverId, members, manifest);
    std::error_code ec;
    fs::remove_all(outgoingFolder(serverId, contentId), ec);
    return manifest;
}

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
        const auto own = _ownPeerId ? _ownPeerId() : std::string();
        const bool ownSealed = fs::is_regular_file(vault::serverFolder(serverId) / (contentId + ".sealed"));
        for (const auto& c : entry.value("confirmed", json::array()))
            if (c.is_string() && c.get<std::string>() != own) ++h.available;
        if (!h.shards.empty() || (ownSealed && h.manifest.value("uploader", std::string()) == own))
            ++h.available;
        out.emplace(contentId, std::move(h));
    }
    return out;
}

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
        if (fetch.manifest["uploader"] == own) {
            fetch.key = uploadKey(serverId, fetch.manifest);
        } else {
            if (entry.value("key", std::string()).empty()) throw CoreFailure(kNotAReader);
            auto key = unwrapKey(serverId, entry.value("key", std::string()));
            if (!key) throw CoreFailure("the vault index of this server is damaged");
            fetch.key = std::move(*key);
        }
        for (const auto& s : entry.value("shards", json::array()))
            if (s.is_number_unsigned() &&
                fs::is_regular_file(vault::shardPath(serverId, contentId, s.get<unsigned>())))
                fetch.got[s.get<unsigned>()] = vault::shardPath(serverId, contentId, s.get<unsigned>());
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
    if (fetch.got.size() >= needed(fetch.manifest)) return rebuild(fetch);
    if (from.empty()) throw CoreFailure("this device holds no copy of the vault file");
    if (fetch.got.size() + from.size() < needed(fetch.manifest))
        throw CoreFailure("too few members hold shards of the vault file");
    startFetch(std::move(fetch), from);
    return std::nullopt;
}

void VaultNetwork::startFetch(Fetch fetch, const std::map<unsigned, std::string>& from) {
    const auto key = fetchKey(fetch.serverId, fetch.contentId);
    const auto serverId = fetch.serverId, contentId = fetch.contentId;
    const bool download = fetch.purpose == Purpose::download;
    fetch.deadlineMs = steadyMs() + fetchTimeoutMs();
    for (const auto& [index, peer] : from) fetch.asked.insert(index);
    const bool enough = fetch.got.size() + fetch.asked.size() >= needed(fetch.manifest);
    {
        std::lock_guard lock(_mutex);
        _fetches[key] = std::move(fetch);
    }
    if (!enough) {
        failFetch(key, "not enough shards of this file are held by members");
        return;
    }
    if (download) publishEvent(events::vaultDownloadProgress(serverId, contentId, "fetching", 0.0f));
    for (const auto& [index, peer] : from)
        sendToPeer(peer, "vault-shard-get", {{"server", serverId}, {"content", contentId}, {"index", index}});
    post([] {});  // the worker watches the deadline
}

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
        for (const auto& [index, path] : it->second.got)
            if (path.parent_path() == work) fs::remove(path, ec);
        _fetches.erase(it);
        if (done) return;
    }
    logs::vault.write("" + contentId + ": " + error);
    if (download) publishEvent(events::vaultDownloadFailed(serverId, contentId, error));
}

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
        vault::open(sealedPartial, openedPartial, fetch.key, contentId);
        // Files this device sealed are checked against their content id as well.
        if (mine && vault::contentIdOf(openedPartial, vault::namingKey(serverId, versionOf(m),
                                                                       text(m, "channel"))) != contentId)
            throw CoreFailure(vault::kDamaged);
        vault::commit(openedPartial, target);
        // The uploader gets its own whole copy back.
        if (mine) VaultStore::instance().restore(serverId, contentId, sealedPartial, m);
    } catch (...) {
        fs::remove(openedPartial, ec);
        fs::remove(sealedPartial, ec);
        throw;
    }
    fs::remove(sealedPartial, ec);
    return target;
}

void VaultNetwork::finishFetch(const std::string& key) {
    Fetch fetch;
    {
        std::lock_guard lock(_mutex);
        const auto it = _fetches.find(key);
        if (it == _fetches.end() || it->second.done || it->second.got.size() < needed(it->second.manifest))
            return;
        it->second.done = true;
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
        error = e.what();
    }
    std::error_code ec;
    const auto work = vault::serverFolder(serverId) / "fetched";
    for (const auto& [index, path] : fetch.got)
        if (path.parent_path() == work) fs::remove(path, ec);
    if (!error.empty()) {
        {
            std::lock_guard lock(_mutex);
            _fetches.erase(key);
        }
        if (fetch.purpose == Purpose::download)
            publishEvent(events::vaultDownloadFailed(serverId, contentId, error));
        return;
    }
    if (fetch.purpose == Purpose::download) {
        publishEvent(events::vaultDownloadProgress(serverId, contentId, "complete", 1.0f));
        publishEvent(events::vaultDownloadComplete(serverId, contentId, target.string()));
    } else {
        publishEvent(events::recoveryPoolFileRecovered(serverId, contentId, target.string()));
    }
}

void VaultNetwork::handle(const PeerPayload& payload) {
    const auto body = parseShallowJson(payload.body);
    if (!body.is_object() || text(body, "server").empty())
        throw CoreFailure("malformed " + payload.kind + " payload");
    if (payload.kind == "vault-pledge") return handlePledge(payload, body);
    if (payload.kind == "vault-offer") return handleOffer(payload, body);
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

void VaultNetwork::handlePut(const PeerPayload& p, const json& body) {
    const auto serverId = text(body, "server"), contentId = text(body, "content");
    const auto index = number(body, "index"), chunk = number(body, "chunk"), chunks = number(body, "chunks");
    if (!index || !chunk || !chunks) throw CoreFailure("malformed vault-shard-put payload");
    const auto own = ownId();
    const auto slot = static_cast<std::uint16_t>(*index);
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
    const auto inKey =
        "put\n" + p.peerId + "\n" + serverId + "\n" + contentId + "\n" + std::to_string(*index);
    std::optional<std::vector<std::uint8_t>> data = fromBase64(text(body, "data"), kChunkBytes);
    json manifest;
    std::string fileKeyHex;
    bool complete = false;
    std::string error;
    {
        std::lock_guard lock(_mutex);
        if (*chunk == 0) {
            manifest = body.value("manifest", json::object());
            fileKeyHex = text(body, "key");
            if (!validManifest(manifest, contentId) || *index >= total(manifest) ||
                manifest["holders"][*index].get<std::string>() != own ||
                manifest["uploader"].get<std::string>() != p.peerId ||
                (!fileKeyHex.empty() && !keyFromHex(fileKeyHex)) ||
                *chunks != chunksOf(manifest["shardBytes"].get<std::uint64_t>())) {
                error = "the shard's manifest is not valid for this member";
            } else {
                const auto index_ = vault::readJson(serverId, "index.json", json{{"files", json::object()}});
                const auto pledge = index_.value("pledge", std::uint64_t{0});
                const auto limit = pledge > 0 ? pledge : kDefaultPledge;
                if (heldBytes(serverId) + manifest["shardBytes"].get<std::uint64_t>() > limit)
                    error = "the pledge of this member is full";
            }
            if (error.empty()) {
                const auto path = incomingPath(serverId, inKey, contentId, slot);
                std::error_code ec;
                fs::create_directories(path.parent_path(), ec);
                dropIncomingFiles(serverId, path);
                try {
                    vault::writeJson(serverId, incomingRecordName(path).c_str(),
                                     {{"manifest", manifest},
                                      {"key", wrappedOrNone(serverId, fileKeyHex)},
                                      {"chunks", *chunks}});
                    _incoming[inKey] = {path, 0, static_cast<std::uint32_t>(*chunks)};
                    _pendingManifests[inKey] = {manifest, fileKeyHex};
                } catch (const std::exception& e) {
                    error = e.what();
                }
            }
        } else if (!_incoming.contains(inKey)) {
            resumeIncoming(serverId, inKey, contentId, slot, *chunks);
        }
        const auto it = _incoming.find(inKey);
        if (error.empty()) {
            if (it == _incoming.end()) return;             // the rest of a shard already refused
            if (data && *chunk < it->second.next) return;  // delivered again after a restart: written already
            if (it->second.next != *chunk || !data) {
                error = "the shard arrived out of order";
                dropIncomingFiles(serverId, it->second.path);
                _incoming.erase(it);
                _pendingManifests.erase(inKey);
            } else {
                try {
                    complete = appendChunk(&it->second, *data);
                } catch (const std::exception& e) {
                    error = e.what();
                    dropIncomingFiles(serverId, it->second.path);
                    _incoming.erase(it);
                    _pendingManifests.erase(inKey);
                }
            }
        }
        if (error.empty() && complete) {
            const auto in = it->second;
            _incoming.erase(it);
            const auto pending = _pendingManifests[inKey];
            _pendingManifests.erase(inKey);
            manifest = pending.first;
            fileKeyHex = pending.second;
            std::error_code ec;
            fs::remove(vault::serverFolder(serverId) / incomingRecordName(in.path), ec);
            if (vault::sizeOf(in.path) != manifest["shardBytes"].get<std::uint64_t>() ||
                vault::sha256Of(in.path) != manifest["hashes"][*index].get<std::string>()) {
                fs::remove(in.path, ec);
                error = kBadHash;
            } else {
                try {
                    fs::create_directories(vault::heldFolder(serverId, contentId), ec);
                    vault::commit(in.path, vault::shardPath(serverId, contentId, slot));
                    auto held = vault::readJson(serverId, kHeld, emptyHeld());
                    auto& entry = held["files"][contentId];
                    entry["manifest"] = manifest;
                    entry["key"] = wrappedOrNone(serverId, fileKeyHex);
                    // Shards kept from an earlier manifest stay only where the new one still puts them.
                    std::set<unsigned> shards;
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
                    entry["shards"] = shards;
                    entry["confirmed"] = json::array({own});
                    vault::writeJson(serverId, kHeld, held);
                } catch (const std::exception& e) {
                    error = e.what();
                }
            }
        }
    }
    if (!error.empty()) return refuse(error);
    if (!complete) return;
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

void VaultNetwork::resumeIncoming(const std::string& serverId, const std::string& inKey,
                                  const std::string& contentId, std::uint16_t slot, std::uint64_t chunks) {
    const auto path = incomingPath(serverId, inKey, contentId, slot);
    if (!fs::is_regular_file(path)) return;
    json record;
    try {
        record = vault::readJson(serverId, incomingRecordName(path).c_str(),
                                 {{"manifest", json::object()}, {"key", ""}, {"chunks", 0u}});
    } catch (const CoreFailure&) {
        dropIncomingFiles(serverId, path);
        return;
    }
    const auto& manifest = record["manifest"];
    // A shard of a channel this member may not read came without its key.
    const auto wrapped = record["key"].get<std::string>();
    const auto key = unwrapKey(serverId, wrapped);
    if ((!wrapped.empty() && !key) || !validManifest(manifest, contentId) || record["chunks"] != chunks ||
        chunks == 0 || chunks != chunksOf(manifest["shardBytes"].get<std::uint64_t>())) {
        dropIncomingFiles(serverId, path);
        return;
    }
    // A chunk cut short by the stop, and the last one, arrive again.
    const auto written = chunked::wholeChunksOnDisk(path, static_cast<std::uint32_t>(chunks));
    if (!written) {
        dropIncomingFiles(serverId, path);
        return;
    }
    _incoming[inKey] = {path, *written, static_cast<std::uint32_t>(chunks)};
    _pendingManifests[inKey] = {manifest, key ? hexOfKey(*key) : std::string()};
}

void VaultNetwork::handleAck(const PeerPayload& p, const json& body) {
    const auto serverId = text(body, "server"), contentId = text(body, "content");
    const auto index = number(body, "index");
    if (!index || !body.contains("ok") || !body["ok"].is_boolean())
        throw CoreFailure("malformed vault-shard-ack payload");
    const bool ok = body["ok"].get<bool>();
    const auto error = text(body, "error");
    const auto slot = static_cast<std::uint16_t>(std::min<std::uint64_t>(*index, 65535));
    std::optional<std::pair<std::uint32_t, std::uint32_t>> rebalanced;
    bool rebalanceDone = false;
    std::size_t answeredCount = 0, expected = 0;
    std::string channel;
    {
        std::lock_guard lock(_mutex);
        auto held = vault::readJson(serverId, kHeld, emptyHeld());
        if (!held["files"].contains(contentId)) return;
        auto& entry = held["files"][contentId];
        const auto& m = entry["manifest"];
        const auto own = _ownPeerId ? _ownPeerId() : std::string();
        // Only the holder of that slot of this device's own upload answers for it.
        if (!validManifest(m, contentId) || m["uploader"] != own || *index >= total(m) ||
            m["holders"][*index].get<std::string>() != p.peerId)
            return;
        std::set<std::string> confirmed;
        for (const auto& c : entry.value("confirmed", json::array()))
            if (c.is_string()) confirmed.insert(c.get<std::string>());
        std::set<unsigned> answered;
        for (const auto& a : entry.value("answered", json::array()))
            if (a.is_number_unsigned()) answered.insert(a.get<unsigned>());
        if (ok) confirmed.insert(p.peerId);
        answered.insert(static_cast<unsigned>(*index));
        entry["confirmed"] = confirmed;
        entry["answered"] = answered;
        answeredCount = answered.size();
        for (const auto& h : m["holders"])
            if (h != own) ++expected;
        channel = m.value("channel", std::string());
        if (ok)
            held["peers"][p.peerId] = {{"pledge", number(body, "pledge").value_or(0)},
                                       {"used", number(body, "used").value_or(0)}};
        vault::writeJson(serverId, kHeld, held);
        if (const auto it = _moving.find(serverId);
            it != _moving.end() && it->second.waiting.erase({contentId, static_cast<unsigned>(*index)})) {
            ++it->second.moved;
            rebalanced = std::make_pair(it->second.moved, it->second.total);
            if (it->second.waiting.empty()) {
                _moving.erase(it);
                rebalanceDone = true;
            }
        }
    }
    publishEvent(events::shardStoreAckReceived(serverId, contentId, slot, ok, error));
    if (!ok) publishEvent(events::shardStoreFailed(serverId, contentId, slot, p.peerId, error));
    if (rebalanced) {
        publishEvent(events::rebalanceProgress(serverId, rebalanced->first, rebalanced->second));
        if (rebalanceDone) publishEvent(events::rebalanceCompleted(serverId));
        return;
    }
    const float progress =
        expected == 0 ? 1.0f : static_cast<float>(answeredCount) / static_cast<float>(expected);
    publishEvent(events::vaultUploadProgress(serverId, contentId, "distributing", std::min(progress, 1.0f)));
    if (answeredCount == expected) publishEvent(events::vaultUploadComplete(serverId, contentId, channel));
}

void VaultNetwork::handleGet(const PeerPayload& p, const json& body) {
    const auto serverId = text(body, "server"), contentId = text(body, "content");
    const auto index = number(body, "index");
    if (!index) throw CoreFailure("malformed vault-shard-get payload");
    bool allowed = isMember(serverId, p.peerId);
    PoolCheck inPool;
    {
        std::lock_guard lock(_mutex);
        inPool = _inPool;
    }
    if (!allowed && inPool) allowed = inPool(serverId, p.peerId);
    if (!allowed) return;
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
            const auto work = vault::serverFolder(serverId) / "outgoing" / (contentId + "-serve");
            std::error_code ec;
            fs::create_directories(work, ec);
            std::vector<fs::path> shards;
            for (unsigned i = 0; i < total(it->second.manifest); ++i)
                shards.push_back(work / (std::to_string(i) + ".shard"));
            try {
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

void VaultNetwork::handleData(const PeerPayload& p, const json& body) {
    const auto serverId = text(body, "server"), contentId = text(body, "content");
    const auto index = number(body, "index"), chunk = number(body, "chunk"), chunks = number(body, "chunks");
    if (!index || !chunk || !chunks) throw CoreFailure("malformed vault-shard-data payload");
    const auto key = fetchKey(serverId, contentId);
    const auto inKey = "data\n" + p.peerId + "\n" + key + "\n" + std::to_string(*index);
    const auto slot = static_cast<std::uint16_t>(std::min<std::uint64_t>(*index, 65535));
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
        if (*chunk == 0) {
            const auto path = vault::serverFolder(serverId) / "fetched" /
                              (contentId + "-" + std::to_string(*index) + ".shard");
            std::error_code ec;
            fs::create_directories(path.parent_path(), ec);
            fs::remove(path, ec);
            _incoming[inKey] = {path, 0, static_cast<std::uint32_t>(*chunks)};
        }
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
            const auto path = it != _incoming.end() ? it->second.path : fs::path();
            if (it != _incoming.end()) _incoming.erase(it);
            if (refused.empty() &&
                (vault::sizeOf(path) != f->second.manifest["shardBytes"].get<std::uint64_t>() ||
                 vault::sha256Of(path) != f->second.manifest["hashes"][*index].get<std::string>()))
                refused = kBadHash;
            if (!refused.empty())
                fs::remove(path, ec);
            else if (!f->second.done)
                f->second.got[*index] = path;
            else
                fs::remove(path, ec);
        }
    }
    if (!refused.empty()) {
        publishEvent(events::shardRequestFailed(serverId, contentId, slot, refused));
    } else if (complete) {
        if (purpose == Purpose::pool)
            publishEvent(events::recoveryPoolShardTransferred(serverId, contentId, slot));
        else
            publishEvent(events::shardReceived(serverId, contentId, slot, p.peerId));
    }
    if (complete || !refused.empty()) {
        finishFetch(key);
        // Every holder asked has answered and the file could not be rebuilt.
        std::lock_guard lock(_mutex);
        const auto f = _fetches.find(key);
        if (f == _fetches.end()) return;
        if (f->second.done && f->second.answered == f->second.asked) {
            _fetches.erase(f);
        } else if (!f->second.done && f->second.answered == f->second.asked) {
            f->second.deadlineMs = 0;  // the deadline job reports it
        }
    }
}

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

void VaultNetwork::handlePledge(const PeerPayload& p, const json& body) {
    const auto serverId = text(body, "server");
    if (!isMember(serverId, p.peerId)) return;
    std::lock_guard lock(_mutex);
    auto held = vault::readJson(serverId, kHeld, emptyHeld());
    held["peers"][p.peerId] = {{"pledge", number(body, "pledge").value_or(0)},
                               {"used", number(body, "used").value_or(0)}};
    vault::writeJson(serverId, kHeld, held);
}

void VaultNetwork::handleDrop(const PeerPayload& p, const json& body) {
    const auto serverId = text(body, "server"), contentId = text(body, "content");
    {
        std::lock_guard lock(_mutex);
        auto held = vault::readJson(serverId, kHeld, emptyHeld());
        if (!held["files"].contains(contentId) ||
            held["files"][contentId]["manifest"].value("uploader", "") != p.peerId)
            return;
        held["files"].erase(contentId);
        vault::writeJson(serverId, kHeld, held);
        std::error_code ec;
        fs::remove_all(vault::heldFolder(serverId, contentId), ec);
    }
    publishEvent(events::shardDeleted(serverId, contentId));
}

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
    if (old.value("uploader", "") != p.peerId) return;
    // The shards this device keeps must stay what the new manifest says they are.
    for (const auto& s : entry.value("shards", json::array())) {
        const auto i = s.get<unsigned>();
        if (i >= total(manifest) || manifest["hashes"][i] != old["hashes"][i] ||
            manifest["holders"][i] != own)
            return;
    }
    entry["manifest"] = manifest;
    vault::writeJson(serverId, kHeld, held);
}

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

void VaultNetwork::handleOffer(const PeerPayload& p, const json& body) {
    const auto serverId = text(body, "server");
    PoolCheck inPool;
    {
        std::lock_guard lock(_mutex);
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
                for (const auto& [index, peer] : from)
                    if (it->second.asked.insert(index).second) more.emplace_back(index, peer);
            }
        }
        for (const auto& [index, peer] : more)
            sendToPeer(peer, "vault-shard-get",
                       {{"server", serverId}, {"content", contentId}, {"index", index}});
        if (!more.empty() || fetchRunning) continue;
        if (from.empty()) continue;
        startFetch(std::move(fetch), from);
    }
}

void VaultNetwork::membershipChanged(const std::string& serverId) {
    post([this, serverId] {
        try {
            rebalance(serverId);
        } catch (const std::exception& e) {
            logs::vault.write(std::string("rebalancing failed: ") + e.what());
        }
    });
}

void VaultNetwork::rebalance(const std::string& serverId) {
    const auto own = ownId();
    std::vector<std::string> members;
    try {
        members = membersOf(serverId);
    } catch (const CoreFailure&) {
        return;
    }
    if (std::find(members.begin(), members.end(), own) == members.end()) members.push_back(own);
    struct Move {
        std::string contentId;
        json manifest;
        std::vector<std::pair<std::string, unsigned>> send;
        std::set<std::string> dropped;
        std::set<std::string> kept;
        fs::path outgoing;
    };
    std::vector<Move> moves;
    std::vector<json> unmoved;  // own files whose holders stay as they are
    const auto files = held(serverId);
    for (const auto& [contentId, h] : files) {
        const auto& old = h.manifest;
        if (!validManifest(old, contentId) || old["uploader"] != own) continue;
        const auto sealedFile = vault::serverFolder(serverId) / (contentId + ".sealed");
        if (!fs::is_regular_file(sealedFile)) continue;
        unmoved.push_back(old);
        const auto scheme = schemeFor(members.size());
        auto holders = placement(contentId, members, scheme.total);
        // While the shards stay what they were (the same scheme, or whole copies), holders that
        // are still members keep their slots and only the others move.
        if (scheme.needed == needed(old) && (scheme.total == total(old) || scheme.needed == 1)) {
            const std::set<std::string> current(members.begin(), members.end());
            std::vector<std::string> slots;
            for (const auto& h : old["holders"])
                slots.push_back(current.contains(h.get<std::string>()) ? h.get<std::string>() : "");
            // Fewer copies: vacant slots go first, then the last ones.
            std::size_t excess = slots.size() > scheme.total ? slots.size() - scheme.total : 0;
            for (auto it = slots.begin(); it != slots.end() && excess > 0;) {
                if (it->empty()) {
                    it = slots.erase(it);
                    --excess;
                } else {
                    ++it;
                }
            }
            slots.resize(scheme.total);
            std::set<std::string> placed(slots.begin(), slots.end());
            auto spare = placement(contentId, members, static_cast<unsigned>(members.size()));
            std::erase_if(spare, [&](const std::string& peer) { return placed.contains(peer); });
            auto next = spare.begin();
            for (auto& slot : slots)
                if (slot.empty() && next != spare.end()) slot = *next++;
            holders = slots;
        }
        if (scheme.needed == needed(old) && scheme.total == total(old) && json(holders) == old["holders"])
            continue;
        unmoved.pop_back();
        Move move;
        move.contentId = contentId;
        move.outgoing = outgoingFolder(serverId, contentId);
        const auto hashes = encodeOutgoing(serverId, contentId, sealedFile, scheme.needed,
                                           static_cast<unsigned>(holders.size()));
        move.manifest = old;
        move.manifest["needed"] = scheme.needed;
        move.manifest["total"] = scheme.total;
        move.manifest["shardBytes"] =
            erasure::shardBytes(old["sealedSize"].get<std::uint64_t>(), scheme.needed);
        move.manifest["hashes"] = hashes;
        move.manifest["holders"] = holders;
        std::set<std::string> newHolders(holders.begin(), holders.end());
        for (const auto& h : old["holders"])
            if (!newHolders.contains(h.get<std::string>()) && h != own)
                move.dropped.insert(h.get<std::string>());
        for (unsigned i = 0; i < holders.size(); ++i) {
            const bool same =
                i < total(old) && old["holders"][i] == holders[i] && old["hashes"][i] == hashes[i];
            if (same)
                move.kept.insert(holders[i]);
            else
                move.send.emplace_back(holders[i], i);
        }
        moves.push_back(std::move(move));
    }
    for (const auto& manifest : unmoved) tellMembersWithoutASlot(serverId, members, manifest);
    if (moves.empty()) return;
    std::uint32_t toMove = 0;
    for (const auto& m : moves)
        for (const auto& [peer, index] : m.send)
            if (peer != own) ++toMove;
    publishEvent(events::rebalanceStarted(serverId, toMove));
    for (auto& move : moves) {
        {
            std::lock_guard lock(_mutex);
            auto heldIndex = vault::readJson(serverId, kHeld, emptyHeld());
            auto& entry = heldIndex["files"][move.contentId];
            json shards = json::array();
            auto& moving = _moving[serverId];
            moving.total = toMove;
            for (const auto& [peer, index] : move.send)
                if (peer != own) moving.waiting.insert({move.contentId, index});
            if (moving.waiting.empty()) _moving.erase(serverId);
            entry["manifest"] = move.manifest;
            entry["shards"] = shards;
            json confirmed = json::array({own});
            for (const auto& k : move.kept)
                if (k != own) confirmed.push_back(k);
            entry["confirmed"] = confirmed;
            entry["answered"] = json::array();
            entry["queued"] = json::array();
            vault::writeJson(serverId, kHeld, heldIndex);
        }
        std::vector<unsigned> slots;
        for (const auto& [peer, index] : move.send)
            if (peer != own) slots.push_back(index);
        sendPuts(serverId, move.manifest, move.outgoing, slots);
        for (const auto& peer : move.kept)
            if (peer != own)
                sendToPeer(peer, "vault-manifest",
                           {{"server", serverId}, {"content", move.contentId}, {"manifest", move.manifest}});
        for (const auto& peer : move.dropped)
            sendToPeer(peer, "vault-shard-drop", {{"server", serverId}, {"content", move.contentId}});
        // A dropped holder that stays a member hears of the file again after its drop.
        tellMembersWithoutASlot(serverId, members, move.manifest);
        std::error_code ec;
        fs::remove_all(move.outgoing, ec);
    }
    if (toMove == 0) publishEvent(events::rebalanceCompleted(serverId));
}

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
            _wake.wait_for(lock, std::chrono::milliseconds(200),
                           [this] { return _stopping || !_jobs.empty(); });
            if (_stopping) return;
            if (!_jobs.empty()) {
                job = std::move(_jobs.front());
                _jobs.pop_front();
            }
        }
        if (job) job();
        checkDeadlines();
    }
}

}  // namespace tarvex::corelib
