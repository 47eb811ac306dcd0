#include "shares/share_service.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "base64.h"
#include "core_clock.h"
#include "core_failure.h"
#include "core_paths.h"
#include "debug_log.h"
#include "events/event_hub.h"
#include "identity/atomic_file.h"
#include "identity/identity_service.h"
#include "identity/peer_id.h"
#include "json_depth.h"
#include "node/node_service.h"
#include "node/payload_texts.h"
#include "shares/share_service_parts.h"
#include "store/settings_store.h"
#include "store/store_registry.h"
#include "transport/peer_transport.h"

namespace tarvex::corelib::shares {

namespace fs = std::filesystem;
namespace ev = wire::network_event;
using json = nlohmann::json;
using namespace share_service_parts;

namespace {

constexpr char kIndexContext[9] = "tvxshare";
constexpr std::size_t kMaxIndexBytes = 256u << 20;

Bytes packBits(const std::vector<bool>& bits) {
    Bytes out((bits.size() + 7) / 8);
    for (std::size_t i = 0; i < bits.size(); ++i)
        if (bits[i]) out[i / 8] |= std::uint8_t(1u << (i % 8));
    return out;
}

std::vector<bool> unpackBits(const Bytes& packed, std::size_t count) {
    std::vector<bool> bits(count);
    for (std::size_t i = 0; i < count && i / 8 < packed.size(); ++i)
        bits[i] = (packed[i / 8] >> (i % 8)) & 1u;
    return bits;
}

json recordJson(const ShareRecord& r) {
    json j;
    j["root"] = r.root;
    j["key"] = hexOf(r.key);
    j["name"] = r.fileName;
    j["size"] = r.size;
    j["chunks"] = r.chunks;
    j["status"] = r.status;
    j["seeding"] = r.seeding;
    if (r.diskPath) j["path"] = *r.diskPath;
    j["uploaded"] = r.bytesUploaded;
    j["created"] = r.createdAt;
    if (r.serverId) j["server"] = *r.serverId;
    if (r.context) j["context"] = *r.context;
    j["manifest"] = base64Of(r.manifest);
    j["have"] = base64Of(packBits(r.have));
    j["folder"] = r.destinationFolder;
    j["want"] = r.wantDownload;
    j["error"] = r.error;
    return j;
}

std::optional<ShareRecord> recordFrom(const json& j) {
    try {
        ShareRecord r;
        r.root = j.at("root").get<std::string>();
        const auto key = hashFromHex(j.at("key").get<std::string>());
        if (!key || !hashFromHex(r.root)) return std::nullopt;
        r.key = *key;
        r.fileName = j.at("name").get<std::string>();
        r.size = j.at("size").get<std::uint64_t>();
        r.chunks = j.at("chunks").get<std::uint32_t>();
        r.status = j.at("status").get<std::string>();
        r.seeding = j.at("seeding").get<bool>();
        if (j.contains("path")) r.diskPath = j["path"].get<std::string>();
        r.bytesUploaded = j.at("uploaded").get<std::uint64_t>();
        r.createdAt = j.at("created").get<std::int64_t>();
        if (j.contains("server")) r.serverId = j["server"].get<std::string>();
        if (j.contains("context")) r.context = j["context"].get<std::string>();
        r.manifest = fromBase64(j.at("manifest").get<std::string>()).value_or(Bytes{});
        r.have = unpackBits(fromBase64(j.at("have").get<std::string>()).value_or(Bytes{}), r.chunks);
        r.destinationFolder = j.at("folder").get<std::string>();
        r.wantDownload = j.at("want").get<bool>();
        r.error = j.at("error").get<std::string>();
        return r;
    } catch (const json::exception&) {
        return std::nullopt;
    }
}

}  // namespace

ShareService& ShareService::instance() {
    // Never destroyed: a process may end without stopping the node, and its listener, downloads
    // and connections being served then end with the process instead of with a static
    // destructor that would have to wait for them.
    static auto* service = new ShareService;
    return *service;
}

void ShareService::attachToRouter() {
    for (const char* kind : {kAskKind, kOfferKind, kDeniedKind})
        PeerRouter::instance().onInbound(kind,
                                         [](const PeerPayload& p) { ShareService::instance().handle(p); });
}

void ShareService::ensureLoaded() {
    if (_loaded) return;
    const auto key = IdentityService::instance().derivedKey(kIndexContext);
    _records.clear();
    _opened.clear();
    if (const auto sealed = readSmallFile(sharesDir() / "index.sealed", kMaxIndexBytes)) {
        const auto plain = openedUnder(*sealed, key);
        if (!plain) throw CoreFailure("the share list cannot be opened");
        const std::string text(plain->begin(), plain->end());
        if (!jsonDepthWithin(text)) throw CoreFailure("the share list is damaged");
        const auto doc = json::parse(text, nullptr, false);
        if (!doc.is_array()) throw CoreFailure("the share list is damaged");
        for (const auto& item : doc)
            if (auto r = recordFrom(item)) {
                if (r->status == "completed" && !r->manifest.empty())
                    if (auto m = openManifest(r->key, r->manifest)) _opened[r->root] = std::move(*m);
                _records[r->root] = std::move(*r);
            }
    }
    _loaded = true;
}

void ShareService::save() {
    json doc = json::array();
    for (const auto& [root, r] : _records) doc.push_back(recordJson(r));
    const auto text = doc.dump();
    const auto key = IdentityService::instance().derivedKey(kIndexContext);
    createPrivateFolder(sharesDir());
    const auto sealed = sealedUnder(Bytes(text.begin(), text.end()), key);
    writeFileAtomically(sharesDir() / "index.sealed", sealed);
}

ShareRecord& ShareService::recordOf(const std::string& root) {
    ensureLoaded();
    const auto it = _records.find(root);
    if (it == _records.end()) throw CoreFailure("unknown share: " + root);
    return it->second;
}

wire::ShareEntry ShareService::entryOf(const ShareRecord& r) const {
    const auto have = static_cast<std::uint32_t>(std::count(r.have.begin(), r.have.end(), true));
    return wire::ShareEntry{r.root,          r.fileName,
                            r.size,          r.status == "completed" ? r.chunks : have,
                            r.chunks,        r.status,
                            r.seeding,       r.diskPath,
                            r.bytesUploaded, linkOf(*hashFromHex(r.root), r.key),
                            r.createdAt,     r.serverId,
                            r.context};
}

void ShareService::announce(const ShareRecord& r, bool on) {
    const auto node = runningPeerNode();
    if (!node) return;
    const auto root = hashFromHex(r.root);
    const auto& self = node->peerId();
    const Bytes value(self.begin(), self.end());
    if (on)
        node->putValue(swarmKey(*root), value, true);
    else
        node->cancelValue(swarmKey(*root), value);
}

// --- operations -------------------------------------------------------------------------------

void ShareService::createFromFile(const std::string& path) {
    const fs::path file(path);
    std::error_code ec;
    if (path.empty() || !fs::is_regular_file(file, ec)) throw CoreFailure("cannot read the file: " + path);
    const auto size = fs::file_size(file, ec);
    if (ec) throw CoreFailure("cannot read the file: " + path);
    if (chunkCountFor(size) > kMaxChunks)
        throw CoreFailure("the file is larger than a share carries (64 GiB)");
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) throw CoreFailure("cannot read the file: " + path);
    Key key{};
    randombytes_buf(key.data(), key.size());
    Manifest m;
    m.fileName = plainFileName(file.filename().string());
    m.size = size;
    const auto count = chunkCountFor(size);
    m.leaves.reserve(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        const auto plain = readPlainChunk(fd, size, i);
        if (!plain) {
            ::close(fd);
            throw CoreFailure("cannot read the file: " + path);
        }
        m.leaves.push_back(leafOf(encryptChunk(key, i, *plain)));
    }
    ::close(fd);
    const auto sealed = sealManifest(key, m);
    const auto root = rootOf(sealed);
    ShareRecord r;
    r.root = hexOf(root);
    r.key = key;
    r.fileName = m.fileName;
    r.size = size;
    r.chunks = count;
    r.status = "completed";
    r.seeding = true;
    r.diskPath = fs::absolute(file).string();
    r.createdAt = nowMs();
    r.manifest = sealed;
    r.have.assign(count, true);
    const auto link = linkOf(root, key);
    {
        std::lock_guard lock(_mutex);
        ensureLoaded();
        if (const auto it = _records.find(r.root); it != _records.end()) r.createdAt = it->second.createdAt;
        _records[r.root] = r;
        _opened[r.root] = m;
        save();
    }
    announce(r, true);
    logs::share.write("created " + r.root + " (" + std::to_string(size) + " bytes, " + std::to_string(count) +
                      " chunks)");
    publishEvent(ev::shareCreated(r.root, link, r.fileName, size));
}

wire::ShareLinkInfo ShareService::decodeLink(const std::string& link) const {
    const auto parts = shares::decodeLink(link);
    if (!parts) throw CoreFailure("not a share link");
    return wire::ShareLinkInfo{hexOf(parts->root), std::string()};
}

void ShareService::openLink(const std::string& link) {
    const auto parts = shares::decodeLink(link);
    if (!parts) throw CoreFailure("not a share link");
    const auto root = hexOf(parts->root);
    std::optional<wire::NetworkEventRef> ready;
    {
        std::lock_guard lock(_mutex);
        ensureLoaded();
        auto& r = _records[root];
        if (r.root.empty()) {
            r.root = root;
            r.key = parts->key;
            r.status = "opened";
            r.createdAt = nowMs();
        } else if (r.key != parts->key && r.status != "completed") {
            r.key = parts->key;  // a retry with another link of the same share
            r.manifest.clear();
        }
        if (r.status == "failed") r.status = r.wantDownload ? "downloading" : "opened", r.error.clear();
        save();
        if (!r.manifest.empty()) {
            ready = ev::shareManifestReady(root, r.fileName, r.size, r.chunks);
        } else if (!_downloads.contains(root)) {
            startWorker(root);
        }
    }
    if (ready) publishEvent(*ready);
}

void ShareService::startDownload(const std::string& root, const std::string& folder,
                                 const std::string& link) {
    if (!hashFromHex(root)) throw CoreFailure("not a share root hash: " + root);
    const auto parts = shares::decodeLink(link);
    if (parts && hexOf(parts->root) != root) throw CoreFailure("the link names another share");
    std::lock_guard lock(_mutex);
    ensureLoaded();
    auto it = _records.find(root);
    if (it == _records.end()) {
        if (!parts) throw CoreFailure("this share was not opened: open its link first");
        ShareRecord r;
        r.root = root;
        r.key = parts->key;
        r.createdAt = nowMs();
        it = _records.emplace(root, std::move(r)).first;
    }
    auto& r = it->second;
    if (r.status == "completed") return;
    r.wantDownload = true;
    r.status = "downloading";
    r.error.clear();
    if (!folder.empty()) r.destinationFolder = folder;
    save();
    if (const auto d = _downloads.find(root); d == _downloads.end() || d->second->stop) startWorker(root);
}

void ShareService::startFromRef(const std::string& root, const std::string& keyHex,
                                const std::optional<std::string>& serverId,
                                const std::optional<std::string>& context) {
    if (!hashFromHex(root)) throw CoreFailure("not a share root hash: " + root);
    const auto key = hashFromHex(keyHex);
    if (!key) throw CoreFailure("not a share key");
    std::lock_guard lock(_mutex);
    ensureLoaded();
    auto& r = _records[root];
    if (r.root.empty()) {
        r.root = root;
        r.key = *key;
        r.createdAt = nowMs();
    }
    if (r.status == "completed") return;
    if (r.key != *key) r.key = *key, r.manifest.clear();
    r.serverId = serverId;
    r.context = context;
    r.wantDownload = true;
    r.status = "downloading";
    r.error.clear();
    save();
    if (!_downloads.contains(root)) startWorker(root);
}

void ShareService::cancel(const std::string& root) {
    {
        std::lock_guard lock(_mutex);
        auto& r = recordOf(root);
        if (r.status == "completed") throw CoreFailure("this share is not being downloaded");
    }
    stopWorker(root);
    {
        std::lock_guard lock(_mutex);
        _records.erase(root);
        save();
    }
    std::error_code ec;
    fs::remove(partPath(root), ec);
    publishEvent(ev::shareFailed(root, std::string(kCancelled)));
}

void ShareService::remove(const std::string& root, bool deleteFile) {
    std::optional<ShareRecord> removed;
    {
        std::lock_guard lock(_mutex);
        removed = recordOf(root);
    }
    stopWorker(root);
    {
        std::lock_guard lock(_mutex);
        _records.erase(root);
        _opened.erase(root);
        save();
    }
    if (removed->seeding) announce(*removed, false);
    std::error_code ec;
    fs::remove(partPath(root), ec);
    // Only a file this node downloaded is deleted, never one the user shared from elsewhere.
    if (deleteFile && removed->diskPath && removed->wantDownload) {
        const auto downloads = fs::weakly_canonical(CorePaths::instance().dataDir() / "downloads", ec);
        const auto target = fs::weakly_canonical(*removed->diskPath, ec);
        const auto rel = target.lexically_relative(downloads);
        if (!rel.empty() && *rel.begin() != "..") fs::remove(target, ec);
    }
    logs::share.write("removed " + root);
}

void ShareService::setSeeding(const std::string& root, bool seeding) {
    ShareRecord copy;
    {
        std::lock_guard lock(_mutex);
        auto& r = recordOf(root);
        if (r.status != "completed") throw CoreFailure("only a complete share can be seeded");
        if (r.seeding == seeding) {
            copy = r;
        } else {
            r.seeding = seeding;
            save();
            copy = r;
        }
    }
    announce(copy, seeding);
    publishSeeding(root);
}

std::string ShareService::keepAndSeed(const std::string& root) {
    {
        std::lock_guard lock(_mutex);
        const auto& r = recordOf(root);
        if (r.status != "completed") return {};  // a complete download seeds by itself
    }
    setSeeding(root, true);
    std::lock_guard lock(_mutex);
    return recordOf(root).diskPath.value_or("");
}

void ShareService::publishList() {
    std::vector<wire::ShareEntry> entries;
    {
        std::lock_guard lock(_mutex);
        ensureLoaded();
        std::vector<const ShareRecord*> sorted;
        for (const auto& [root, r] : _records) sorted.push_back(&r);
        std::sort(sorted.begin(), sorted.end(),
                  [](const ShareRecord* a, const ShareRecord* b) { return a->createdAt > b->createdAt; });
        for (const auto* r : sorted) entries.push_back(entryOf(*r));
    }
    publishEvent(ev::shareList(wire::List<wire::ShareEntry>(std::move(entries))));
}

void ShareService::publishSeeding(const std::string& root) {
    wire::NetworkEventRef event;
    {
        std::lock_guard lock(_mutex);
        const auto it = _records.find(root);
        if (it == _records.end()) return;
        const auto leechers = _leechers.contains(root) ? _leechers[root] : 0;
        event = ev::shareSeedingChanged(root, it->second.seeding, std::uint8_t(it->second.seeding ? 1 : 0),
                                        std::uint8_t(std::min<std::size_t>(leechers, 255)),
                                        it->second.bytesUploaded);
    }
    publishEvent(event);
}

// --- the node's start and stop ----------------------------------------------------------------

void ShareService::nodeStarted() {
    std::vector<ShareRecord> seeding;
    {
        std::lock_guard lock(_mutex);
        try {
            ensureLoaded();
        } catch (const CoreFailure& e) {
            logs::share.write(std::string("") + e.what());
            return;
        }
        _bindAddress = StoreRegistry::instance().settings()->load("node_bind_address").value_or("");
        for (const auto& [root, r] : _records) {
            if (r.status == "completed" && r.seeding) seeding.push_back(r);
            if (r.status == "downloading" || (r.status == "opened" && r.manifest.empty()))
                if (!_downloads.contains(root)) startWorker(root);
        }
    }
    openListener();
    for (const auto& r : seeding) announce(r, true);
}

void ShareService::nodeStopped() {
    std::vector<std::string> running;
    {
        std::lock_guard lock(_mutex);
        for (const auto& [root, d] : _downloads) running.push_back(root);
    }
    for (const auto& root : running) stopWorker(root);
    closeListener();
    std::lock_guard lock(_mutex);
    if (_loaded) {
        try {
            save();
        } catch (const std::exception& e) {
            logs::share.write(std::string("cannot save the share list: ") + e.what());
        }
    }
    _tickets.clear();
}

// --- the peer channel -------------------------------------------------------------------------

void ShareService::handle(const PeerPayload& p) {
    if (p.kind == kAskKind)
        onAsk(p);
    else if (p.kind == kOfferKind)
        onOffer(p, false);
    else if (p.kind == kDeniedKind)
        onOffer(p, true);
}

void ShareService::onAsk(const PeerPayload& p) {
    const std::string text(p.body.begin(), p.body.end());
    if (text.size() > 4096 || !jsonDepthWithin(text)) return;
    const auto body = json::parse(text, nullptr, false);
    if (!body.is_object() || !body.contains("r") || !body["r"].is_string() || !body.contains("n") ||
        !body["n"].is_string() || !body.contains("p") || !body["p"].is_string())
        return;
    const auto root = body["r"].get<std::string>();
    const auto nonce = fromBase64(body["n"].get<std::string>(), 32);
    const auto proof = fromBase64(body["p"].get<std::string>(), 32);
    const auto node = runningPeerNode();
    if (!node || !hashFromHex(root) || !nonce || nonce->size() != 32 || !proof || proof->size() != 32) return;
    const auto& asker = node::deviceOf(p);
    bool granted = false;
    Ticket ticket{};
    {
        std::lock_guard lock(_mutex);
        if (!_loaded) return;
        const auto it = _records.find(root);
        // Only a share this node seeds whole is offered; about others it says nothing.
        if (it == _records.end() || it->second.status != "completed" || !it->second.seeding) return;
        const auto token = accessToken(it->second.key, *hashFromHex(root));
        const auto& self = node->peerId();
        const auto expected = proofOf(
            token, "ask", *nonce, std::span(reinterpret_cast<const std::uint8_t*>(self.data()), self.size()));
        granted = sodium_memcmp(expected.data(), proof->data(), 32) == 0;
        if (granted) {
            const auto now = nowMs();
            std::erase_if(_tickets, [&](const auto& t) { return t.second.expiresMs < now; });
            while (_tickets.size() >= kMaxTickets) {
                const auto oldest = std::min_element(
                    _tickets.begin(), _tickets.end(),
                    [](const auto& a, const auto& b) { return a.second.expiresMs < b.second.expiresMs; });
                _tickets.erase(oldest);
            }
            randombytes_buf(ticket.data(), ticket.size());
            _tickets[ticket] = {root, asker, now + kTicketLifetimeMs};
        }
    }
    json answer{{"r", root}};
    if (granted) {
        answer["t"] = base64Of(ticket);
        answer["a"] = ownAddresses();
    } else {
        logs::share.write("refused " + asker + " for " + root + ": no proof of the share's key");
    }
    const auto out = answer.dump();
    try {
        node->sendEphemeral(asker, granted ? kOfferKind : kDeniedKind, Bytes(out.begin(), out.end()), false);
    } catch (const std::exception& e) {
        logs::share.write(std::string("cannot answer ") + asker + ": " + e.what());
    }
}

void ShareService::onOffer(const PeerPayload& p, bool denied) {
    const std::string text(p.body.begin(), p.body.end());
    if (text.size() > 8192 || !jsonDepthWithin(text)) return;
    const auto body = json::parse(text, nullptr, false);
    if (!body.is_object() || !body.contains("r") || !body["r"].is_string()) return;
    const auto root = body["r"].get<std::string>();
    const auto& from = node::deviceOf(p);
    std::shared_ptr<Download> d;
    {
        std::lock_guard lock(_mutex);
        const auto it = _downloads.find(root);
        if (it == _downloads.end()) return;
        d = it->second;
    }
    Offer offer;
    offer.device = from;
    if (!denied) {
        if (!body.contains("t") || !body["t"].is_string() || !body.contains("a") || !body["a"].is_array())
            return;
        const auto ticket = fromBase64(body["t"].get<std::string>(), 16);
        if (!ticket || ticket->size() != 16) return;
        std::copy(ticket->begin(), ticket->end(), offer.ticket.begin());
        for (const auto& a : body["a"]) {
            if (!a.is_string() || a.get<std::string>().size() > 64) continue;
            offer.addresses.push_back(a.get<std::string>());
            if (offer.addresses.size() >= kMaxAddresses) break;
        }
    }
    std::lock_guard lock(d->mutex);
    // Only an answer from a seeder this download asked counts, once.
    if (!d->asked.erase(from)) return;
    if (denied)
        ++d->deniedBy;
    else
        d->offers.push_back(std::move(offer));
    d->changed.notify_all();
}

}  // namespace tarvex::corelib::shares
