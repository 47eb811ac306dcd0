/*
 * Runs both sides of an image exchange from one shared object: request records whom it asks and
 * sends the hashes, answer cuts stored images into chunks, and takeChunk joins the chunks, checks
 * the result and stores it. The maps and the server peer callback are shared under _mutex, which
 * is released before sending, reading the image store, decoding or publishing. A request must be
 * in _pending before it is sent, because takeChunk ignores a chunk that no pending entry accounts
 * for. Payloads reach the two handlers once attachToRouter has registered them.
 */
#include "media_library/asset_fetch.h"

#include <algorithm>

#include "core_failure.h"
#include "debug_log.h"
#include "dispatcher.h"
#include "events/event_hub.h"
#include "identity/identity_service.h"
#include "identity/peer_id.h"
#include "media_library/image_codec.h"
#include "media_library/image_store.h"
#include "node/node_config.h"
#include "tarvex/wire/wire_codec.h"
#include "transport/peer_transport.h"

namespace tarvex::corelib {

namespace ops = wire::ops;

namespace {

constexpr const char* kRequest = "asset.request";
constexpr const char* kChunk = "asset.chunk";

// The 1024 bytes are room for the hash, the three numbers and the encoding around the piece.
// Raising kChunkBytes past what a payload can hold fails the build here.
static_assert(AssetFetch::kChunkBytes + 1024 < node::kMaxPayloadBytes, "a chunk must fit one payload");

using ChunkBody = std::pair<std::string, std::pair<wire::List<std::uint32_t>, wire::Bytes>>;

// The size is checked before decoding starts. An oversized body and a malformed one both give
// nullopt, which the callers turn into a CoreFailure.
template <typename T>
std::optional<T> decoded(const PeerPayload& payload) {
    if (payload.body.size() > node::kMaxPayloadBytes) return std::nullopt;
    try {
        return wire::fromBytes<T>(payload.body);
    } catch (const wire::WireError&) {
        return std::nullopt;
    }
}

// Whether the bytes are an image this core would show: one it can decode within its limits.
bool decodes(const std::vector<std::uint8_t>& bytes) {
    ImageLimits limits;
    limits.maxInputBytes = AssetFetch::kMaxAssetBytes;
    limits.firstFrameOnly = true;  // whether it decodes at all: the rest is read when it is shown
    try {
        decodeImage(bytes, limits);
        return true;
    } catch (const CoreFailure&) {
        return false;
    }
}

}  // namespace

AssetFetch& AssetFetch::instance() {
    static AssetFetch fetch;
    return fetch;
}

// Until this is called the callback is empty, and request can ask the peer hint alone.
void AssetFetch::setServerPeers(ServerPeers peers) {
    std::lock_guard lock(_mutex);
    _serverPeers = std::move(peers);
}

// The order matters: an assembly lives as long as the request for its hash, so the second pass
// must see _pending already trimmed.
void AssetFetch::expire(Clock::time_point now) {
    std::erase_if(_pending, [&](const auto& kv) { return now - kv.second.since > kPendingFor; });
    std::erase_if(_assemblies, [&](const auto& kv) { return !_pending.contains(kv.first.first); });
}

void AssetFetch::request(const std::vector<std::string>& hashes, const std::optional<std::string>& serverId,
                         const std::optional<std::string>& peerHint) {
    if (hashes.size() > kMaxHashesPerCall)
        throw CoreFailure("too many images asked for at once (at most " + std::to_string(kMaxHashesPerCall) +
                          ")");
    // Every hash is checked before anything is published or sent, so one bad text refuses the
    // whole call. The message quotes at most 80 characters of it.
    for (const auto& hash : hashes)
        if (!ImageStore::isContentHash(hash)) throw CoreFailure("not a content hash: " + hash.substr(0, 80));

    // Repeated hashes are dropped here, so each is reported or asked for once. The linear searches
    // stay short because a call holds at most 64 hashes.
    std::vector<std::string> held, missing;
    for (const auto& hash : hashes) {
        if (std::find(held.begin(), held.end(), hash) != held.end() ||
            std::find(missing.begin(), missing.end(), hash) != missing.end())
            continue;
        (ImageStore::has(hash) ? held : missing).push_back(hash);
    }
    if (!held.empty()) publishEvent(wire::network_event::emoteAssetsReceived(wire::List<std::string>(held)));
    if (missing.empty()) return;

    const auto self = IdentityService::instance().unlockedPeerId();
    std::vector<std::string> peers;
    // The hint takes the first of the kAskedPerHash places. The user's own id, or a text that
    // yields no public key, is passed over without an error.
    if (peerHint && *peerHint != self && publicKeyFromPeerId(*peerHint)) peers.push_back(*peerHint);
    ServerPeers serverPeers;
    {
        // The callback is copied under the lock and called after it is released, so it may take
        // its time or call setServerPeers without blocking on _mutex.
        std::lock_guard lock(_mutex);
        serverPeers = _serverPeers;
    }
    if (serverId && !serverId->empty() && serverPeers) {
        for (auto& peer : serverPeers(*serverId)) {
            if (peers.size() >= kAskedPerHash) break;
            if (peer != self && std::find(peers.begin(), peers.end(), peer) == peers.end())
                peers.push_back(std::move(peer));
        }
    }
    if (peers.empty()) {
        logs::assets.write("nobody to ask for " + std::to_string(missing.size()) + " image(s)");
        return;
    }
    {
        std::lock_guard lock(_mutex);
        const auto now = Clock::now();
        expire(now);
        for (const auto& hash : missing) {
            // Asking again for a pending hash restarts its time and adds to the peers asked, so an
            // answer from one asked earlier is still accepted.
            auto& pending = _pending[hash];
            pending.since = now;
            pending.asked.insert(peers.begin(), peers.end());
        }
        // The oldest requests give way.
        while (_pending.size() > kMaxPending) {
            // The entries just added carry the newest time, and a call adds at most 64 of the 256
            // allowed, so older requests go first. Their assemblies are dropped at the next
            // expire.
            const auto oldest = std::min_element(
                _pending.begin(), _pending.end(),
                [](const auto& a, const auto& b) { return a.second.since < b.second.since; });
            _pending.erase(oldest);
        }
    }
    // Forty missing hashes go out as requests of 16, 16 and 8, and every chosen peer gets all
    // three.
    for (std::size_t at = 0; at < missing.size(); at += kMaxHashesPerRequest) {
        const auto end = std::min(missing.size(), at + kMaxHashesPerRequest);
        const auto body = wire::toBytes(
            wire::List<std::string>(std::vector<std::string>(missing.begin() + at, missing.begin() + end)));
        for (const auto& peer : peers) PeerRouter::instance().sendEphemeral(peer, kRequest, body);
    }
}

void AssetFetch::answer(const PeerPayload& p) {
    const auto hashes = decoded<wire::List<std::string>>(p);
    if (!hashes) throw CoreFailure("malformed asset request");
    // What this peer may still be sent in the current minute.
    std::size_t budget = 0;
    {
        std::lock_guard lock(_mutex);
        const auto now = Clock::now();
        // A window opens with a peer's first request and is removed once it is over 60 seconds
        // old; the next request then starts a new count from zero.
        std::erase_if(_answered, [&](const auto& kv) { return now - kv.second.since > kAnswerWindow; });
        auto& answered = _answered.try_emplace(p.peerId, Answered{now, 0}).first->second;
        // A peer already sent 6 MB in its window has 2 MB left. The inner min keeps the unsigned
        // subtraction from wrapping when the count has passed the maximum.
        budget = kMaxAnswerBytes - std::min(kMaxAnswerBytes, answered.bytes);
    }
    std::size_t sent = 0;
    std::set<std::string> seen;
    std::size_t looked = 0;
    for (const auto& hash : *hashes) {
        // Counts invalid and repeated entries too, so a long list costs at most 16 lookups in the
        // store.
        if (++looked > kMaxHashesPerRequest) break;
        if (!ImageStore::isContentHash(hash) || !seen.insert(hash).second) continue;
        const auto bytes = ImageStore::get(hash);
        // An image that would exceed the budget is skipped, not the rest of the list: a smaller
        // one after it may still fit. The asker is not told about either.
        if (!bytes || bytes->empty() || bytes->size() > kMaxAssetBytes || sent + bytes->size() > budget)
            continue;
        sent += bytes->size();
        // Rounds up: an image of 100000 bytes makes 3 chunks, of 40960, 40960 and 18080 bytes.
        const auto count = static_cast<std::uint32_t>((bytes->size() + kChunkBytes - 1) / kChunkBytes);
        const auto total = static_cast<std::uint32_t>(bytes->size());
        for (std::uint32_t i = 0; i < count; ++i) {
            const auto from = bytes->begin() + static_cast<std::ptrdiff_t>(i * kChunkBytes);
            const auto to =
                bytes->begin() + static_cast<std::ptrdiff_t>(std::min(bytes->size(), (i + 1) * kChunkBytes));
            const ChunkBody body{hash,
                                 {wire::List<std::uint32_t>(std::vector<std::uint32_t>{i, count, total}),
                                  wire::Bytes(std::vector<std::uint8_t>(from, to))}};
            PeerRouter::instance().sendEphemeral(p.peerId, kChunk, wire::toBytes(body));
        }
    }
    std::lock_guard lock(_mutex);
    // The lock was released while sending, so the entry is looked up again instead of keeping a
    // reference: another request may have expired it meanwhile.
    if (const auto it = _answered.find(p.peerId); it != _answered.end()) it->second.bytes += sent;
}

void AssetFetch::takeChunk(const PeerPayload& p) {
    const auto body = decoded<ChunkBody>(p);
    if (!body) throw CoreFailure("malformed asset chunk");
    const auto& hash = body->first;
    const auto& numbers = body->second.first;
    const auto& data = body->second.second;
    if (numbers.size() != 3) throw CoreFailure("malformed asset chunk");
    const auto index = numbers[0], count = numbers[1], total = numbers[2];
    // The three numbers must agree with each other and with the data. For a total of 100000, count
    // must be 3 and the chunk at index 2 must hold 18080 bytes. Testing index < count and the
    // count first keeps the last subtraction from going below zero.
    const bool wellFormed =
        count > 0 && index < count && total > 0 && total <= kMaxAssetBytes &&
        count == (total + kChunkBytes - 1) / kChunkBytes &&
        data.size() == (index + 1 < count ? kChunkBytes : total - std::size_t(index) * kChunkBytes);
    if (!wellFormed) throw CoreFailure("an asset chunk that does not add up");

    std::vector<std::uint8_t> whole;
    {
        std::lock_guard lock(_mutex);
        const auto now = Clock::now();
        expire(now);
        const auto pending = _pending.find(hash);
        if (pending == _pending.end() || !pending->second.asked.contains(p.peerId))
            return;  // nobody asked them
        // Pieces are kept apart by sender, so wrong data from one peer cannot spoil the copy
        // another is sending.
        const auto key = std::make_pair(hash, p.peerId);
        auto it = _assemblies.find(key);
        if (it == _assemblies.end()) {
            if (_assemblies.size() >= kMaxAssemblies) {
                // The one longest without a piece gives way once it has stalled; otherwise this
                // image waits until it is asked for again.
                const auto stalest = std::min_element(
                    _assemblies.begin(), _assemblies.end(),
                    [](const auto& a, const auto& b) { return a.second.lastPiece < b.second.lastPiece; });
                if (now - stalest->second.lastPiece < kStalledAfter) return;
                _assemblies.erase(stalest);
            }
            it = _assemblies.emplace(key, Assembly{count, total, {}, 0, now}).first;
        }
        auto& assembly = it->second;
        // A sender that changes its count or total loses its own assembly; the request stays
        // pending and other senders' assemblies are untouched.
        if (assembly.count != count || assembly.total != total) {
            _assemblies.erase(it);
            throw CoreFailure("asset chunks of one image that disagree");
        }
        // A repeated piece is ignored and does not renew lastPiece, so sending the same one over
        // and over does not keep a stalled assembly in place.
        if (!assembly.pieces.contains(index)) {
            assembly.received += data.size();
            assembly.pieces.emplace(index, data.items());
            assembly.lastPiece = now;
        }
        // Indexes are distinct and below count, so count pieces means none is missing. The map is
        // ordered by index, which makes the loop below join them in image order.
        if (assembly.pieces.size() < count) return;
        whole.reserve(total);
        for (auto& [i, piece] : assembly.pieces) whole.insert(whole.end(), piece.begin(), piece.end());
        _assemblies.erase(it);
    }
    // The hash is the image's name: bytes that are not the image asked for are not stored.
    if (ImageStore::hashOf(whole) != hash || !decodes(whole)) {
        logs::assets.write("dropped an image from " + p.peerId + " that is not " + hash);
        return;
    }
    ImageStore::put(whole);
    {
        std::lock_guard lock(_mutex);
        // Done after the image is stored. From here on, late chunks of this hash find no pending
        // request, and the partial copies from other peers free their places.
        _pending.erase(hash);
        std::erase_if(_assemblies, [&](const auto& kv) { return kv.first.first == hash; });
    }
    publishEvent(
        wire::network_event::emoteAssetsReceived(wire::List<std::string>(std::vector<std::string>{hash})));
}

void AssetFetch::attachToRouter() {
    auto& router = PeerRouter::instance();
    // The handlers keep a pointer to this object, which is a static that lives until the program
    // ends.
    router.onInbound(kRequest, [this](const PeerPayload& p) { answer(p); });
    router.onInbound(kChunk, [this](const PeerPayload& p) { takeChunk(p); });
}

void registerAssetFetchOperations(Dispatcher& dispatcher) {
    auto& fetch = AssetFetch::instance();
    fetch.attachToRouter();
    dispatcher.serve<ops::RequestAssets>([&fetch](const ops::RequestAssets::Args& a) {
        fetch.request({a.hashes.begin(), a.hashes.end()}, a.serverId, a.peerHint);
        return wire::Unit{};
    });
    dispatcher.serve<ops::RequestEmotes>([&fetch](const ops::RequestEmotes::Args& a) {
        fetch.request({a.hashes.begin(), a.hashes.end()}, a.serverId, a.peerHint);
        return wire::Unit{};
    });
}

}  // namespace tarvex::corelib
