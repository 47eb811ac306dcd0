#pragma once
// The profile showcase's assets (artwork, covers, key art, logos, game details): every asset is
// kept in the ImageStore under the SHA-256 of its bytes, and each peer's published list of
// hashes in "media/showcase/<peer id>" of the data folder.
//
// The user's own list is replaced whenever the profile is saved with assets; friends get it as a
// "showcase.assets" payload (wire pair<List<Text> hashes, List<ShowcaseAsset> inline>). Assets
// that are not images travel inline while they fit; images are fetched from the sender by hash
// like any other stored image (asset_fetch.h), since they decode as images on arrival.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tarvex/wire/records.h"

namespace tarvex::corelib {

class ShowcaseAssets {
  public:
    static constexpr std::size_t kMaxAssets = 64;
    static constexpr std::size_t kMaxAssetBytes = 4 * 1024 * 1024;
    // The inline assets of one announcement, together; the rest is fetched by hash.
    static constexpr std::size_t kMaxInlineBytes = 24 * 1024;
    static constexpr const char* kPayloadKind = "showcase.assets";

    // Artwork the user picked, covers and key art are fitted within these squares.
    static constexpr std::uint32_t kArtworkSide = 1024;
    static constexpr std::uint32_t kCoverSide = 512;
    static constexpr std::uint32_t kKeyArtSide = 1280;

    // Checks every asset (its hash must be the SHA-256 of its bytes) before anything is kept;
    // throws CoreFailure and keeps the previous list when one fails.
    static void publish(const std::string& peerId, const std::vector<wire::ShowcaseAsset>& assets);
    // The assets of the peer's list that are held here, in the list's order.
    static std::vector<wire::ShowcaseAsset> held(const std::string& peerId);

    // The payload that tells friends of the peer's list.
    static std::vector<std::uint8_t> announcement(const std::string& peerId);
    // Takes a friend's announcement as that friend's list and keeps the inline assets whose bytes
    // match their hash. Returns the hashes still missing here. Throws CoreFailure when the body
    // is malformed; the previous list then stays.
    static std::vector<std::string> take(const std::string& fromPeer, const std::vector<std::uint8_t>& body);

    // A stored showcase image made from outside bytes.
    static wire::ShowcaseAsset storeImage(const std::vector<std::uint8_t>& file, std::uint32_t side);
};

// The outside game catalogue named by the setting "showcase_game_catalogue_url" (its answers are
// described in docs/core_catalogues.md). Both throw CoreFailure when no catalogue is named, it
// cannot be reached or it answers something else; details are absent for a game it does not know.
wire::List<wire::GameSearchResult> searchGameCatalogue(const std::string& query);
std::optional<wire::GameCardDetails> gameCatalogueDetails(std::int64_t gameId);

void registerShowcaseOperations(class Dispatcher& dispatcher);

}  // namespace tarvex::corelib
