/*
 * Keeps the user's own emotes and stickers in one JSON catalogue and turns picked files into
 * stored images. The catalogue holds only hashes and descriptions; the image bytes are in the
 * ImageStore, so an image is stored first and its entry added after. Each operation loads the
 * catalogue afresh under one lock, and changes write the whole of it back before the lock is
 * released. Server sets still held locally are carried along untouched until moveLocalServerSets
 * hands them over.
 */
#include "media_library/media_library.h"

#include <algorithm>
#include <map>
#include <mutex>

#include "archive/record_json.h"
#include "core_failure.h"
#include "core_paths.h"
#include "debug_log.h"
#include "identity/atomic_file.h"
#include "media_library/image_codec.h"
#include "media_library/image_store.h"

namespace tarvex::corelib {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr std::size_t kMaxCatalogueBytes = 32u * 1024 * 1024;

// The content of library.json for the length of one operation. No copy outlives the lock, so the
// file is the only lasting state.
struct Catalogue {
    std::vector<wire::PersonalEmote> emotes;
    std::vector<wire::PersonalSticker> stickers;
    // Servers' sets written by this installation before the servers' logs carried them, by
    // server id, as they were stored; they stay until they are moved into the log.
    json localServerSets = json::object();
};

// Held from load to save, so that two changes cannot start from the same content and the later one
// undo the earlier. It is not recursive: code run under it must not call back into a MediaLibrary
// method that takes it, or the thread blocks on itself.
std::mutex gLibraryMutex;

fs::path catalogueFile() {
    return CorePaths::instance().dataDir() / "media" / "library.json";
}

// A missing key means an empty list, so a catalogue without it still loads. The key is also put
// into the name handed to fromJson, for example "library.emotes".
template <typename T>
std::vector<T> listAt(const json& j, const char* key) {
    const auto it = j.find(key);
    if (it == j.end()) return {};
    return record_json::fromJson<wire::List<T>>(*it, std::string("library.") + key).items();
}

template <typename T>
json listJson(const std::vector<T>& items) {
    return record_json::toJson(wire::List<T>(items));
}

// No file gives an empty catalogue, as on first use. A file that does not parse throws instead:
// taken as empty, it would be overwritten by the next change and its entries lost.
Catalogue load() {
    const auto bytes = readSmallFile(catalogueFile(), kMaxCatalogueBytes);
    Catalogue c;
    if (!bytes) return c;
    // With exceptions switched off, bad JSON yields a discarded value, which is not an object and
    // so fails the next test.
    const json j = json::parse(bytes->begin(), bytes->end(), nullptr, false);
    if (!j.is_object()) throw CoreFailure("the emote and sticker library is damaged");
    c.emotes = listAt<wire::PersonalEmote>(j, "emotes");
    c.stickers = listAt<wire::PersonalSticker>(j, "stickers");
    if (const auto servers = j.find("servers"); servers != j.end() && servers->is_object())
        c.localServerSets = *servers;
    return c;
}

void save(const Catalogue& c) {
    json j = {{"emotes", listJson(c.emotes)}, {"stickers", listJson(c.stickers)}};
    // Left out when empty; load then falls back to the empty object.
    if (!c.localServerSets.empty()) j["servers"] = c.localServerSets;
    const std::string text = j.dump();
    std::error_code ec;
    fs::create_directories(catalogueFile().parent_path(), ec);
    if (ec) throw CoreFailure("cannot create the media folder: " + ec.message());
    writeFileAtomically(catalogueFile(),
                        std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

// Runs a change of the catalogue under the lock and saves it.
template <typename Change>
auto change(Change&& apply) {
    std::lock_guard lock(gLibraryMutex);
    Catalogue c = load();
    // When apply throws, save is not reached, so the file stays as it was even if c was already
    // partly changed. Changes can therefore check their rules midway and simply throw.
    if constexpr (std::is_void_v<decltype(apply(c))>) {
        apply(c);
        save(c);
    } else {
        auto result = apply(c);
        save(c);
        return result;
    }
}

template <typename Read>
auto read(Read&& reader) {
    std::lock_guard lock(gLibraryMutex);
    // The catalogue is a temporary that ends with this statement, so a reader has to return
    // copies, not references or pointers into it.
    return reader(load());
}

// Pack and hash together identify a sticker: the same image may be in several packs, but is added
// only once to each.
bool samePackMember(const wire::PersonalSticker& s, const std::string& pack, const std::string& hash) {
    return s.pack == pack && s.hash == hash;
}

bool hasPack(const Catalogue& c, const std::string& pack) {
    return std::any_of(c.stickers.begin(), c.stickers.end(), [&](const auto& s) { return s.pack == pack; });
}

void checkSize(std::uint32_t width, std::uint32_t height) {
    if (width == 0 || height == 0 || width > MediaLimits::kStickerSide || height > MediaLimits::kStickerSide)
        throw CoreFailure("a sticker's size must be between 1 and " +
                          std::to_string(MediaLimits::kStickerSide) + " pixels a side");
}

void checkSource(const std::string& source) {
    if (source.empty() || source.size() > MediaLimits::kSourceLength)
        throw CoreFailure("the source is not valid");
}

}  // namespace

// Counts UTF-8 code points by leaving out continuation bytes (10xxxxxx): "é" is C3 A9, where only
// C3 counts, giving 1.
std::size_t characterCount(std::string_view text) {
    return static_cast<std::size_t>(std::count_if(
        text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
}

// The allowed characters take one byte each, so the size in bytes is also the number of
// characters.
void MediaLibrary::checkEmoteName(const std::string& name) {
    const bool ok =
        name.size() >= 2 && name.size() <= 24 && std::all_of(name.begin(), name.end(), [](char c) {
            return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        });
    if (!ok) throw CoreFailure("an emote name has 2 to 24 characters: a-z, 0-9 and _");
}

// The limit is in characters, not bytes, so accented or non-Latin text gets the same length. Empty
// text passes.
void MediaLibrary::checkLabel(const std::string& text, std::string_view what) {
    if (characterCount(text) > MediaLimits::kLabelLength)
        throw CoreFailure(std::string(what) + " is longer than " + std::to_string(MediaLimits::kLabelLength) +
                          " characters");
}

void MediaLibrary::checkStoredImage(const std::string& hash) {
    if (!ImageStore::isContentHash(hash)) throw CoreFailure("not a content hash: " + hash.substr(0, 80));
    if (!ImageStore::has(hash)) throw CoreFailure("no stored image has the hash " + hash);
}

// The hash returned is that of the newly encoded image, not of the picked file, and the width and
// height are those after scaling. Limits not set here keep the ImageLimits defaults. If decoding
// throws, nothing has been stored.
StoredImage MediaLibrary::processAndStore(std::span<const std::uint8_t> file, std::uint32_t side) {
    ImageLimits limits;
    limits.maxInputBytes = std::size_t(MediaLimits::kMaxImageKiB) * 1024;
    limits.fitSide = side;
    const DecodedImage image = decodeImage(file, limits);
    const auto bytes = encodeImage(image);
    return {ImageStore::put(bytes), image.animated(), image.width, image.height};
}

std::vector<wire::PersonalEmote> MediaLibrary::personalEmotes() {
    return read([](const Catalogue& c) { return c.emotes; });
}

void MediaLibrary::addPersonalEmote(const wire::PersonalEmote& emote) {
    checkEmoteName(emote.name);
    checkStoredImage(emote.hash);
    checkSource(emote.source);
    // The name is looked up inside the change, under the same lock as the insertion, so two calls
    // at once cannot both add it. Names are unique, while one image may have several names.
    change([&](Catalogue& c) {
        if (std::any_of(c.emotes.begin(), c.emotes.end(),
                        [&](const auto& e) { return e.name == emote.name; }))
            throw CoreFailure("you already have an emote named " + emote.name);
        c.emotes.push_back(emote);
    });
}

void MediaLibrary::removePersonalEmote(const std::string& name) {
    change([&](Catalogue& c) {
        if (std::erase_if(c.emotes, [&](const auto& e) { return e.name == name; }) == 0)
            throw CoreFailure("you have no emote named " + name);
    });
}

std::vector<wire::PersonalSticker> MediaLibrary::personalStickers() {
    return read([](const Catalogue& c) { return c.stickers; });
}

void MediaLibrary::addPersonalSticker(const wire::PersonalSticker& sticker) {
    checkLabel(sticker.pack, "the pack name");
    checkLabel(sticker.label, "the label");
    checkStoredImage(sticker.hash);
    checkSize(sticker.width, sticker.height);
    checkSource(sticker.source);
    change([&](Catalogue& c) {
        const auto it = std::find_if(c.stickers.begin(), c.stickers.end(), [&](const auto& s) {
            return samePackMember(s, sticker.pack, sticker.hash);
        });
        // Adding a sticker the pack already holds replaces its entry in place, which updates the
        // label and keeps the order. This comes before the limit check, so it also works in a full
        // pack.
        if (it != c.stickers.end()) {
            *it = sticker;
            return;
        }
        const auto inPack = std::count_if(c.stickers.begin(), c.stickers.end(),
                                          [&](const auto& s) { return s.pack == sticker.pack; });
        if (inPack >= MediaLimits::kPackStickers)
            throw CoreFailure("a pack holds at most " + std::to_string(MediaLimits::kPackStickers) +
                              " stickers");
        c.stickers.push_back(sticker);
    });
}

void MediaLibrary::removePersonalSticker(const std::string& pack, const std::string& hash) {
    change([&](Catalogue& c) {
        if (std::erase_if(c.stickers, [&](const auto& s) { return samePackMember(s, pack, hash); }) == 0)
            throw CoreFailure("that sticker is not in the pack");
    });
}

// A name already in use is refused, because merging two packs could bring the same image in twice
// or exceed the pack limit. Stickers with an empty pack name cannot be renamed as a group.
void MediaLibrary::renamePack(const std::string& oldName, const std::string& newName) {
    if (newName.empty()) throw CoreFailure("a pack name must not be empty");
    checkLabel(newName, "the pack name");
    if (newName == oldName) throw CoreFailure("the pack already has that name");
    change([&](Catalogue& c) {
        if (oldName.empty() || !hasPack(c, oldName)) throw CoreFailure("you have no pack named " + oldName);
        if (hasPack(c, newName)) throw CoreFailure("you already have a pack named " + newName);
        for (auto& s : c.stickers)
            if (s.pack == oldName) s.pack = newName;
    });
}

// Only catalogue entries go; the image files stay in the store until unused images are cleared.
void MediaLibrary::removePack(const std::string& pack) {
    change([&](Catalogue& c) {
        if (std::erase_if(c.stickers, [&](const auto& s) { return s.pack == pack; }) == 0)
            throw CoreFailure("you have no pack named " + pack);
    });
}

std::uint32_t MediaLibrary::addToPack(const std::string& pack,
                                      const std::vector<wire::PersonalSticker>& stickers) {
    return change([&](Catalogue& c) {
        auto inPack = static_cast<std::uint32_t>(std::count_if(
            c.stickers.begin(), c.stickers.end(), [&](const auto& s) { return s.pack == pack; }));
        std::uint32_t added = 0;
        // Taken by copy, since the pack is overwritten with the target one.
        for (auto sticker : stickers) {
            sticker.pack = pack;
            // Stickers added earlier in this loop are seen too, so repeats within the list are
            // skipped as well. Skipping before the limit check lets a full pack accept a list it
            // already holds, with 0 added.
            if (std::any_of(c.stickers.begin(), c.stickers.end(),
                            [&](const auto& s) { return samePackMember(s, pack, sticker.hash); }))
                continue;
            // All or nothing: with one place left and two new stickers, the second throws and the
            // first is not saved either.
            if (inPack >= MediaLimits::kPackStickers)
                throw CoreFailure("a pack holds at most " + std::to_string(MediaLimits::kPackStickers) +
                                  " stickers");
            c.stickers.push_back(sticker);
            ++inPack;
            ++added;
        }
        return added;
    });
}

std::set<std::string> MediaLibrary::hashesInUse() {
    return read([](const Catalogue& c) {
        std::set<std::string> hashes;
        for (const auto& e : c.emotes) hashes.insert(e.hash);
        for (const auto& s : c.stickers) hashes.insert(s.hash);
        // Sets not moved yet keep their images.
        for (const auto& [serverId, set] : c.localServerSets.items()) {
            try {
                for (const auto& e : listAt<wire::ServerEmote>(set, "emotes")) hashes.insert(e.hash);
                for (const auto& s : listAt<wire::ServerSticker>(set, "stickers")) hashes.insert(s.hash);
            } catch (const std::exception&) {
            }
        }
        return hashes;
    });
}

// The mover runs with the library lock held, so it must not call MediaLibrary methods that take
// it. It returns true once it has taken a set over. As the catalogue is saved only after the loop,
// a failed save means the same sets are offered again next time.
void MediaLibrary::moveLocalServerSets(const LocalServerSetMover& move) {
    std::lock_guard lock(gLibraryMutex);
    Catalogue c = load();
    if (c.localServerSets.empty()) return;
    json kept = json::object();
    for (const auto& [serverId, set] : c.localServerSets.items()) {
        bool done = false;
        try {
            if (!set.is_object()) throw CoreFailure("not an object");
            done = move(serverId, listAt<wire::ServerEmote>(set, "emotes"),
                        listAt<wire::ServerSticker>(set, "stickers"));
        } catch (const std::exception& e) {
            // Kept as it is: nothing of it is lost, and the reason is in the log.
            logs::media.write("the local emote set of server " + serverId.substr(0, 80) +
                              " stays: " + e.what());
        }
        // A refused or failed set is carried over unchanged and does not stop the others: if A is
        // moved and B throws, only B remains.
        if (!done) kept[serverId] = set;
    }
    // Nothing was moved, so the file need not be written again.
    if (kept == c.localServerSets) return;
    c.localServerSets = std::move(kept);
    save(c);
}

}  // namespace tarvex::corelib
