#pragma once
// A server's emote and sticker sets as part of its replicated state. Only the images' content
// hashes travel in the log ("emoteAdd", "emoteRemove", "stickerAdd", "stickerRemove"); members
// fetch the images by hash from one another (media_library/asset_fetch.h), which checks that
// the bytes hash to the name and decode within the image limits before storing them.

#include <cstdint>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace tarvex::corelib {

struct ServerState;
struct ServerOp;

struct ServerEmoteEntry {
    std::string name;
    std::string hash;
    bool animated = false;
    bool operator==(const ServerEmoteEntry&) const = default;
};

struct ServerStickerEntry {
    std::string hash;
    std::string name;
    std::string keywords;
    bool animated = false;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    bool operator==(const ServerStickerEntry&) const = default;
};

namespace server_assets {

inline constexpr std::uint32_t kMaxEmotes = 50;
inline constexpr std::uint32_t kMaxStickers = 50;
inline constexpr std::uint32_t kMaxStickerSide = 320;
inline constexpr std::size_t kMaxLabelCharacters = 32;
inline constexpr std::size_t kMaxKeywordBytes = 512;

bool isAssetKind(const std::string& kind);
// Applies one of the four kinds when its author holds Manage Emotes at this point of the log
// and the body is well formed; throws CoreFailure with the reason otherwise.
void apply(ServerState& state, const ServerOp& op, const nlohmann::json& body);

// The operation bodies the user's own core writes.
std::string emoteAddBody(const ServerEmoteEntry& emote);
std::string emoteRemoveBody(const std::string& name);
std::string stickerAddBody(const ServerStickerEntry& sticker);
std::string stickerRemoveBody(const std::string& hash);

void writeJson(const ServerState& state, nlohmann::json& into);
// A state stored before the sets were replicated has neither key and reads as empty sets.
void readJson(const nlohmann::json& from, ServerState& state);

}  // namespace server_assets

}  // namespace tarvex::corelib
