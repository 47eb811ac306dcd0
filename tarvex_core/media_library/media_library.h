#pragma once
// The user's personal emotes and sticker packs, kept in "media/library.json" of the data folder
// (rewritten whole and atomically on each change, under one lock); the images themselves are in
// the ImageStore. Servers' sets are part of each server's replicated state (servers/server_assets.h).

#include <cstdint>
#include <functional>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "tarvex/wire/records.h"

namespace tarvex::corelib {

struct MediaLimits {
    static constexpr std::uint32_t kServerStickers = 50;
    static constexpr std::uint32_t kPackStickers = 200;
    static constexpr std::uint32_t kStickerSide = 320;
    static constexpr std::uint32_t kEmoteSide = 128;
    static constexpr std::uint32_t kMaxImageKiB = 10 * 1024;
    // The longest sticker label or pack name, in characters.
    static constexpr std::uint32_t kLabelLength = 32;
    static constexpr std::size_t kSourceLength = 128;
};

struct StoredImage {
    std::string hash;
    bool animated = false;
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};

class MediaLibrary {
  public:
    // Decodes, scales to fit `side` and stores a picked image file.
    static StoredImage processAndStore(std::span<const std::uint8_t> file, std::uint32_t side);

    static std::vector<wire::PersonalEmote> personalEmotes();
    static void addPersonalEmote(const wire::PersonalEmote& emote);
    static void removePersonalEmote(const std::string& name);

    static std::vector<wire::PersonalSticker> personalStickers();
    static void addPersonalSticker(const wire::PersonalSticker& sticker);
    static void removePersonalSticker(const std::string& pack, const std::string& hash);
    static void renamePack(const std::string& oldName, const std::string& newName);
    static void removePack(const std::string& pack);
    // Adds what is not yet in the pack; the stickers must already be stored and checked. Returns
    // how many were added; the others were there already.
    static std::uint32_t addToPack(const std::string& pack,
                                   const std::vector<wire::PersonalSticker>& stickers);

    // Every image the personal sets name, and the local server sets not moved yet (the server
    // sets live in the servers' state).
    static std::set<std::string> hashesInUse();

    // Servers' emote and sticker sets this installation kept for itself before the servers' logs
    // carried them: `move` is given each server's set and answers true when the set is finished
    // with (moved, or no longer anyone's to move), which drops it from the file; a set it answers
    // false for, or that cannot be read, stays for a later run.
    using LocalServerSetMover =
        std::function<bool(const std::string& serverId, const std::vector<wire::ServerEmote>& emotes,
                           const std::vector<wire::ServerSticker>& stickers)>;
    static void moveLocalServerSets(const LocalServerSetMover& move);

    // Checks shared by the operations and the pack import; each throws CoreFailure.
    static void checkEmoteName(const std::string& name);
    static void checkLabel(const std::string& text, std::string_view what);
    static void checkStoredImage(const std::string& hash);
};

// Characters of a UTF-8 text (code points); a text that is not UTF-8 counts as too long.
std::size_t characterCount(std::string_view text);

}  // namespace tarvex::corelib
