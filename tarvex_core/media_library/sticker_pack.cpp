/*
 * Writes, previews and imports sticker pack files. Export gathers one pack's stickers and images
 * into a single buffer and writes it out; preview and import share openPack and readManifest,
 * which validate the header, manifest and sizes before any image is read. Import then walks the
 * images in manifest order, passes each through checkedSticker under a shared pixel budget and a
 * deadline, stores the good ones and adds them to the pack in one call. Structural errors throw,
 * while a single bad sticker is only skipped and counted.
 */
#include "media_library/sticker_pack.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <fstream>
#include <mutex>

#include "archive/record_json.h"
#include "core_failure.h"
#include "events/event_hub.h"
#include "identity/atomic_file.h"
#include "identity/identity_service.h"
#include "media_library/image_codec.h"
#include "media_library/image_store.h"
#include "media_library/media_library.h"

namespace tarvex::corelib {

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

constexpr char kMagic[8] = {'T', 'V', 'X', 'P', 'A', 'C', 'K', 1};
// The 8 bytes of kMagic and the 4 of the manifest length.
constexpr std::size_t kHeaderBytes = 12;
constexpr std::uint32_t kMaxManifestBytes = 1024 * 1024;
constexpr std::uint64_t kMaxPackBytes = 64ull * 1024 * 1024;
// Widened to 64 bits before the multiplication.
constexpr std::uint64_t kMaxStickerBytes = std::uint64_t(MediaLimits::kMaxImageKiB) * 1024;

const std::string kMalformed = "not a valid sticker pack file";

// What importing one pack may cost: the source pixels decoded over all its stickers (every frame
// counts; about three seconds of one core), each sticker at most a quarter of that, and a clock in
// case decoding runs slower than that. Stickers past either bound are skipped and counted.
constexpr std::uint64_t kMaxPackSourcePixels = 256'000'000;
constexpr std::uint64_t kMaxStickerSourcePixels = 64'000'000;
constexpr auto kMaxImportTime = std::chrono::seconds(10);

// Imports decode one at a time, so an import holds at most one of the core's request workers.
std::mutex gImporting;

// One manifest entry: the sticker's fields and how many image bytes belong to it. Entries carry no
// offset, so their order is what locates an image.
struct Entry {
    wire::PersonalSticker sticker;
    std::uint64_t size = 0;
};

// `imageBytes` is the sum of the entries' sizes, compared with what the file really has left.
struct Manifest {
    std::string name;
    std::optional<std::string> author;
    std::vector<Entry> entries;
    std::uint64_t imageBytes = 0;
};

// Reads and checks the header and manifest; leaves `in` at the first image.
Manifest readManifest(std::ifstream& in, const fs::path& file) {
    std::error_code ec;
    const auto fileSize = fs::file_size(file, ec);
    if (ec) throw CoreFailure("cannot read the sticker pack: " + ec.message());
    if (fileSize > kMaxPackBytes) throw CoreFailure("the sticker pack is larger than 64 MB");
    char header[kHeaderBytes];
    // The size test also protects the subtraction of kHeaderBytes below, which is unsigned and
    // would wrap for a shorter file.
    if (fileSize < kHeaderBytes || !in.read(header, kHeaderBytes) || std::memcmp(header, kMagic, 8) != 0)
        throw CoreFailure(kMalformed);
    std::uint32_t length = 0;
    // Least significant byte first, so the loop runs from the last byte down: 2C 01 00 00 gives 0,
    // 0, 1 and then 256 + 44 = 300.
    for (int i = 3; i >= 0; --i) length = (length << 8) | static_cast<unsigned char>(header[8 + i]);
    // Checked before the text buffer is allocated, so a false length cannot ask for more than 1
    // MiB or more than the file holds.
    if (length > kMaxManifestBytes || length > fileSize - kHeaderBytes) throw CoreFailure(kMalformed);
    std::string text(length, '\0');
    if (!in.read(text.data(), length)) throw CoreFailure(kMalformed);

    const json j = json::parse(text, nullptr, false);
    // Text that is not JSON parses to a discarded value, which is no object and fails here too.
    // Each contains comes before its lookup because looking up an absent key in a const object is
    // undefined.
    if (!j.is_object() || !j.contains("name") || !j["name"].is_string() || !j.contains("stickers") ||
        !j["stickers"].is_array())
        throw CoreFailure(kMalformed);
    Manifest m;
    m.name = j["name"].get<std::string>();
    if (const auto it = j.find("author"); it != j.end() && it->is_string()) m.author = it->get<std::string>();
    if (j["stickers"].size() > MediaLimits::kPackStickers)
        throw CoreFailure("a sticker pack holds at most " + std::to_string(MediaLimits::kPackStickers) +
                          " stickers");
    try {
        for (auto item : j["stickers"]) {
            // The pack a sticker joins is the importer's choice, not the file's.
            if (item.is_object()) item["pack"] = "";
            Entry e{record_json::fromJson<wire::PersonalSticker>(item, "sticker"),
                    record_json::fromJson<std::uint64_t>(item.value("size", json()), "sticker.size")};
            // Bounding each size before adding it, with the number of stickers already bounded,
            // keeps the sum from wrapping and limits the buffer the import allocates per image.
            if (e.size > kMaxStickerBytes) throw CoreFailure(kMalformed);
            m.imageBytes += e.size;
            m.entries.push_back(std::move(e));
        }
    } catch (const CoreFailure&) {
        throw CoreFailure(kMalformed);
    }
    // In a file of 1000 bytes with a manifest of 300, the sizes must add up to exactly 688.
    // Trailing bytes are refused as well as missing ones.
    if (m.imageBytes != fileSize - kHeaderBytes - length) throw CoreFailure(kMalformed);
    return m;
}

std::ifstream openPack(const fs::path& file) {
    std::error_code ec;
    if (!fs::is_regular_file(file, ec)) throw CoreFailure("the sticker pack file does not exist");
    std::ifstream in(file, std::ios::binary);
    if (!in) throw CoreFailure("cannot open the sticker pack file");
    return in;
}

// The stored form of one image of a pack, or absent when it must be skipped. The source pixels
// its decoding took come off `pixelsLeft`.
std::optional<wire::PersonalSticker> checkedSticker(const Entry& e, const std::vector<std::uint8_t>& bytes,
                                                    std::uint64_t& pixelsLeft) {
    // The cheap test comes first: bytes that do not match the listed hash are never decoded and
    // cost no pixels.
    if (ImageStore::hashOf(bytes) != e.sticker.hash) return std::nullopt;
    ImageLimits limits;
    limits.maxInputBytes = kMaxStickerBytes;
    limits.fitSide = MediaLimits::kStickerSide;
    // A sticker may use its own cap or what the pack has left, whichever is less: with 256 million
    // left the cap is 64 million, with 10 million left it is 10 million.
    limits.maxSourcePixels = std::min(kMaxStickerSourcePixels, pixelsLeft);
    DecodedImage image;
    std::uint64_t spent = 0;
    try {
        image = decodeImage(bytes, limits, spent);
        MediaLibrary::checkLabel(e.sticker.label, "the label");
    } catch (const CoreFailure&) {
        // A failed decode is charged as well, or a pack of broken images could use decoding time
        // without touching the budget. The min keeps the unsigned counter from wrapping below
        // zero.
        pixelsLeft -= std::min(spent, pixelsLeft);
        return std::nullopt;
    }
    pixelsLeft -= std::min(spent, pixelsLeft);
    wire::PersonalSticker s = e.sticker;
    // Animation and dimensions are taken from the decoded image, replacing whatever the manifest
    // claimed.
    s.animated = image.animated();
    s.width = image.width;
    s.height = image.height;
    // An unusable source does not cost the sticker its place; it gets the plain one instead.
    if (s.source.empty() || s.source.size() > MediaLimits::kSourceLength) s.source = "upload";
    return s;
}

}  // namespace

// An image missing from the store fails the whole export, so no pack is written with gaps. The
// output is touched only after the total size is checked.
std::uint64_t exportStickerPack(const std::string& pack, const fs::path& output) {
    std::vector<wire::PersonalSticker> members;
    for (auto& s : MediaLibrary::personalStickers())
        if (s.pack == pack) members.push_back(std::move(s));
    if (members.empty()) throw CoreFailure("you have no pack named " + pack);

    json stickers = json::array();
    std::vector<std::uint8_t> images;
    for (const auto& s : members) {
        const auto bytes = ImageStore::get(s.hash);
        if (!bytes) throw CoreFailure("the image of a sticker in the pack is missing: " + s.hash);
        json entry = record_json::toJson(s);
        // The pack name is given once at the top of the manifest, and import clears this field
        // anyway.
        entry.erase("pack");
        entry["size"] = bytes->size();
        stickers.push_back(std::move(entry));
        // Appended in the same loop as the entries, because the reader pairs images and entries by
        // order alone.
        images.insert(images.end(), bytes->begin(), bytes->end());
    }
    json manifest = {{"name", pack}, {"stickers", std::move(stickers)}};
    try {
        manifest["author"] = IdentityService::instance().unlockedPeerId();
    } catch (const CoreFailure&) {
        // Without an unlocked identity the pack simply has no author.
    }
    const std::string text = manifest.dump();
    std::vector<std::uint8_t> file(kMagic, kMagic + 8);
    // The length goes out lowest byte first, matching readManifest: 300 is written as 2C 01 00 00.
    for (int i = 0; i < 4; ++i) file.push_back(static_cast<std::uint8_t>(text.size() >> (8 * i)));
    file.insert(file.end(), text.begin(), text.end());
    file.insert(file.end(), images.begin(), images.end());
    if (file.size() > kMaxPackBytes) throw CoreFailure("the pack is larger than 64 MB");
    writeFileAtomically(output, file);
    return file.size();
}

// Reads no further than the manifest: images are neither hashed nor decoded, so import may accept
// fewer stickers than the count shown. The flag tells an absent author from an empty one.
wire::StickerPackPreview previewStickerPack(const fs::path& file) {
    auto in = openPack(file);
    const Manifest m = readManifest(in, file);
    return {m.name, m.author.value_or(""), m.author.has_value(),
            static_cast<std::uint32_t>(m.entries.size())};
}

wire::StickerPackImportResult importStickerPack(const fs::path& file) {
    // A second import fails at once instead of waiting, so it does not tie up another request
    // worker.
    std::unique_lock importing(gImporting, std::try_to_lock);
    if (!importing.owns_lock())
        throw CoreFailure("another sticker pack is being imported; try again when it is done");
    auto in = openPack(file);
    const Manifest m = readManifest(in, file);
    // The name is checked before any image is read or stored.
    const std::string packName = [&] {
        try {
            MediaLibrary::checkLabel(m.name, "the pack name");
        } catch (const CoreFailure&) {
            throw CoreFailure("the pack's name is longer than " + std::to_string(MediaLimits::kLabelLength) +
                              " characters");
        }
        return m.name;
    }();

    std::vector<wire::PersonalSticker> accepted;
    std::vector<std::string> arrived;
    std::uint32_t skipped = 0;
    std::uint64_t pixelsLeft = kMaxPackSourcePixels;
    // A steady clock, so a change of the system time neither ends nor prolongs the import.
    const auto deadline = std::chrono::steady_clock::now() + kMaxImportTime;
    for (const auto& e : m.entries) {
        std::vector<std::uint8_t> bytes(e.size);
        // The bytes are read even when the sticker is about to be skipped, which leaves the stream
        // at the start of the next image.
        if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(e.size)))
            throw CoreFailure(kMalformed);
        if (pixelsLeft == 0 || std::chrono::steady_clock::now() >= deadline) {
            ++skipped;
            continue;
        }
        const auto sticker = checkedSticker(e, bytes, pixelsLeft);
        if (!sticker) {
            ++skipped;
            continue;
        }
        // `arrived` holds only images that were not in the store before, since these are what the
        // event announces; a sticker whose image was already here is still accepted.
        if (!ImageStore::has(sticker->hash)) {
            ImageStore::put(bytes);
            arrived.push_back(sticker->hash);
        }
        accepted.push_back(*sticker);
    }
    const std::uint32_t added = MediaLibrary::addToPack(packName, accepted);
    if (!arrived.empty())
        publishEvent(wire::network_event::emoteAssetsReceived(wire::List<std::string>(arrived)));
    // The third value is the accepted stickers that addToPack did not add. With 10 entries, 2
    // skipped and 5 of the remaining 8 added, the counts are 5, 3 and 2.
    return {packName, added, static_cast<std::uint32_t>(accepted.size()) - added, skipped};
}

}  // namespace tarvex::corelib
