#include "shares/share_service.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <deque>
#include <filesystem>
#include <nlohmann/json.hpp>

#include "base64.h"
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
#include "store/settings_store.h"
#include "store/store_registry.h"
#include "transport/peer_transport.h"
#include "core_clock.h"

namespace tarvex::corelib::shares {

namespace fs = std::filesystem;
namespace ev = wire::network_event;
using json = nlohmann::json;

namespace {

constexpr char kIndexContext[9] = "tvxshare";
constexpr std::size_t kMaxIndexBytes = 256u << 20;
constexpr int kConnectTimeoutMs = 3000;
constexpr int kStreamTimeoutMs = 20000;
constexpr int kOfferWaitMs = 6000;
constexpr int kLookupWaitMs = 5000;
constexpr int kDiscoveryRounds = 3;
constexpr std::size_t kInFlight = 8;  // chunk requests outstanding per seeder

fs::path sharesDir() {
    return CorePaths::instance().dataDir() / "shares";
}
fs::path partPath(const std::string& root) {
    return sharesDir() / (root + ".part");
}

Bytes sealIndex(const Bytes& plain, const SecretBytes& key) {
    Bytes out(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES + plain.size());
    randombytes_buf(out.data(), crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(out.data() + crypto_secretbox_NONCEBYTES, plain.data(), plain.size(), out.data(),
                          key.data());
    return out;
}

std::optional<Bytes> openIndex(const Bytes& sealed, const SecretBytes& key) {
    if (sealed.size() < crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) return std::nullopt;
    Bytes plain(sealed.size() - crypto_secretbox_NONCEBYTES - crypto_secretbox_MACBYTES);
    if (crypto_secretbox_open_easy(plain.data(), sealed.data() + crypto_secretbox_NONCEBYTES,
                                   sealed.size() - crypto_secretbox_NONCEBYTES, sealed.data(),
                                   key.data()) != 0)
        return std::nullopt;
    return plain;
}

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

// A file of the share read back from disk as its chunk is sealed; absent when it cannot be read.
std::optional<Bytes> readPlainChunk(int fd, std::uint64_t size, std::uint32_t index) {
    Bytes plain(plainChunkSize(size, index));
    std::size_t got = 0;
    const auto offset = static_cast<off_t>(std::uint64_t(index) * kChunkBytes);
    while (got < plain.size()) {
        const auto n = ::pread(fd, plain.data() + got, plain.size() - got, offset + static_cast<off_t>(got));
        if (n <= 0) return std::nullopt;
        got += static_cast<std::size_t>(n);
    }
    return plain;
}

bool writeAt(int fd, std::uint32_t index, const Bytes& plain) {
    std::size_t done = 0;
    const auto offset = static_cast<off_t>(std::uint64_t(index) * kChunkBytes);
    while (done < plain.size()) {
        const auto n =
            ::pwrite(fd, plain.data() + done, plain.size() - done, offset + static_cast<off_t>(done));
        if (n <= 0) return false;
        done += static_cast<std::size_t>(n);
    }
    return true;
}

// A pause after each chunk a download takes; only test drivers set it, to stop a download midway.
int chunkPauseMs() {
    const char* text = std::getenv("TARVEX_SHARE_CHUNK_PAUSE_MS");
    return text ? std::clamp(std::atoi(text), 0, 10'000) : 0;
}

fs::path uniqueTarget(const fs::path& folder, const std::string& name, const std::string& root) {
    fs::path target = folder / name;
    std::error_code ec;
    if (!fs::exists(target, ec)) return target;
    return folder / (root.substr(0, 8) + "-" + name);
}

}  // namespace

// One running download: the thread that drives it and what its seeder sessions share.
struct ShareService::Download {
    std::string root;
    Key key{};
    Hash token{};
    std::atomic<bool> stop{false};
    std::thread thread;
    std::mutex mutex;
    std::condition_variable changed;
    std::set<std::string> asked;
    std::optional<std::vector<std::vector<std::uint8_t>>> found;  // seeders the DHT named
    std::vector<Offer> offers;
    std::size_t deniedBy = 0;
    // chunk work shared by the sessions
    std::optional<Manifest> manifest;
    std::deque<std::uint32_t> todo;
    std::vector<bool> have;
    std::uint32_t haveCount = 0;
    std::size_t sessions = 0;
    std::set<int> sessionFds;
    int partFd = -1;
    std::int64_t lastSaveMs = 0;
    std::int64_t lastProgressMs = 0;
    std::uint64_t bytesWindow = 0;
    std::int64_t windowStartMs = 0;
    std::uint64_t rate = 0;
    int pauseMs = 0;
};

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
        const auto plain = openIndex(*sealed, key);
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
    const auto sealed = sealIndex(Bytes(text.begin(), text.end()), key);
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

// --- downloading ------------------------------------------------------------------------------

void ShareService::startWorker(const std::string& root) {
    // under _mutex
    const auto& r = _records.at(root);
    auto d = std::make_shared<Download>();
    d->root = root;
    d->key = r.key;
    d->token = accessToken(r.key, *hashFromHex(root));
    d->pauseMs = chunkPauseMs();
    if (const auto old = _downloads.find(root); old != _downloads.end() && old->second->thread.joinable()) {
        old->second->stop = true;
        old->second->thread.detach();  // it only touches its own state from here on
    }
    _downloads[root] = d;
    d->thread = std::thread([this, d] { runDownload(d); });
}

void ShareService::stopWorker(const std::string& root) {
    std::shared_ptr<Download> d;
    {
        std::lock_guard lock(_mutex);
        const auto it = _downloads.find(root);
        if (it == _downloads.end()) return;
        d = it->second;
        _downloads.erase(it);
    }
    {
        std::lock_guard lock(d->mutex);
        d->stop = true;
        for (const int fd : d->sessionFds) ::shutdown(fd, SHUT_RDWR);
    }
    d->changed.notify_all();
    if (d->thread.joinable() && d->thread.get_id() != std::this_thread::get_id()) d->thread.join();
}

std::vector<ShareService::Offer> ShareService::findSeeders(const std::shared_ptr<Download>& d, bool& denied) {
    denied = false;
    const auto node = runningPeerNode();
    if (!node) return {};
    const auto root = *hashFromHex(d->root);
    std::optional<std::vector<node::Bytes>> values;
    {
        std::weak_ptr<Download> weak = d;
        node->getValues(swarmKey(root), [weak](std::vector<node::Bytes> found) {
            const auto alive = weak.lock();
            if (!alive) return;
            std::lock_guard lock(alive->mutex);
            alive->found = std::move(found);
            alive->changed.notify_all();
        });
        std::unique_lock lock(d->mutex);
        d->changed.wait_for(lock, std::chrono::milliseconds(kLookupWaitMs),
                            [&] { return d->found.has_value() || d->stop.load(); });
        values = std::move(d->found);
        d->found.reset();
    }
    if (!values) return {};
    std::vector<std::string> devices;
    for (const auto& v : *values) {
        std::string id(v.begin(), v.end());
        if (id == node->peerId() || !publicKeyFromPeerId(id)) continue;
        if (std::find(devices.begin(), devices.end(), id) == devices.end()) devices.push_back(id);
        if (devices.size() >= kMaxSeedersAsked) break;
    }
    if (devices.empty()) return {};
    std::array<std::uint8_t, 32> nonce{};
    for (const auto& device : devices) {
        randombytes_buf(nonce.data(), nonce.size());
        const auto proof =
            proofOf(d->token, "ask", nonce,
                    std::span(reinterpret_cast<const std::uint8_t*>(device.data()), device.size()));
        json body{{"r", d->root}, {"n", base64Of(nonce)}, {"p", base64Of(proof)}};
        const auto text = body.dump();
        {
            std::lock_guard lock(d->mutex);
            d->asked.insert(device);
        }
        try {
            node->sendEphemeral(device, kAskKind, Bytes(text.begin(), text.end()), false);
        } catch (const std::exception& e) {
            logs::share.write(std::string("cannot ask ") + device + ": " + e.what());
        }
    }
    std::unique_lock lock(d->mutex);
    d->changed.wait_for(lock, std::chrono::milliseconds(kOfferWaitMs),
                        [&] { return d->stop || d->offers.size() + d->deniedBy >= devices.size(); });
    auto offers = std::move(d->offers);
    d->offers.clear();
    denied = offers.empty() && d->deniedBy > 0;
    d->deniedBy = 0;
    d->asked.clear();
    return offers;
}

void ShareService::runDownload(std::shared_ptr<Download> d) {
    try {
        for (int round = 0; round < kDiscoveryRounds && !d->stop; ++round) {
            bool denied = false;
            auto offers = findSeeders(d, denied);
            if (d->stop) break;
            if (denied) {
                fail(d->root, kWrongKey, d.get());
                return finishWorker(d);
            }
            if (offers.empty()) continue;
            if (fetch(d, std::move(offers))) return finishWorker(d);
        }
        fail(d->root, kNoSeeders, d.get());
    } catch (const std::exception& e) {
        fail(d->root, e.what(), d.get());
    }
    finishWorker(d);
}

void ShareService::finishWorker(const std::shared_ptr<Download>& d) {
    // A download still listed ends by itself; one taken off the list is joined by whoever took it.
    std::lock_guard lock(_mutex);
    const auto it = _downloads.find(d->root);
    if (it == _downloads.end() || it->second != d) return;
    d->thread.detach();
    _downloads.erase(it);
    // A start that came while this worker was ending (an opened share asked for just after its
    // manifest arrived, a retry just after a failure) found it still listed and left the work to
    // it: that work begins now.
    const auto r = _records.find(d->root);
    if (r != _records.end() && r->second.wantDownload && r->second.status == "downloading" && !d->stop &&
        runningPeerNode())
        startWorker(d->root);
}

// Fetches the manifest and the missing chunks from the seeders offered; true when this
// download is over (done, failed or stopped), false to look for seeders again.
bool ShareService::fetch(std::shared_ptr<Download> d, std::vector<Offer> offers) {
    std::vector<ShareChannel> channels;
    for (const auto& offer : offers)
        for (const auto& address : offer.addresses) {
            if (d->stop) return true;
            if (auto c = ShareChannel::connect(address, offer.ticket, d->token, kConnectTimeoutMs)) {
                setSocketTimeouts(c->fd(), kStreamTimeoutMs);
                channels.push_back(std::move(*c));
                break;
            }
        }
    if (channels.empty()) return false;
    const auto rootHash = *hashFromHex(d->root);

    bool wantDownload = false;
    std::string folder;
    Bytes sealed;
    std::vector<bool> haveBefore;
    {
        std::lock_guard lock(_mutex);
        const auto it = _records.find(d->root);
        if (it == _records.end() || d->stop) return true;
        sealed = it->second.manifest;
        wantDownload = it->second.wantDownload;
        folder = it->second.destinationFolder;
        haveBefore = it->second.have;
    }
    if (sealed.empty()) {
        for (auto& c : channels) {
            if (!c.send(FrameType::getManifest, {})) continue;
            const auto frame = c.receive();
            if (frame && frame->type == FrameType::manifest && rootOf(frame->body) == rootHash) {
                sealed = frame->body;
                break;
            }
        }
        if (sealed.empty()) return false;
        const auto m = openManifest(d->key, sealed);
        if (!m) {
            fail(d->root, kWrongKey, d.get());
            return true;
        }
        wire::NetworkEventRef ready;
        {
            std::lock_guard lock(_mutex);
            const auto it = _records.find(d->root);
            if (it == _records.end() || d->stop) return true;
            auto& r = it->second;
            r.manifest = sealed;
            r.fileName = plainFileName(m->fileName);
            r.size = m->size;
            r.chunks = m->chunkCount();
            r.have.assign(r.chunks, false);
            haveBefore = r.have;
            wantDownload = r.wantDownload;
            save();
            ready = ev::shareManifestReady(d->root, r.fileName, r.size, r.chunks);
        }
        publishEvent(ready);
    }
    if (!wantDownload) {
        // Opened only: the download starts when asked, unless it was asked meanwhile.
        std::lock_guard lock(_mutex);
        const auto it = _records.find(d->root);
        if (it == _records.end() || !it->second.wantDownload) return true;
        wantDownload = true;
    }
    d->manifest = openManifest(d->key, sealed);
    if (!d->manifest) {
        fail(d->root, kWrongKey, d.get());
        return true;
    }
    const auto& manifest = *d->manifest;
    const auto count = manifest.chunkCount();

    createPrivateFolder(sharesDir());
    const auto part = partPath(d->root);
    d->partFd = ::open(part.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (d->partFd < 0) {
        fail(d->root, "cannot write the download: " + part.string(), d.get());
        return true;
    }
    struct CloseFd {
        int& fd;
        ~CloseFd() {
            if (fd >= 0) ::close(fd);
            fd = -1;
        }
    } closePart{d->partFd};

    // What the record says is here counts only once it checks against the tree again.
    d->have.assign(count, false);
    d->haveCount = 0;
    d->todo.clear();
    for (std::uint32_t i = 0; i < count; ++i) {
        bool ok = false;
        if (i < haveBefore.size() && haveBefore[i]) {
            if (const auto plain = readPlainChunk(d->partFd, manifest.size, i))
                ok = leafOf(encryptChunk(d->key, i, *plain)) == manifest.leaves[i];
        }
        if (ok) {
            d->have[i] = true;
            ++d->haveCount;
        } else {
            d->todo.push_back(i);
        }
    }
    d->windowStartMs = nowMs();
    publishEvent(ev::shareProgress(d->root, d->haveCount, count,
                                   std::uint8_t(std::min<std::size_t>(channels.size(), 255)), std::uint8_t(0),
                                   std::uint64_t(0)));

    const auto saveProgress = [this, d](bool force) {
        std::vector<bool> have;
        {
            std::lock_guard lock(d->mutex);
            const auto now = nowMs();
            if (!force && now - d->lastSaveMs < 500) return;
            d->lastSaveMs = now;
            have = d->have;
        }
        ::fdatasync(d->partFd);  // what the record says is verified is on disk first
        std::lock_guard lock(_mutex);
        const auto it = _records.find(d->root);
        if (it == _records.end()) return;
        it->second.have = std::move(have);
        save();
    };

    // One session per seeder: keeps requests in flight and takes the answers as they come.
    const auto session = [this, d, count, &manifest, &saveProgress](ShareChannel* c) {
        std::deque<std::uint32_t> inFlight;
        const auto giveBack = [&] {
            std::lock_guard lock(d->mutex);
            for (const auto i : inFlight)
                if (!d->have[i]) d->todo.push_front(i);
            inFlight.clear();
            d->changed.notify_all();
        };
        while (!d->stop) {
            while (inFlight.size() < kInFlight) {
                std::optional<std::uint32_t> next;
                {
                    std::lock_guard lock(d->mutex);
                    if (!d->todo.empty()) next = d->todo.front(), d->todo.pop_front();
                }
                if (!next) break;
                Bytes index(4);
                for (int b = 0; b < 4; ++b) index[b] = static_cast<std::uint8_t>(*next >> (8 * b));
                inFlight.push_back(*next);
                if (!c->send(FrameType::getChunk, index)) return giveBack();
            }
            if (inFlight.empty()) return;
            const auto frame = c->receive();
            if (!frame || frame->type != FrameType::chunk || frame->body.size() < 4) return giveBack();
            std::uint32_t index = 0;
            for (int b = 0; b < 4; ++b) index |= std::uint32_t(frame->body[b]) << (8 * b);
            if (index != inFlight.front() || index >= count) return giveBack();
            const std::span<const std::uint8_t> sealedChunk(frame->body.data() + 4, frame->body.size() - 4);
            // Each chunk is checked against the tree before anything is written.
            if (leafOf(sealedChunk) != manifest.leaves[index]) {
                logs::share.write("a seeder sent a chunk that does not match " + d->root + "; dropped it");
                return giveBack();
            }
            const auto plain = decryptChunk(d->key, index, sealedChunk);
            if (!plain || plain->size() != plainChunkSize(manifest.size, index) ||
                !writeAt(d->partFd, index, *plain)) {
                logs::share.write("chunk " + std::to_string(index) + " of " + d->root + " failed");
                return giveBack();
            }
            inFlight.pop_front();
            std::optional<wire::NetworkEventRef> progress;
            {
                std::lock_guard lock(d->mutex);
                if (!d->have[index]) d->have[index] = true, ++d->haveCount;
                const auto now = nowMs();
                d->bytesWindow += plain->size();
                if (now - d->windowStartMs >= 1000) {
                    d->rate = d->bytesWindow * 1000 / std::uint64_t(now - d->windowStartMs);
                    d->bytesWindow = 0;
                    d->windowStartMs = now;
                }
                if (now - d->lastProgressMs >= 100 || d->haveCount == count) {
                    d->lastProgressMs = now;
                    progress = ev::shareProgress(d->root, d->haveCount, count,
                                                 std::uint8_t(std::min<std::size_t>(d->sessions, 255)),
                                                 std::uint8_t(0), d->rate);
                }
                d->changed.notify_all();
            }
            if (progress) {
                saveProgress(false);
                publishEvent(*progress);
            }
            if (d->pauseMs > 0) {
                std::unique_lock lock(d->mutex);
                d->changed.wait_for(lock, std::chrono::milliseconds(d->pauseMs),
                                    [&] { return d->stop.load(); });
            }
        }
        giveBack();
    };

    std::vector<std::thread> threads;
    {
        std::lock_guard lock(d->mutex);
        d->sessions = channels.size();
        for (auto& c : channels) d->sessionFds.insert(c.fd());
    }
    for (auto& c : channels)
        threads.emplace_back([&, ch = &c] {
            session(ch);
            std::lock_guard lock(d->mutex);
            --d->sessions;
            d->changed.notify_all();
        });
    {
        std::unique_lock lock(d->mutex);
        d->changed.wait(lock, [&] { return d->stop || d->sessions == 0 || d->haveCount == count; });
        for (const int fd : d->sessionFds) ::shutdown(fd, SHUT_RDWR);
    }
    for (auto& t : threads) t.join();
    {
        std::lock_guard lock(d->mutex);
        d->sessionFds.clear();
    }
    saveProgress(true);
    if (d->stop) return true;
    if (d->haveCount < count) return false;
    complete(d);
    return true;
}

void ShareService::complete(const std::shared_ptr<Download>& d) {
    ::fsync(d->partFd);
    ShareRecord copy;
    {
        std::lock_guard lock(_mutex);
        const auto it = _records.find(d->root);
        if (it == _records.end()) return;
        copy = it->second;
    }
    const auto folder = copy.destinationFolder.empty()
                            ? CorePaths::instance().dataDir() / "downloads" / "shares" / d->root.substr(0, 16)
                            : fs::path(copy.destinationFolder);
    std::error_code ec;
    fs::create_directories(folder, ec);
    const auto target = uniqueTarget(folder, plainFileName(copy.fileName), d->root);
    fs::rename(partPath(d->root), target, ec);
    if (ec) {
        ec.clear();
        fs::copy_file(partPath(d->root), target, ec);
        if (ec) {
            fail(d->root, "cannot move the download to " + target.string(), d.get());
            return;
        }
        fs::remove(partPath(d->root), ec);
    }
    {
        std::lock_guard lock(_mutex);
        const auto it = _records.find(d->root);
        if (it == _records.end()) return;
        auto& r = it->second;
        r.status = "completed";
        r.seeding = true;
        r.diskPath = target.string();
        r.have.assign(r.chunks, true);
        r.error.clear();
        _opened[d->root] = *d->manifest;
        copy = r;
        save();
    }
    announce(copy, true);
    logs::share.write("downloaded " + d->root);
    publishEvent(ev::shareCompleted(d->root, target.string()));
    publishSeeding(d->root);
}

void ShareService::fail(const std::string& root, const std::string& error, const Download* by) {
    if (by && by->stop) return;  // stopped or replaced: the one that stopped it reports
    {
        std::lock_guard lock(_mutex);
        const auto it = _records.find(root);
        if (it == _records.end()) return;
        it->second.status = "failed";
        it->second.error = error;
        try {
            save();
        } catch (const std::exception& e) {
            logs::share.write(std::string("cannot save the share list: ") + e.what());
        }
    }
    logs::share.write("" + root + " failed: " + error);
    publishEvent(ev::shareFailed(root, error));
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

// --- serving ----------------------------------------------------------------------------------

std::vector<std::string> ShareService::ownAddresses() const {
    std::vector<std::string> out;
    const auto port = std::to_string(_listenPort);
    if (!_bindAddress.empty() && _bindAddress != "0.0.0.0") {
        out.push_back(_bindAddress + ":" + port);
        return out;
    }
    ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return {"127.0.0.1:" + port};
    for (auto* a = list; a && out.size() < kMaxAddresses; a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || !(a->ifa_flags & IFF_UP)) continue;
        char host[INET_ADDRSTRLEN] = {};
        inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in*>(a->ifa_addr)->sin_addr, host, sizeof host);
        out.push_back(std::string(host) + ":" + port);
    }
    freeifaddrs(list);
    return out;
}

void ShareService::openListener() {
    if (_listenFd >= 0) return;
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    const int one = 1;
    ::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = 0;
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (!_bindAddress.empty() && inet_pton(AF_INET, _bindAddress.c_str(), &address.sin_addr) != 1)
        address.sin_addr.s_addr = htonl(INADDR_ANY);
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        logs::share.write("cannot open the share stream listener");
        ::close(fd);
        return;
    }
    _listenFd = fd;
    _listenPort = ntohs(address.sin_port);
    _stopping = false;
    _acceptor = std::thread([this] { acceptLoop(); });
    logs::share.write("serving shares on port " + std::to_string(_listenPort));
}

void ShareService::closeListener() {
    if (_listenFd < 0) return;
    _stopping = true;
    ::shutdown(_listenFd, SHUT_RDWR);
    if (_acceptor.joinable()) _acceptor.join();
    ::close(_listenFd);
    _listenFd = -1;
    std::list<std::unique_ptr<Serving>> serving;
    {
        std::lock_guard lock(_mutex);
        for (auto& s : _serving)
            if (s->fd >= 0) ::shutdown(s->fd, SHUT_RDWR);
        serving = std::move(_serving);
        _serving.clear();
    }
    for (auto& s : serving)
        if (s->thread.joinable()) s->thread.join();
}

void ShareService::reapServing() {
    // under _mutex
    for (auto it = _serving.begin(); it != _serving.end();) {
        if ((*it)->done) {
            if ((*it)->thread.joinable()) (*it)->thread.join();
            it = _serving.erase(it);
        } else {
            ++it;
        }
    }
}

void ShareService::acceptLoop() {
    while (!_stopping) {
        pollfd p{_listenFd, POLLIN, 0};
        if (::poll(&p, 1, 500) <= 0) continue;
        const int fd = ::accept4(_listenFd, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0) continue;
        std::lock_guard lock(_mutex);
        reapServing();
        if (_stopping || _serving.size() >= kMaxServing) {
            ::close(fd);
            continue;
        }
        auto s = std::make_unique<Serving>();
        s->fd = fd;
        auto* raw = s.get();
        s->thread = std::thread([this, fd, raw] {
            serve(fd, raw);
            raw->done = true;
        });
        _serving.push_back(std::move(s));
    }
}

void ShareService::serve(int fd, Serving* self) {
    setSocketTimeouts(fd, kStreamTimeoutMs);
    std::string root;
    Key key{};
    auto channel = ShareChannel::accept(fd, [&](const Ticket& ticket) -> std::optional<Hash> {
        std::lock_guard lock(_mutex);
        const auto it = _tickets.find(ticket);
        if (it == _tickets.end() || it->second.expiresMs < nowMs()) return std::nullopt;
        root = it->second.root;
        _tickets.erase(it);  // one use
        const auto r = _records.find(root);
        if (r == _records.end() || r->second.status != "completed" || !r->second.seeding) return std::nullopt;
        key = r->second.key;
        return accessToken(key, *hashFromHex(root));
    });
    if (!channel) {
        {
            std::lock_guard lock(_mutex);
            self->fd = -1;
        }
        ::close(fd);
        return;
    }
    Bytes manifestSealed;
    Manifest manifest;
    std::string path;
    std::uint64_t size = 0;
    {
        std::lock_guard lock(_mutex);
        const auto r = _records.find(root);
        const auto m = _opened.find(root);
        if (r == _records.end() || m == _opened.end() || !r->second.diskPath) {
            self->fd = -1;
            return;
        }
        manifestSealed = r->second.manifest;
        manifest = m->second;
        path = *r->second.diskPath;
        size = r->second.size;
        ++_leechers[root];
    }
    publishSeeding(root);
    const int file = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::uint64_t sent = 0;
    const auto flush = [&] {
        std::lock_guard lock(_mutex);
        if (const auto r = _records.find(root); r != _records.end()) r->second.bytesUploaded += sent;
        sent = 0;
    };
    while (file >= 0 && !_stopping) {
        const auto frame = channel->receive();
        if (!frame) break;
        if (frame->type == FrameType::getManifest) {
            if (!channel->send(FrameType::manifest, manifestSealed)) break;
            continue;
        }
        if (frame->type != FrameType::getChunk || frame->body.size() != 4) break;
        std::uint32_t index = 0;
        for (int b = 0; b < 4; ++b) index |= std::uint32_t(frame->body[b]) << (8 * b);
        if (index >= manifest.chunkCount()) break;  // nothing outside the share is asked twice
        {
            std::lock_guard lock(_mutex);
            const auto r = _records.find(root);
            if (r == _records.end() || !r->second.seeding) break;
        }
        const auto plain = readPlainChunk(file, size, index);
        auto sealedChunk = plain ? encryptChunk(key, index, *plain) : Bytes{};
        // A file that changed on disk is not this share any more: stop offering it.
        if (!plain || leafOf(sealedChunk) != manifest.leaves[index]) {
            logs::share.write("the file of " + root + " changed on disk; seeding stops");
            {
                std::lock_guard lock(_mutex);
                if (const auto r = _records.find(root); r != _records.end()) r->second.seeding = false;
            }
            const std::string error = "the seeder no longer holds this share";
            channel->send(FrameType::error, Bytes(error.begin(), error.end()));
            break;
        }
        Bytes body(4);
        std::copy(frame->body.begin(), frame->body.end(), body.begin());
        body.insert(body.end(), sealedChunk.begin(), sealedChunk.end());
        if (!channel->send(FrameType::chunk, body)) break;
        sent += plain->size();
    }
    if (file >= 0) ::close(file);
    flush();
    {
        std::lock_guard lock(_mutex);
        if (auto it = _leechers.find(root); it != _leechers.end() && --it->second == 0) _leechers.erase(it);
        self->fd = -1;
    }
    publishSeeding(root);
}

}  // namespace tarvex::corelib::shares
