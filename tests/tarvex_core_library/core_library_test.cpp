// Emotes, stickers and sticker packs through the real bridge and the real core library, each case
// in its own process with its own data folder.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstdlib>
#include <fstream>
#include <nlohmann/json.hpp>

#include "await_task.h"
#include "core_error_of.h"
#include "free_udp_port.h"
#include "bridge/api/crdt.h"
#include "bridge/api/emotes.h"
#include "bridge/api/identity.h"
#include "bridge/api/network.h"
#include "bridge/api/stickers.h"
#include "bridge/api/storage.h"
#include "bridge/core_bridge.h"
#include "bridge/core_errors.h"
#include "image_fixtures.h"
#include "media_library/image_store.h"

namespace tarvex {
namespace core_library_test {

using tarvex::testing::awaitTask;
using tarvex::testing::errorOf;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;
namespace fs = std::filesystem;

wire::Bytes bytesOf(const std::vector<std::uint8_t>& bytes) {
    return wire::Bytes(bytes);
}

// The stream closes on return, so the core can read the file straight away. It creates no folders:
// the one that is to hold the file must already exist.
void writeFile(const fs::path& file, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Runs the core through the CoreBridge singleton, with the data folder named in an environment
// variable. Both are process-wide, so two cases in one process would share state; the fixture
// itself holds nothing but the folder.
class CoreLibraryTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(_dir.isValid());
        // Must come before init(), which would otherwise open the core on another folder.
        setenv("TARVEX_DATA_DIR", _dir.path().toUtf8().constData(), 1);
        awaitTask(CoreBridge::instance().init());
    }

    fs::path dataDir() const { return _dir.path().toStdString(); }

    corelib::DecodedImage decodeStored(const std::string& hash) {
        const auto bytes = awaitTask(api::getEmoteBytes(hash));
        EXPECT_TRUE(bytes.has_value());
        // EXPECT_TRUE does not stop the test, so a missing picture hands the decoder an empty
        // vector instead of dereferencing an empty optional.
        return corelib::decodeImage(bytes ? bytes->items() : std::vector<std::uint8_t>{}, {});
    }

    // Different shades give pictures with different hashes, which the tests need to tell their
    // stickers apart.
    wire::ProcessedSticker sticker(std::uint8_t shade) {
        return awaitTask(api::processAndStoreSticker(bytesOf(corelib::testing::pngOf(40, 30, shade))));
    }

    QTemporaryDir _dir;
};

TEST_F(CoreLibraryTest, PersonalEmotesAreStoredScaledListedAndRemoved) {
    const auto still = awaitTask(api::processAndStoreEmote(bytesOf(corelib::testing::pngOf(300, 150))));
    EXPECT_TRUE(corelib::ImageStore::isContentHash(still.hash));
    EXPECT_FALSE(still.animated);
    const auto stored = decodeStored(still.hash);
    // 300 by 150 is scaled until the longer side is 128: 150 * 128 / 300 = 64.
    EXPECT_EQ(stored.width, 128u);
    EXPECT_EQ(stored.height, 64u);

    const auto moving = awaitTask(api::processAndStoreEmote(bytesOf(corelib::testing::gifOf(64, 64, 3))));
    EXPECT_TRUE(moving.animated);
    EXPECT_EQ(decodeStored(moving.hash).frames.size(), 3u);

    awaitTask(api::addPersonalEmote("wave", still.hash, false, "upload"));
    awaitTask(api::addPersonalEmote("dance_2", moving.hash, true, "ffz:1234"));
    // The list keeps the order of adding; sorted by name, dance_2 would come first.
    EXPECT_THAT(awaitTask(api::listPersonalEmotes()).items(),
                ElementsAre(wire::PersonalEmote{"wave", still.hash, false, "upload"},
                            wire::PersonalEmote{"dance_2", moving.hash, true, "ffz:1234"}));
    EXPECT_EQ(api::emoteToken("wave", still.hash), "[e:wave:" + still.hash + "]");

    // The name alone must be unique; another picture does not make it free.
    EXPECT_THAT(errorOf(api::addPersonalEmote("wave", moving.hash, true, "upload")), HasSubstr("already"));
    EXPECT_THAT(errorOf(api::addPersonalEmote("A", still.hash, false, "upload")), HasSubstr("2 to 24"));
    // Long enough at three characters, but a colon or a closing bracket in a name would break the
    // token [e:name:hash]; the same message covers length and characters.
    EXPECT_THAT(errorOf(api::addPersonalEmote("x:]", still.hash, false, "upload")), HasSubstr("2 to 24"));
    // Well formed as a hash but with nothing stored under it, so an emote cannot point at a
    // missing picture. Reading such a hash, below, gives no value and no error, while text that is
    // no hash is refused.
    EXPECT_THAT(errorOf(api::addPersonalEmote("other", std::string(64, 'a'), false, "upload")),
                HasSubstr("no stored image"));
    EXPECT_THAT(errorOf(api::getEmoteBytes("../../settings.db")), HasSubstr("not a content hash"));
    EXPECT_EQ(awaitTask(api::getEmoteBytes(std::string(64, 'b'))), std::nullopt);

    awaitTask(api::removePersonalEmote("wave"));
    EXPECT_THAT(errorOf(api::removePersonalEmote("wave")), HasSubstr("no emote named wave"));
    EXPECT_EQ(awaitTask(api::listPersonalEmotes()).items().size(), 1u);
}

TEST_F(CoreLibraryTest, StickersBelongToPacksOncePerPack) {
    const auto big = awaitTask(api::processAndStoreSticker(bytesOf(corelib::testing::gifOf(640, 400, 2))));
    EXPECT_TRUE(big.animated);
    EXPECT_EQ(big.width, 320u);
    EXPECT_EQ(big.height, 200u);

    awaitTask(api::addPersonalSticker("Cats", big.hash, "", true, 320u, 200u, "upload"));
    // An empty pack name is accepted here and counts as a pack of its own, so one picture may be
    // in both. Renaming a pack to an empty name is refused below.
    awaitTask(api::addPersonalSticker("", big.hash, "", true, 320u, 200u, "upload"));
    EXPECT_EQ(awaitTask(api::listPersonalStickers()).items().size(), 2u);

    EXPECT_THAT(
        errorOf(api::addPersonalSticker(std::string(33, 'p'), big.hash, "", true, 320u, 200u, "upload")),
        HasSubstr("longer than 32"));
    EXPECT_THAT(errorOf(api::renamePersonalStickerPack("Cats", "")), HasSubstr("must not be empty"));
    EXPECT_THAT(errorOf(api::renamePersonalStickerPack("Dogs", "Birds")), HasSubstr("no pack named Dogs"));
    awaitTask(api::renamePersonalStickerPack("Cats", "Kittens"));
    awaitTask(api::removePersonalSticker("", big.hash));
    // The second removal fails although the same picture is still in Kittens, because a sticker is
    // looked up by pack and hash together.
    EXPECT_THAT(errorOf(api::removePersonalSticker("", big.hash)), HasSubstr("not in the pack"));
    EXPECT_THAT(awaitTask(api::listPersonalStickers()).items(),
                ElementsAre(wire::PersonalSticker{"Kittens", big.hash, "", true, 320u, 200u, "upload"}));
    awaitTask(api::removePersonalStickerPack("Kittens"));
    EXPECT_THAT(awaitTask(api::listPersonalStickers()).items(), IsEmpty());

    const auto limits = api::stickerLimits().items();
    ASSERT_GE(limits.size(), 5u);
    EXPECT_EQ(limits[0], 50u);
    EXPECT_EQ(limits[4], 32u);
}

TEST_F(CoreLibraryTest, APackTravelsToAnotherDataFolderAndAgainAddsNothing) {
    // The identity has to exist before the export, since the preview below names its peer id in
    // the pack.
    const auto identity = awaitTask(api::loadOrCreateIdentity());
    const auto a = sticker(10), b = sticker(90);
    awaitTask(api::addPersonalSticker("Cats", a.hash, "hiss", false, a.width, a.height, "upload"));
    awaitTask(api::addPersonalSticker("Cats", b.hash, "purr", false, b.width, b.height, "klipy:77"));
    const fs::path file = dataDir() / "cats.tarvex-pack";
    const auto size = awaitTask(api::exportPersonalStickerPack("Cats", file.string()));
    EXPECT_EQ(size, fs::file_size(file));
    EXPECT_THAT(errorOf(api::exportPersonalStickerPack("Dogs", (dataDir() / "d").string())),
                HasSubstr("no pack"));

    EXPECT_EQ(awaitTask(api::previewStickerPack(file.string())),
              (wire::StickerPackPreview{"Cats", identity.peerId, true, 2u}));
    // The counts are added, already there and skipped. In the folder the pack came from, both
    // stickers are already there.
    EXPECT_EQ(awaitTask(api::importStickerPack(file.string(), "")),
              (wire::StickerPackImportResult{"Cats", 0u, 2u, 0u}));

    QTemporaryDir other;
    // The core now works in an empty folder, so the same file adds both stickers, with label,
    // source and order kept.
    awaitTask(api::setDataDir(other.path().toStdString()));
    EXPECT_EQ(awaitTask(api::importStickerPack(file.string(), "")),
              (wire::StickerPackImportResult{"Cats", 2u, 0u, 0u}));
    EXPECT_THAT(
        awaitTask(api::listPersonalStickers()).items(),
        ElementsAre(wire::PersonalSticker{"Cats", a.hash, "hiss", false, a.width, a.height, "upload"},
                    wire::PersonalSticker{"Cats", b.hash, "purr", false, b.width, b.height, "klipy:77"}));
    EXPECT_TRUE(awaitTask(api::getEmoteBytes(b.hash)).has_value());
}

// Writes a pack file from its parts, as a hostile sender could.
std::vector<std::uint8_t> packOf(const std::string& manifest, const std::vector<std::uint8_t>& images,
                                 std::optional<std::uint32_t> length = std::nullopt) {
    // A pack is an eight-byte mark, the manifest length in four bytes with the lowest first, the
    // manifest, and then the images back to back. For example 4000000000 is 0xee6b2800 and is
    // written as 00 28 6b ee.
    std::vector<std::uint8_t> out = {'T', 'V', 'X', 'P', 'A', 'C', 'K', 1};
    // A length passed in replaces the true one, so that a header can claim more than the file
    // holds.
    const std::uint32_t n = length.value_or(static_cast<std::uint32_t>(manifest.size()));
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(n >> (8 * i)));
    out.insert(out.end(), manifest.begin(), manifest.end());
    out.insert(out.end(), images.begin(), images.end());
    return out;
}

// size tells the importer how many bytes of the image area belong to this entry. hash and label
// are pasted in without JSON escaping, so they must hold no quotes or backslashes.
std::string entry(const std::string& hash, std::size_t size, const std::string& label = "") {
    return R"({"hash":")" + hash + R"(","label":")" + label +
           R"(","animated":false,"width":40,"height":30,"source":"upload","size":)" + std::to_string(size) +
           "}";
}

TEST_F(CoreLibraryTest, HostilePacksAreRefusedOrSkippedAndWriteNothingOutside) {
    const auto png = corelib::testing::pngOf(40, 30);
    const std::string hash = corelib::ImageStore::hashOf(png);
    const auto garbage = std::vector<std::uint8_t>(100, 0x42);
    std::string many = R"({"name":"x","stickers":[)";
    // One more than the 200 allowed. With a size of 0 for each entry the empty image area adds up,
    // which leaves the count as the rule that is broken.
    for (int i = 0; i < 201; ++i) many += (i ? "," : "") + entry(hash, 0);
    many += "]}";

    struct Case {
        const char* what;
        std::vector<std::uint8_t> file;
        std::string error;
    };
    // The fifth case declares five bytes more than the image area holds, and the sixth declares 2
    // to the power of 40 bytes, so a reader has to check a size before it reserves memory for it.
    const std::vector<Case> refused = {
        {"not a pack", garbage, "not a valid sticker pack"},
        {"cut inside the header", {'T', 'V', 'X'}, "not a valid sticker pack"},
        {"manifest longer than the file", packOf(R"({"name":"x","stickers":[]})", {}, 4000000000u),
         "not a valid sticker pack"},
        {"manifest not JSON", packOf("{nope", {}), "not a valid sticker pack"},
        {"sizes do not add up",
         packOf(R"({"name":"x","stickers":[)" + entry(hash, png.size() + 5) + "]}", png),
         "not a valid sticker pack"},
        {"size beyond the image limit",
         packOf(R"({"name":"x","stickers":[)" + entry(hash, 1ull << 40) + "]}", png),
         "not a valid sticker pack"},
        {"a field of the wrong type", packOf(R"({"name":"x","stickers":[{"hash":1,"size":0}]})", {}),
         "not a valid sticker pack"},
        {"too many stickers", packOf(many, {}), "at most 200"},
        {"name too long", packOf(R"({"name":")" + std::string(40, 'n') + R"(","stickers":[]})", {}),
         "longer than 32"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.what);
        const fs::path file = dataDir() / "hostile.tarvex-pack";
        writeFile(file, c.file);
        EXPECT_THAT(errorOf(api::importStickerPack(file.string(), "")), HasSubstr(c.error));
    }
    EXPECT_THAT(errorOf(api::importStickerPack((dataDir() / "missing").string(), "")),
                HasSubstr("does not exist"));

    // Entries that do not hold up are skipped one by one; the good one still arrives.
    const std::string manifest = R"({"name":"Mixed","stickers":[)" + entry("../../../escape", png.size()) +
                                 "," + entry(std::string(64, 'a'), png.size()) + "," +
                                 entry(corelib::ImageStore::hashOf(garbage), garbage.size()) + "," +
                                 entry(hash, png.size(), "ok") + "]}";
    // The importer finds an entry's bytes by adding up the sizes before it, so the rejected
    // entries need theirs too. The first has no valid hash, the second names a hash that its bytes
    // do not have, and the third has the right hash but is no picture.
    std::vector<std::uint8_t> images = png;
    images.insert(images.end(), png.begin(), png.end());
    images.insert(images.end(), garbage.begin(), garbage.end());
    images.insert(images.end(), png.begin(), png.end());
    const fs::path file = dataDir() / "mixed.tarvex-pack";
    writeFile(file, packOf(manifest, images));
    EXPECT_EQ(awaitTask(api::importStickerPack(file.string(), "")),
              (wire::StickerPackImportResult{"Mixed", 1u, 0u, 3u}));
    // Taken as a file name inside media/images, ../../../escape would climb to the parent of the
    // data folder.
    EXPECT_FALSE(fs::exists(dataDir().parent_path() / "escape"));
    // One file, so the skipped entries left nothing behind, not even the one whose hash was right.
    EXPECT_EQ(std::distance(fs::directory_iterator(dataDir() / "media" / "images"), fs::directory_iterator()),
              1);
    EXPECT_THAT(errorOf(api::importStickerPack(file.string(), "other")), HasSubstr("must be empty"));
}

// A pack of 200 stickers of 4,096 x 4,096 (3.4 G source pixels, 20 s of the core's CPU before, 2.8 s now):
// the pixels decoded over the whole pack are capped at 256 M, so 15 stickers are read and the
// other 185 are skipped and counted; a pack of small stickers is imported whole.
TEST_F(CoreLibraryTest, AHeavyPackIsDecodedWithinThePacksBudget) {
    // One picture is 4096 * 4096 = 16,777,216 pixels. Fifteen make 251,658,240; a sixteenth would
    // make 268,435,456 and pass the cap.
    const auto big = corelib::testing::pngOf(4096, 4096, 7);
    const std::string hash = corelib::ImageStore::hashOf(big);
    std::string manifest = R"({"name":"Heavy","stickers":[)";
    std::vector<std::uint8_t> images;
    for (int i = 0; i < 200; ++i) {
        manifest += (i ? "," : "") + entry(hash, big.size(), "s");
        images.insert(images.end(), big.begin(), big.end());
    }
    manifest += "]}";
    const fs::path heavy = dataDir() / "heavy.tarvex-pack";
    writeFile(heavy, packOf(manifest, images));
    const auto result = awaitTask(api::importStickerPack(heavy.string(), ""));
    // The same picture 200 times: stored once, 14 more times already there, 185 never decoded.
    EXPECT_EQ(result, (wire::StickerPackImportResult{"Heavy", 1u, 14u, 185u}));

    // 320 * 320 * 200 is 20,480,000 pixels. On top of the heavy pack that would pass the cap, so
    // the full import also shows that the count starts afresh for each pack.
    const auto small = corelib::testing::pngOf(320, 320, 9);
    std::string light = R"({"name":"Light","stickers":[)";
    std::vector<std::uint8_t> lightImages;
    for (int i = 0; i < 200; ++i) {
        light += (i ? "," : "") + entry(corelib::ImageStore::hashOf(small), small.size());
        lightImages.insert(lightImages.end(), small.begin(), small.end());
    }
    light += "]}";
    const fs::path file = dataDir() / "light.tarvex-pack";
    writeFile(file, packOf(light, lightImages));
    EXPECT_EQ(awaitTask(api::importStickerPack(file.string(), "")),
              (wire::StickerPackImportResult{"Light", 1u, 199u, 0u}));
}

TEST_F(CoreLibraryTest, CorruptImagesAnswerWithAClearError) {
    auto png = corelib::testing::pngOf(64, 64);
    auto gif = corelib::testing::gifOf(16, 16, 2);
    auto huge = png;  // the header claims 100000 x 100000 pixels, with a checksum that fits
    // A PNG header holds the width at bytes 16 to 19 and the height at 20 to 23, highest byte
    // first; 0x000186a0 is 100000.
    huge[16] = 0, huge[17] = 1, huge[18] = 0x86, huge[19] = 0xa0;
    huge[20] = 0, huge[21] = 1, huge[22] = 0x86, huge[23] = 0xa0;
    // The CRC-32 covers the chunk type and its 13 data bytes, 12 to 28, and is stored at 29 to 32
    // with the highest byte first. Without a matching value the file could be refused as damaged
    // before its size is looked at.
    std::uint32_t crc = 0xffffffffu;
    for (std::size_t i = 12; i < 29; ++i) {
        crc ^= huge[i];
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    crc = ~crc;
    for (int i = 0; i < 4; ++i) huge[29 + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
    auto wideGif = gif;  // a logical screen of 65535 x 65535
    // GIF stores the screen width and height as two bytes each from offset 6, so 0xff in all four
    // gives 65535 twice.
    wideGif[6] = wideGif[7] = wideGif[8] = wideGif[9] = 0xff;
    // A 4096 x 4096 canvas of 300 one-pixel frames: a few kilobytes that would each be composed
    // and scaled at the canvas's full size.
    std::vector<std::uint8_t> tinyFrames = {'G',  'I', 'F', '8', '9', 'a', 0x00, 0x10, 0x00, 0x10,
                                            0x80, 0,   0,   0,   0,   0,   0xff, 0xff, 0xff};
    // Each frame takes 15 bytes, so the file is 19 + 300 * 15 + 1 = 4520 bytes, yet composing it
    // would touch 300 * 16,777,216 pixels, about 5 billion. 4096 is within the side limit, so a
    // check of the side alone lets it through.
    for (int frame = 0; frame < 300; ++frame)
        tinyFrames.insert(tinyFrames.end(), {0x2c, 0, 0, 0, 0, 1, 0, 1, 0, 0, 2, 2, 0x44, 0x01, 0});
    tinyFrames.push_back(0x3b);
    auto truncated = [](std::vector<std::uint8_t> b, std::size_t keep) {
        b.resize(keep);
        return b;
    };
    // Both heads carry enough of a signature to pick the decoder and nothing to decode, so the
    // error must name the format.
    const std::vector<std::uint8_t> jpegHead = {0xff, 0xd8, 0xff, 0xe0, 0, 16, 'J', 'F', 'I', 'F', 0};
    const std::vector<std::uint8_t> webpHead = {'R', 'I', 'F', 'F', 40,  0,   0,  0,
                                                'W', 'E', 'B', 'P', 'V', 'P', '8'};
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::string error;
    };
    const std::vector<Case> cases = {
        {"empty", {}, "empty"},
        {"text", {'h', 'e', 'l', 'l', 'o'}, "not a PNG, JPEG, GIF or WebP"},
        {"truncated PNG", truncated(png, png.size() / 2), "PNG file is damaged"},
        {"oversized PNG", huge, "larger than 4096"},
        {"truncated GIF", truncated(gif, 30), "GIF file is damaged"},
        {"oversized GIF", wideGif, "larger than 4096"},
        {"a large canvas of tiny frames", tinyFrames, "too large to process"},
        {"truncated JPEG", jpegHead, "JPEG file is damaged"},
        {"broken WebP", webpHead, "WebP file is damaged"},
        {"too many bytes", std::vector<std::uint8_t>(11 * 1024 * 1024, 0x89), "larger than 10 MB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_THAT(errorOf(api::processAndStoreSticker(bytesOf(c.bytes))), HasSubstr(c.error));
        EXPECT_THAT(errorOf(api::processAndStoreEmote(bytesOf(c.bytes))), HasSubstr(c.error));
    }
    // The folder itself is missing, so a refused picture is turned away before the store creates
    // anything there.
    EXPECT_FALSE(fs::exists(dataDir() / "media" / "images"));
}

TEST_F(CoreLibraryTest, ServerSetsFollowTheServersMembership) {
    const auto s = sticker(50);
    // Reading the set of an unknown server is an error too, not an empty list.
    EXPECT_THAT(errorOf(api::getServerEmotes("srv")), HasSubstr("unknown server"));
    EXPECT_THAT(errorOf(api::addServerSticker("srv", s.hash, "", "", false, s.width, s.height)),
                HasSubstr("unknown server"));

    awaitTask(api::loadOrCreateIdentity());
    const std::string server = awaitTask(api::createServer("Home"));
    awaitTask(api::addServerSticker(server, s.hash, "", "", false, s.width, s.height));
    EXPECT_EQ(awaitTask(api::getServerStickers(server)).size(), 1u);
}

// Sets this installation kept for a server in its own library file, before the servers' logs
// carried them, move into the log at the next node start; a set of a server not in the log stays,
// keeps its image and survives later changes of the personal sets.
TEST_F(CoreLibraryTest, LocalServerSetsMoveIntoTheServersLogAtNodeStart) {
    awaitTask(api::loadOrCreateIdentity());
    awaitTask(api::openMessageStore());
    const std::string server = awaitTask(api::createServer("Home"));
    // Storing these pictures also makes sure that the media folder exists, without which
    // library.json could not be written below.
    const auto emote = awaitTask(api::processAndStoreEmote(bytesOf(corelib::testing::pngOf(64, 64, 7))));
    const auto kept = sticker(8);
    const auto s = sticker(9);
    const std::string unknown(64, 'a');
    // The file is written by hand in the shape that the core must still read. A brace list of
    // pairs that begin with text becomes an object, and other lists become arrays, which is why a
    // single sticker sits in an extra pair of braces.
    const nlohmann::json library = {{"emotes", nlohmann::json::array()},
                                    {"stickers", nlohmann::json::array()},
                                    {"servers",
                                     {{server,
                                       {{"emotes",
                                         {{{"name", "wave"}, {"hash", emote.hash}, {"animated", false}},
                                          {{"name", "Bad Name"}, {"hash", emote.hash}, {"animated", false}}}},
                                        {"stickers",
                                         {{{"hash", s.hash},
                                           {"name", "hi"},
                                           {"keywords", ""},
                                           {"animated", false},
                                           {"width", s.width},
                                           {"height", s.height}}}}}},
                                      {unknown,
                                       {{"stickers",
                                         {{{"hash", kept.hash},
                                           {"name", ""},
                                           {"keywords", ""},
                                           {"animated", false},
                                           {"width", kept.width},
                                           {"height", kept.height}}}}}}}}};
    const std::string text = library.dump();
    writeFile(dataDir() / "media" / "library.json", std::vector<std::uint8_t>(text.begin(), text.end()));
    // The sets not moved yet keep their images.
    awaitTask(api::clearUnreferencedAssetBlobs());
    EXPECT_TRUE(fs::exists(dataDir() / "media" / "images" / kept.hash));
    // Nothing has moved yet: the file alone does not make the emote part of the server's set.
    EXPECT_TRUE(awaitTask(api::getServerEmotes(server)).items().empty());

    // These settings must be saved before startNode. A free port, the loopback address, no
    // discovery and no bootstrap peers keep the node to itself.
    awaitTask(api::saveSetting("node_port", std::to_string(testing::freeUdpPort())));
    awaitTask(api::saveSetting("node_bind_address", "127.0.0.1"));
    awaitTask(api::saveSetting("node_lan_discovery", "false"));
    awaitTask(api::saveSetting("node_bootstrap", ""));
    awaitTask(api::startNode());
    // The emote the fold refuses (its name) is left out; the others are the server's now.
    EXPECT_EQ(awaitTask(api::getServerEmotes(server)).items(),
              (std::vector<wire::ServerEmote>{{"wave", emote.hash, false}}));
    const auto stickers = awaitTask(api::getServerStickers(server)).items();
    ASSERT_EQ(stickers.size(), 1u);
    EXPECT_EQ(stickers[0].hash, s.hash);
    EXPECT_EQ(stickers[0].name, "hi");

    // Only the set of the server the log does not hold is left in the file, through other changes.
    awaitTask(api::addPersonalEmote("mine", emote.hash, false, "upload"));
    const auto bytes = awaitTask(api::getEmoteBytes(kept.hash));
    EXPECT_TRUE(bytes.has_value());
    // Read straight from disk, because what counts is what the core wrote back after the personal
    // set changed.
    std::ifstream in(dataDir() / "media" / "library.json");
    const auto stored = nlohmann::json::parse(in);
    ASSERT_TRUE(stored.contains("servers"));
    EXPECT_FALSE(stored["servers"].contains(server));
    EXPECT_TRUE(stored["servers"].contains(unknown));
    // The node is stopped before the fixture removes the data folder it works in.
    awaitTask(api::stopNode());
}

TEST_F(CoreLibraryTest, ImagesOutsideEverySetAreCountedCappedAndCleared) {
    awaitTask(api::loadOrCreateIdentity());
    awaitTask(api::openMessageStore());
    const auto kept = awaitTask(api::processAndStoreEmote(bytesOf(corelib::testing::pngOf(64, 64, 1))));
    awaitTask(api::addPersonalEmote("kept", kept.hash, false, "upload"));
    const auto packed = sticker(2);
    awaitTask(api::addPersonalSticker("pack", packed.hash, "", false, packed.width, packed.height, "upload"));
    // Seen in a conversation only: a cache entry.
    const auto loose = sticker(3);
    const auto images = dataDir() / "media" / "images";
    // Asks the disk at the time of the call and throws for a missing file, so a size must be taken
    // before the step that frees it.
    const auto sizeOf = [&](const std::string& hash) { return fs::file_size(images / hash); };
    const auto all = sizeOf(kept.hash) + sizeOf(packed.hash) + sizeOf(loose.hash);

    EXPECT_EQ(awaitTask(api::getStorageBreakdown()).assetBytes, all);
    // A cap the sets alone exceed frees only what no set holds.
    const auto looseBytes = sizeOf(loose.hash);
    // The third number is the cap on these pictures, and the result is the number of bytes freed.
    // Even at 0, the pictures held by a set stay.
    EXPECT_EQ(awaitTask(api::enforceStorageCaps(5120u, 1024u, 0u, wire::List<std::string>{})), looseBytes);
    EXPECT_FALSE(fs::exists(images / loose.hash));
    EXPECT_TRUE(fs::exists(images / kept.hash));
    EXPECT_TRUE(fs::exists(images / packed.hash));

    // A generous cap keeps the cache; clearing empties it and leaves the sets.
    const auto again = sticker(4);
    EXPECT_EQ(awaitTask(api::enforceStorageCaps(5120u, 1024u, 512u, wire::List<std::string>{})), 0u);
    EXPECT_TRUE(fs::exists(images / again.hash));
    // Leaving the set does not delete the picture; it becomes an unused one, still on disk when
    // its size is read in the next step and freed by the clearing after that.
    awaitTask(api::removePersonalEmote("kept"));
    const auto unused = sizeOf(again.hash) + sizeOf(kept.hash);
    EXPECT_EQ(awaitTask(api::clearUnreferencedAssetBlobs()), unused);
    EXPECT_FALSE(fs::exists(images / kept.hash));
    EXPECT_TRUE(fs::exists(images / packed.hash));
    EXPECT_EQ(awaitTask(api::getStorageBreakdown()).assetBytes, sizeOf(packed.hash));
}

}  // namespace core_library_test
}  // namespace tarvex
