/*
 * Keeps each peer's showcase as a list of content hashes in a file of its own, while the bytes
 * live in the shared ImageStore. publish and take both check their input, store images and then
 * replace the list; held turns a list back into assets, and announcement packs those into the
 * payload that take reads at the other end. One mutex guards the list files, not the images. The
 * rest turns downloaded pictures into stored assets and queries the configured game catalogue over
 * HTTP, and registerShowcaseOperations binds all this to the dispatcher.
 */
#include "media_library/showcase_assets.h"

#include <algorithm>
#include <mutex>
#include <set>

#include <nlohmann/json.hpp>

#include "core_failure.h"
#include "core_paths.h"
#include "dispatcher.h"
#include "identity/atomic_file.h"
#include "identity/peer_id.h"
#include "media_library/image_codec.h"
#include "media_library/image_store.h"
#include "media_library/media_library.h"
#include "node/node_config.h"
#include "store/store_registry.h"
#include "tarvex/wire/wire_codec.h"
#include "web/http_fetch.h"

namespace tarvex::corelib {

namespace fs = std::filesystem;
namespace ops = wire::ops;

namespace {

using Announcement = std::pair<wire::List<std::string>, wire::List<wire::ShowcaseAsset>>;

// Every hash listed twice (in the list and with an inline asset), each with its length fields.
static_assert(ShowcaseAssets::kMaxInlineBytes + ShowcaseAssets::kMaxAssets * 2 * 80 < node::kMaxPayloadBytes,
              "an announcement must fit one payload");

// Guards the list files only. It is taken just around reading or writing a list, so hashing,
// decoding and image storage run without it.
std::mutex gShowcaseMutex;

// Throws for anything that is not a peer id, so readList and writeList check the id simply by
// asking for the path. The message quotes at most 80 characters of the bad text.
fs::path listPath(const std::string& peerId) {
    // A peer id is base58 text, so it names a file in the folder and nothing else.
    if (!publicKeyFromPeerId(peerId)) throw CoreFailure("not a peer id: " + peerId.substr(0, 80));
    return CorePaths::instance().dataDir() / "media" / "showcase" / peerId;
}

// An absent file and one that does not parse both read as an empty list, so a damaged list never
// stops held or announcement. The 64 KiB cap is ample: 64 hashes at the 80 bytes each that the
// assertion above allows come to 5120. The caller holds gShowcaseMutex.
std::vector<std::string> readList(const std::string& peerId) {
    const auto bytes = readSmallFile(listPath(peerId), 64 * 1024);
    if (!bytes) return {};
    try {
        const auto list = wire::fromBytes<wire::List<std::string>>(*bytes);
        return {list.begin(), list.end()};
    } catch (const wire::WireError&) {
        return {};
    }
}

// Replaces the peer's whole list; nothing is merged with the old one. The caller holds
// gShowcaseMutex.
void writeList(const std::string& peerId, const std::vector<std::string>& hashes) {
    const auto path = listPath(peerId);
    createPrivateFolder(path.parent_path());
    writeFileAtomically(path, wire::toBytes(wire::List<std::string>(hashes)));
}

// Whether the bytes are a picture this core reads; such assets are fetched by hash.
bool isImage(const wire::Bytes& bytes) {
    // Decoding is the test itself, and one frame is enough to answer it, so a long animation is
    // not decoded in full.
    try {
        ImageLimits limits;
        limits.firstFrameOnly = true;
        (void)decodeImage(bytes.items(), limits);
        return true;
    } catch (const CoreFailure&) {
        return false;
    }
}

// The count comes first and each size before its hash, so an oversized asset is refused without
// being hashed. Repeated hashes pass here; publish lists them once.
void checkAssets(const std::vector<wire::ShowcaseAsset>& assets) {
    if (assets.size() > ShowcaseAssets::kMaxAssets)
        throw CoreFailure("too many showcase assets (at most " + std::to_string(ShowcaseAssets::kMaxAssets) +
                          ")");
    for (const auto& asset : assets) {
        if (!ImageStore::isContentHash(asset.hash))
            throw CoreFailure("not a showcase asset hash: " + asset.hash.substr(0, 80));
        if (asset.bytes.size() > ShowcaseAssets::kMaxAssetBytes)
            throw CoreFailure("the showcase asset " + asset.hash + " is too large");
        if (ImageStore::hashOf(asset.bytes.items()) != asset.hash)
            throw CoreFailure("the showcase asset " + asset.hash + " does not match its bytes");
    }
}

}  // namespace

// The check covers the whole set before the first put, so one bad asset leaves both the store and
// the list untouched. The list is written last, when the images it names have been handed to the
// store.
void ShowcaseAssets::publish(const std::string& peerId, const std::vector<wire::ShowcaseAsset>& assets) {
    checkAssets(assets);
    std::vector<std::string> hashes;
    for (const auto& asset : assets) {
        ImageStore::put(asset.bytes.items());
        // A repeated hash keeps its first place: a, b, a is listed as a, b.
        if (std::find(hashes.begin(), hashes.end(), asset.hash) == hashes.end()) hashes.push_back(asset.hash);
    }
    std::lock_guard lock(gShowcaseMutex);
    writeList(peerId, hashes);
}

std::vector<wire::ShowcaseAsset> ShowcaseAssets::held(const std::string& peerId) {
    std::vector<std::string> hashes;
    {
        // Only the list is read under the lock. The images are looked up by content hash
        // afterwards, so a list replaced meanwhile does not mix with this one.
        std::lock_guard lock(gShowcaseMutex);
        hashes = readList(peerId);
    }
    std::vector<wire::ShowcaseAsset> out;
    for (const auto& hash : hashes) {
        // The list came from a file, so each entry is checked again before it is used as a key
        // into the store. An image not held here is left out without an error.
        if (!ImageStore::isContentHash(hash)) continue;
        if (auto bytes = ImageStore::get(hash)) out.push_back({hash, wire::Bytes(std::move(*bytes))});
    }
    return out;
}

// Built from held, so it names only the assets whose bytes are here and not the peer's full list.
std::vector<std::uint8_t> ShowcaseAssets::announcement(const std::string& peerId) {
    std::vector<std::string> hashes;
    std::vector<wire::ShowcaseAsset> inlined;
    std::size_t inlineBytes = 0;
    for (auto& asset : held(peerId)) {
        // The hash is listed before the inline decision, so an asset that does not travel inline
        // is still named and can be fetched. It must also be copied before the asset is moved
        // below.
        hashes.push_back(asset.hash);
        // An asset that does not fit is passed over, and later smaller ones may still go in. With
        // 20000 bytes inlined, one of 5000 would make 25000, over the limit of 24576, but a
        // following one of 4000 makes 24000 and is taken.
        if (isImage(asset.bytes) || inlineBytes + asset.bytes.size() > kMaxInlineBytes) continue;
        inlineBytes += asset.bytes.size();
        inlined.push_back(std::move(asset));
    }
    return wire::toBytes(Announcement{wire::List<std::string>(std::move(hashes)),
                                      wire::List<wire::ShowcaseAsset>(std::move(inlined))});
}

// Everything that can refuse the announcement runs before the list is written, so a refused one
// leaves the friend's earlier list in place. Inline assets are judged one by one and never refuse
// the whole.
std::vector<std::string> ShowcaseAssets::take(const std::string& fromPeer,
                                              const std::vector<std::uint8_t>& body) {
    Announcement announced;
    try {
        announced = wire::fromBytes<Announcement>(body);
    } catch (const wire::WireError&) {
        throw CoreFailure("malformed showcase announcement");
    }
    const auto& [hashList, inlined] = announced;
    // Counts are checked on the raw lists, before repeats are dropped, which also bounds the
    // linear search for repeats below.
    if (hashList.size() > kMaxAssets || inlined.size() > kMaxAssets)
        throw CoreFailure("too many showcase assets");
    std::vector<std::string> hashes;
    for (const auto& hash : hashList) {
        if (!ImageStore::isContentHash(hash)) throw CoreFailure("not a showcase asset hash");
        if (std::find(hashes.begin(), hashes.end(), hash) == hashes.end()) hashes.push_back(hash);
    }
    const std::set<std::string> listed(hashes.begin(), hashes.end());
    // An inline asset that is passed over is no error: its hash stays in the list, and unless the
    // store already has it, it is returned as missing.
    for (const auto& asset : inlined) {
        // Only what the list names, and only bytes that are what their hash says.
        if (!listed.contains(asset.hash) || asset.bytes.size() > kMaxInlineBytes) continue;
        if (ImageStore::hashOf(asset.bytes.items()) == asset.hash) ImageStore::put(asset.bytes.items());
    }
    {
        std::lock_guard lock(gShowcaseMutex);
        writeList(fromPeer, hashes);
    }
    // Asked after the inline assets were stored, so what came with the announcement is not
    // reported for fetching again.
    std::vector<std::string> missing;
    for (const auto& hash : hashes)
        if (!ImageStore::has(hash)) missing.push_back(hash);
    return missing;
}

// The hash is that of the processed image, not of the file passed in, and the bytes are read back
// from the store so that the two belong together. No peer's list changes here; the asset joins a
// showcase through publish.
wire::ShowcaseAsset ShowcaseAssets::storeImage(const std::vector<std::uint8_t>& file, std::uint32_t side) {
    const auto image = MediaLibrary::processAndStore(file, side);
    auto bytes = ImageStore::get(image.hash);
    if (!bytes) throw CoreFailure("the image was not kept");
    return {image.hash, wire::Bytes(std::move(*bytes))};
}

namespace {

wire::ShowcaseAsset fetchImage(const std::string& url, std::uint32_t side) {
    HttpLimits limits;
    // The download is capped at the decoder's default input size.
    limits.maxBytes = ImageLimits{}.maxInputBytes;
    limits.accept = "image/png,image/jpeg,image/webp,image/gif,image/*;q=0.8";
    const auto response = httpGet(url, limits, buildAddressPolicy(), "image");
    return ShowcaseAssets::storeImage(response.body, side);
}

// The game catalogue is an outside service this core has no address of its own for: the user
// names one in the setting below. What it answers is described in docs/core_catalogues.md.
constexpr const char* kGameCatalogueSetting = "showcase_game_catalogue_url";
constexpr std::size_t kMaxGameHits = 50;
constexpr std::size_t kMaxGameAnswerBytes = 512 * 1024;

// Loads the setting on each call and returns an address ending in a slash, or throws. Surrounding
// blanks are trimmed: for a space, "abc" and a newline, the first kept position is 1 and the last
// 3, so 3 characters remain.
std::string gameCatalogueBase() {
    auto value = StoreRegistry::instance().settings()->load(kGameCatalogueSetting).value_or("");
    const auto first = value.find_first_not_of(" \t\r\n");
    if (first == std::string::npos)
        value.clear();
    else
        value = value.substr(first, value.find_last_not_of(" \t\r\n") - first + 1);
    if (value.empty())
        throw CoreFailure(
            "no game catalogue is configured: game search and details need the setting "
            "\"showcase_game_catalogue_url\"");
    // A query or fragment is refused because callers append a path to this address, and text after
    // a "?" or "#" would no longer be part of the path.
    const auto resolved = resolveWebAddress({}, value);
    if (!resolved || !secureServiceAddress(*resolved) || resolved->find_first_of("?#") != std::string::npos)
        throw CoreFailure("the game catalogue address must be an https address without a query: " +
                          value.substr(0, 200));
    return resolved->back() == '/' ? *resolved : *resolved + "/";
}

// The pointer is also a switch. When given, error statuses are asked for as responses, so a 404
// sets the flag and returns JSON null, and any other status from 400 up throws. When null, a 404
// has no special meaning.
nlohmann::ordered_json catalogueAnswer(const std::string& url, bool* missing) {
    HttpLimits limits;
    limits.maxBytes = kMaxGameAnswerBytes;
    limits.accept = "application/json";
    limits.returnErrorStatus = missing != nullptr;
    const auto response = httpGet(url, limits, buildAddressPolicy(), "game catalogue answer");
    if (missing && response.status == 404) {
        *missing = true;
        return nullptr;
    }
    if (response.status >= 400)
        throw CoreFailure("the game catalogue answered with HTTP status " + std::to_string(response.status));
    // The last argument turns parse exceptions off, so bad JSON comes back as a discarded value
    // and is reported as a CoreFailure.
    auto parsed = nlohmann::ordered_json::parse(response.body.begin(), response.body.end(), nullptr, false);
    if (parsed.is_discarded()) throw CoreFailure("the game catalogue's answer is not JSON");
    return parsed;
}

// Text that is empty or longer than `max` bytes counts as absent; it is not cut, since a shortened
// address would point elsewhere.
std::optional<std::string> shortText(const nlohmann::ordered_json& object, const char* key, std::size_t max) {
    const auto found = object.find(key);
    if (found == object.end() || !found->is_string()) return std::nullopt;
    auto value = found->get<std::string>();
    if (value.empty() || value.size() > max) return std::nullopt;
    return value;
}

// One hit of a search answer; none for an entry without a whole-number id and a name.
std::optional<wire::GameSearchResult> gameHit(const nlohmann::ordered_json& entry) {
    if (!entry.is_object()) return std::nullopt;
    const auto id = entry.find("id");
    const auto name = shortText(entry, "name", 300);
    if (id == entry.end() || !id->is_number_integer() || !name) return std::nullopt;
    wire::GameSearchResult hit;
    hit.id = id->get<std::int64_t>();
    hit.name = *name;
    // The year is optional: -5, 1998.5, "1998" in quotes and 10000 all leave it unset, and the hit
    // is kept without it. The JSON library types a parsed whole number as unsigned only when it
    // has no minus sign.
    if (const auto year = entry.find("year");
        year != entry.end() && year->is_number_unsigned() && year->get<std::uint64_t>() <= 9999)
        hit.year = static_cast<std::uint32_t>(year->get<std::uint64_t>());
    hit.badge = shortText(entry, "tag", 40);
    if (auto cover = shortText(entry, "cover", 2048); cover && resolveWebAddress({}, *cover))
        hit.coverUrl = *resolveWebAddress({}, *cover);
    return hit;
}

}  // namespace

wire::List<wire::GameSearchResult> searchGameCatalogue(const std::string& query) {
    // The query is percent-encoded so that a space, "&" or "#" typed by the user stays inside the
    // q parameter.
    const auto answer = catalogueAnswer(gameCatalogueBase() + "search?q=" + percentEncoded(query), nullptr);
    if (!answer.is_array()) throw CoreFailure("the game catalogue's answer is not a list of games");
    std::vector<wire::GameSearchResult> hits;
    for (const auto& entry : answer) {
        // The limit counts accepted hits, so malformed entries do not use up places.
        if (hits.size() == kMaxGameHits) break;
        if (auto hit = gameHit(entry)) hits.push_back(std::move(*hit));
    }
    return wire::List<wire::GameSearchResult>(std::move(hits));
}

std::optional<wire::GameCardDetails> gameCatalogueDetails(std::int64_t gameId) {
    bool missing = false;
    const auto answer = catalogueAnswer(gameCatalogueBase() + "games/" + std::to_string(gameId), &missing);
    // Must come before the object check: a missing game's answer is JSON null, which would
    // otherwise be reported as a wrong answer.
    if (missing) return std::nullopt;
    if (!answer.is_object()) throw CoreFailure("the game catalogue's details are not an object");
    wire::GameCardDetails details;
    // The whole answer is passed on as text, unknown fields included; ordered_json keeps the keys
    // in the catalogue's order.
    details.detailsJson = answer.dump();
    if (auto art = shortText(answer, "artwork", 2048); art && resolveWebAddress({}, *art))
        details.keyArt = *resolveWebAddress({}, *art);
    return details;
}

void registerShowcaseOperations(Dispatcher& dispatcher) {
    dispatcher.serve<ops::GetShowcaseAssets>([](const ops::GetShowcaseAssets::Args& a) {
        // An empty id gives an empty list here, since listPath is only for real peer ids and
        // throws for others.
        if (a.peerId.empty()) return wire::List<wire::ShowcaseAsset>{};
        return wire::List<wire::ShowcaseAsset>(ShowcaseAssets::held(a.peerId));
    });
    dispatcher.serve<ops::ProcessShowcaseArtwork>([](const ops::ProcessShowcaseArtwork::Args& a) {
        return ShowcaseAssets::storeImage(a.image.items(), ShowcaseAssets::kArtworkSide);
    });
    dispatcher.serve<ops::ShowcaseFetchCover>([](const ops::ShowcaseFetchCover::Args& a) {
        return fetchImage(a.imageUrl, ShowcaseAssets::kCoverSide);
    });
    dispatcher.serve<ops::ShowcaseFetchKeyArt>([](const ops::ShowcaseFetchKeyArt::Args& a) {
        return fetchImage(a.imageReference, ShowcaseAssets::kKeyArtSide);
    });
    dispatcher.serve<ops::ShowcaseGameSearch>(
        [](const ops::ShowcaseGameSearch::Args& a) { return searchGameCatalogue(a.query); });
    dispatcher.serve<ops::ShowcaseGameDetails>(
        [](const ops::ShowcaseGameDetails::Args& a) { return gameCatalogueDetails(a.gameId); });
}

}  // namespace tarvex::corelib
