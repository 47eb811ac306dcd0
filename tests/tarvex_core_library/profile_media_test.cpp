// Profile pictures, their animated forms and frames, the one-time move of inline animations into
// the image store and the conversion of stored images, through the real bridge and the real core
// library, each case in its own process with its own data folder.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "await_task.h"
#include "bridge/api/emotes.h"
#include "bridge/api/identity.h"
#include "bridge/api/network.h"
#include "bridge/api/storage.h"
#include "bridge/core_bridge.h"
#include "core_error_of.h"
#include "image_fixtures.h"
#include "media_library/image_store.h"
#include "store/message_store.h"

namespace tarvex {
namespace profile_media_test {

using tarvex::testing::awaitTask;
using tarvex::testing::errorOf;
using ::testing::HasSubstr;
namespace fs = std::filesystem;
namespace fixtures = corelib::testing;

using Bytes = std::vector<std::uint8_t>;

wire::Bytes wireBytes(const Bytes& bytes) {
    return wire::Bytes(bytes);
}

// Decodes an answer so that its real size and frames can be checked. The fit limit is set far
// above the sizes expected here, so that the decoder does not shrink the picture and hide a wrong
// size.
corelib::DecodedImage decoded(const wire::Bytes& bytes) {
    corelib::ImageLimits limits;
    limits.fitSide = 10000;
    return corelib::decodeImage(bytes.items(), limits);
}

// The length is compared first, so an empty or short answer gives false and `memcmp` does not read
// past its end.
bool startsWith(const wire::Bytes& bytes, std::string_view magic) {
    return bytes.size() >= magic.size() && std::memcmp(bytes.data(), magic.data(), magic.size()) == 0;
}

// A picture whose left half is see-through.
Bytes halfTransparentPng(std::uint32_t width, std::uint32_t height) {
    // Only the alpha byte, the fourth of each pixel, is cleared; the colours beneath stay. At 600
    // x 400 that is columns 0 to 299; an odd width rounds the see-through half down.
    auto image = fixtures::solidImage(width, height);
    auto& rgba = image.frames[0].rgba;
    for (std::uint32_t y = 0; y < height; ++y)
        for (std::uint32_t x = 0; x < width / 2; ++x) rgba[(std::size_t(y) * width + x) * 4 + 3] = 0;
    return corelib::encodeImage(image);
}

// Creates the missing parent folders, which `ofstream` would not do. The stream closes on return,
// so the bytes are written out before the caller goes on.
void writeFile(const fs::path& file, const Bytes& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// `SetUp` only names the data folder; each test calls `init()` itself, and `openStore()` after it
// where it needs the message store. Keeping the steps apart lets a test put a database in place
// before the core starts, or call the core while the store is still closed.
class ProfileMediaTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ASSERT_TRUE(_dir.isValid());
        // Has to be set before `init()`, so that the core works in this test's own folder.
        setenv("TARVEX_DATA_DIR", _dir.path().toUtf8().constData(), 1);
    }

    void init() { awaitTask(CoreBridge::instance().init()); }
    void openStore() {
        awaitTask(api::loadOrCreateIdentity());
        awaitTask(api::openMessageStore());
    }
    fs::path dataDir() const { return _dir.path().toStdString(); }
    // Where stored images land. Starting the core does not create this folder, so its absence at
    // the end of a test proves that nothing was stored.
    fs::path images() const { return dataDir() / "media" / "images"; }

    QTemporaryDir _dir;
};

// Avatars are cut to a centred square and fitted into 256, banners to 3:1 and fitted into 960 x
// 320; nothing is enlarged. So 600 x 300 is cut to 300 x 300 and shrunk to 256 x 256, while 90 x
// 120 stops at 90 x 90. A 3000 x 600 banner is cut to 1800 x 600 and then shrunk to 960 x 320,
// while 300 x 300 becomes 300 x 100.
TEST_F(ProfileMediaTest, StillPicturesAreCutAroundTheCentreAndFittedWithoutBeingStored) {
    init();
    struct Case {
        const char* what;
        bool banner;
        Bytes file;
        std::uint32_t width, height;
    };
    const Case cases[] = {
        {"wide avatar", false, fixtures::pngOf(600, 300), 256, 256},
        {"small avatar", false, fixtures::pngOf(90, 120), 90, 90},
        {"wide banner", true, fixtures::pngOf(3000, 600), 960, 320},
        {"square banner", true, fixtures::pngOf(300, 300), 300, 100},
        {"animated avatar gives its first frame", false, fixtures::gifOf(64, 64, 3), 64, 64},
        {"a WebP banner", true, fixtures::webpOf(1200, 400), 960, 320},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto out = awaitTask(c.banner ? api::processBanner(wireBytes(c.file))
                                            : api::processAvatar(wireBytes(c.file)));
        const auto image = decoded(out);
        EXPECT_EQ(image.width, c.width);
        EXPECT_EQ(image.height, c.height);
        EXPECT_FALSE(image.animated());
    }
    // The centre is kept: a picture dark on the left and right edges and light in the middle.
    auto striped = fixtures::solidImage(300, 100, 1, 0);
    // Red is 250 in columns 100 to 199 and 0 elsewhere. A centred 100 x 100 square starts at (300
    // - 100) / 2 = 100, exactly on the light stripe, whereas a cut from the left edge would start
    // on 0.
    for (std::uint32_t y = 0; y < 100; ++y)
        for (std::uint32_t x = 100; x < 200; ++x)
            striped.frames[0].rgba[(std::size_t(y) * 300 + x) * 4] = 250;
    const auto middle = decoded(awaitTask(api::processAvatar(wireBytes(corelib::encodeImage(striped)))));
    // The bound is 240 and not 250 because the answer may be a JPEG, which does not keep values
    // exactly.
    EXPECT_GT(middle.frames[0].rgba[0], 240);

    // Transparency survives; an opaque photo may become JPEG, which decodes the same way.
    EXPECT_TRUE(startsWith(awaitTask(api::processAvatar(wireBytes(halfTransparentPng(80, 80)))), "\x89PNG"));
    // Covers every call above: the plain still operations only return bytes.
    EXPECT_FALSE(fs::exists(images()));
}

TEST_F(ProfileMediaTest, AnimatedMediaIsStoredUnderItsHashWithAStillOfItsFirstFrame) {
    init();
    const auto avatar = awaitTask(api::processAndStoreAvatarAnim(wireBytes(fixtures::gifOf(400, 200, 3))));
    EXPECT_TRUE(corelib::ImageStore::isContentHash(avatar.mediaId));
    // The id is the hash of the processed animation that is returned, not of the file that was
    // passed in.
    EXPECT_EQ(avatar.mediaId, corelib::ImageStore::hashOf(avatar.animationBytes.items()));
    // Profile animations are read back by their id through the same call as emotes.
    const auto stored = awaitTask(api::getEmoteBytes(avatar.mediaId));
    ASSERT_TRUE(stored.has_value());
    EXPECT_TRUE(stored->sameItems(avatar.animationBytes));
    const auto animation = decoded(avatar.animationBytes);
    EXPECT_EQ(animation.frames.size(), 3u);
    // 400 x 200 is cut to its middle 200 x 200, already small enough to need no scaling, and all
    // three frames survive.
    EXPECT_EQ(animation.width, 200u);
    EXPECT_EQ(animation.height, 200u);
    const auto still = decoded(avatar.stillBytes);
    EXPECT_FALSE(still.animated());
    EXPECT_EQ(still.width, 200u);

    const auto banner = awaitTask(api::processAndStoreBannerAnim(wireBytes(fixtures::gifOf(1500, 500, 2))));
    const auto bannerAnimation = decoded(banner.animationBytes);
    EXPECT_EQ(bannerAnimation.frames.size(), 2u);
    // 1500 x 500 is already 3:1, so it is only scaled. Animated banners are fitted into 720 x 240,
    // less than the 960 x 320 of still ones.
    EXPECT_EQ(bannerAnimation.width, 720u);
    EXPECT_EQ(bannerAnimation.height, 240u);
    EXPECT_TRUE(awaitTask(api::getEmoteBytes(banner.mediaId)).has_value());

    // A single-frame file (every GIF counts as animated to the caller) is stored as a still.
    const auto single = awaitTask(api::processAndStoreAvatarAnim(wireBytes(fixtures::gifOf(50, 50, 1))));
    EXPECT_FALSE(decoded(single.animationBytes).animated());
    EXPECT_TRUE(awaitTask(api::getEmoteBytes(single.mediaId)).has_value());
}

TEST_F(ProfileMediaTest, FramesAreSquareKeepTheirTransparencyAndAreStored) {
    init();
    // The middle square of 600 x 400 is columns 100 to 499. Columns 100 to 299 of it are
    // see-through, so after scaling to 256 the left half still is, and the alpha of the very first
    // pixel must be 0.
    const auto still = awaitTask(api::processAndStoreAvatarFrame(wireBytes(halfTransparentPng(600, 400))));
    EXPECT_FALSE(still.animated);
    EXPECT_TRUE(startsWith(still.imageBytes, "\x89PNG"));
    const auto image = decoded(still.imageBytes);
    EXPECT_EQ(image.width, 256u);
    EXPECT_EQ(image.height, 256u);
    EXPECT_EQ(image.frames[0].rgba[3], 0);  // the see-through left edge
    const auto stored = awaitTask(api::getEmoteBytes(still.frameId));
    ASSERT_TRUE(stored.has_value());
    EXPECT_TRUE(stored->sameItems(still.imageBytes));

    const auto moving = awaitTask(api::processAndStoreAvatarFrame(wireBytes(fixtures::gifOf(80, 80, 2))));
    EXPECT_TRUE(moving.animated);
    EXPECT_EQ(decoded(moving.imageBytes).frames.size(), 2u);
}

// All five operations must refuse each file for the same reason, including the three that would
// otherwise store their result.
TEST_F(ProfileMediaTest, FilesThatAreNoUsableImageAreRefusedAndNothingIsStored) {
    init();
    auto huge = fixtures::gifOf(16, 16, 2);  // a logical screen of 65535 x 65535
    // Bytes 6 to 9 follow the six-byte signature and hold the screen's width and height, two bytes
    // each. The frames remain 16 x 16, so the refusal has to come from the declared size alone.
    huge[6] = huge[7] = huge[8] = huge[9] = 0xff;
    auto truncated = fixtures::pngOf(64, 64);
    // Half the file still begins with the PNG signature, so it is recognised as PNG and fails as
    // damaged, not as an unknown format.
    truncated.resize(truncated.size() / 2);
    struct Case {
        const char* what;
        Bytes file;
        std::string error;
    };
    // The 11 MB entry is one repeated byte and no image at all; that it is refused for its size
    // shows that the size is checked before the format.
    const Case cases[] = {
        {"empty", {}, "empty"},
        {"text", {'h', 'e', 'l', 'l', 'o'}, "not a PNG, JPEG, GIF or WebP"},
        {"truncated", truncated, "PNG file is damaged"},
        {"oversized", huge, "larger than 4096"},
        {"too many bytes", Bytes(11 * 1024 * 1024, 0x47), "larger than 10 MB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto file = wireBytes(c.file);
        EXPECT_THAT(errorOf(api::processAvatar(file)), HasSubstr(c.error));
        EXPECT_THAT(errorOf(api::processBanner(file)), HasSubstr(c.error));
        EXPECT_THAT(errorOf(api::processAndStoreAvatarAnim(file)), HasSubstr(c.error));
        EXPECT_THAT(errorOf(api::processAndStoreBannerAnim(file)), HasSubstr(c.error));
        EXPECT_THAT(errorOf(api::processAndStoreAvatarFrame(file)), HasSubstr(c.error));
    }
    EXPECT_FALSE(fs::exists(images()));
}

TEST_F(ProfileMediaTest, StoredImagesConvertToPngAndJpeg) {
    init();
    const fs::path still = dataDir() / "downloads" / "peer" / "photo.webp";
    // Files in a subfolder of the downloads count as stored, as do those directly inside it. The
    // conversions up to `openStore()` run without an open message store.
    writeFile(still, fixtures::webpOf(500, 300));
    const fs::path moving = dataDir() / "downloads" / "moving.webp";
    writeFile(moving, corelib::encodeImage(fixtures::solidImage(40, 30, 3)));

    const auto png = awaitTask(api::convertImageFormat(still.string(), "png"));
    EXPECT_TRUE(startsWith(png, "\x89PNG"));
    const auto image = decoded(png);
    EXPECT_EQ(image.width, 500u);  // saved at its own size
    EXPECT_EQ(image.height, 300u);
    // Whole pixels can be compared because every one is opaque; lossless WebP by default may
    // change the colour beneath fully transparent pixels.
    EXPECT_EQ(image.frames[0].rgba, fixtures::solidImage(500, 300).frames[0].rgba);  // lossless both ways
    for (const char* jpeg : {"jpg", "jpeg"}) {
        const auto out = awaitTask(api::convertImageFormat(still.string(), jpeg));
        // JPEG is lossy, so only the signature and the width are compared, not the pixels.
        EXPECT_TRUE(startsWith(out, "\xff\xd8\xff"));
        EXPECT_EQ(decoded(out).width, 500u);
    }
    // An animation converts to a still picture of the same size.
    const auto first = decoded(awaitTask(api::convertImageFormat(moving.string(), "png")));
    EXPECT_FALSE(first.animated());
    EXPECT_EQ(first.width, 40u);
    // A picture the user sent from their own disk keeps its own path, which the store records;
    // its neighbour, never sent, stays refused.
    QTemporaryDir own;
    // This folder lies outside the data folder, so the path alone does not make the file
    // convertible; the sent message does. The neighbour has the same folder and the same content,
    // which shows that the permission covers one file and not its folder.
    const fs::path sent = fs::path(own.path().toStdString()) / "sent.webp";
    const fs::path neighbour = fs::path(own.path().toStdString()) / "neighbour.webp";
    writeFile(sent, fixtures::webpOf(30, 20));
    writeFile(neighbour, fixtures::webpOf(30, 20));
    openStore();
    awaitTask(api::sendFile({.peerId = std::string("12D3KooWpeer"),
                             .filePath = sent.string(),
                             .messageId = "own-photo",
                             .caption = ""}));
    EXPECT_EQ(decoded(awaitTask(api::convertImageFormat(sent.string(), "png"))).width, 30u);
    EXPECT_THAT(errorOf(api::convertImageFormat(neighbour.string(), "png")),
                HasSubstr("not one that was stored here"));
}

TEST_F(ProfileMediaTest, ConversionRefusesPathsOutsideTheStoredFilesAndUnknownFormats) {
    init();
    const fs::path downloads = dataDir() / "downloads";
    const fs::path good = downloads / "photo.webp";
    writeFile(good, fixtures::webpOf(20, 20));
    // A valid picture, so that a refusal can only be due to where it lies.
    const fs::path outside = dataDir() / "secret.webp";
    writeFile(outside, fixtures::webpOf(20, 20));
    // The link itself sits inside the downloads, so the check has to follow it to its target
    // before comparing folders.
    fs::create_symlink(outside, downloads / "link.webp");
    writeFile(downloads / "notes.webp", {'n', 'o', 't', 'e', 's'});
    // 65 MB of zeros is over the 64 MB limit and no image either; the expected error shows that
    // the size is checked first.
    writeFile(downloads / "big.webp", Bytes(65 * 1024 * 1024, 0));

    struct Case {
        const char* what;
        std::string path;
        std::string format;
        std::string error;
    };
    // The path with ".." begins with the downloads folder as text, so comparing prefixes without
    // resolving it would let it through. A missing file inside the downloads gets its own error,
    // unlike a path outside them. The last three cases use a good file, so that only the format
    // can be at fault.
    const Case cases[] = {
        {"a file of the data folder", (dataDir() / "secret.webp").string(), "png",
         "not one that was stored here"},
        {"a system file", "/etc/passwd", "png", "not one that was stored here"},
        {"climbing out of the downloads", (downloads / ".." / "secret.webp").string(), "png",
         "not one that was stored here"},
        {"a link leading outside", (downloads / "link.webp").string(), "png", "not one that was stored here"},
        {"a relative path", "downloads/photo.webp", "png", "not one that was stored here"},
        {"the downloads folder itself", downloads.string(), "png", "not one that was stored here"},
        {"empty", "", "png", "not one that was stored here"},
        {"missing", (downloads / "gone.webp").string(), "png", "stored file is missing"},
        {"not an image", (downloads / "notes.webp").string(), "png", "not a PNG, JPEG, GIF or WebP"},
        {"too large", (downloads / "big.webp").string(), "png", "larger than 64 MB"},
        {"unknown format", good.string(), "gif", "can be saved as png, jpg or jpeg"},
        {"no format", good.string(), "", "can be saved as png, jpg or jpeg"},
        {"a format that is a path", good.string(), "../png", "can be saved as png, jpg or jpeg"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_THAT(errorOf(api::convertImageFormat(c.path, c.format)), HasSubstr(c.error));
    }
}

// Profiles as an older version stored them: an animation held inline as the picture.
class ProfileMigrationTest : public ProfileMediaTest {
  protected:
    // Media passed as `nullopt` stays unset. `updatedAt` is a fixed 5, so a test can see whether
    // the move changed it. A non-empty `avatarAnim` marks a profile whose animation is already
    // named.
    static wire::UserProfile profile(const std::string& peerId, std::optional<Bytes> avatar,
                                     std::optional<Bytes> banner, const std::string& avatarAnim = "") {
        wire::UserProfile p{};
        p.peerId = peerId;
        p.displayName = peerId;
        p.updatedAt = 5;
        if (avatar) p.avatarBytes = wire::Bytes(*avatar);
        if (banner) p.bannerBytes = wire::Bytes(*banner);
        p.avatarAnim = avatarAnim;
        return p;
    }

    // Writes the profiles directly into the database, so no operation of the core processes the
    // pictures on the way. Call it before `init()`: the local store is destroyed on return, before
    // the core opens the same file.
    void prepare(const std::vector<wire::UserProfile>& profiles) {
        corelib::MessageStore store(dataDir() / "messages.db");
        for (const auto& p : profiles) store.saveProfile(p);
    }
};

TEST_F(ProfileMigrationTest, InlineAnimationsMoveIntoTheStoreOnceAndEverythingElseStays) {
    const auto gif = fixtures::gifOf(100, 100, 3);
    const auto still = fixtures::pngOf(60, 60);
    Bytes damaged = fixtures::gifOf(20, 20, 2);
    // The signature, screen descriptor and four-colour palette take 6 + 7 + 12 = 25 bytes and the
    // first frame's control block 8 more. Cutting at 40 therefore ends inside the first image
    // descriptor: still recognisable as a GIF, but without a readable frame.
    damaged.resize(40);
    const std::string kept(64, 'c');
    prepare({profile("moving", gif, fixtures::gifOf(900, 300, 2)), profile("still", still, std::nullopt),
             profile("named", gif, std::nullopt, kept), profile("damaged", damaged, std::nullopt)});
    init();
    openStore();

    // True means that something was moved. The unreadable picture among the profiles neither stops
    // the run nor makes it fail.
    EXPECT_TRUE(awaitTask(api::migrateProfileMediaOnce()));

    const auto moving = awaitTask(api::getProfileLight("moving"));
    ASSERT_TRUE(moving.has_value());
    EXPECT_EQ(moving->displayName, "moving");
    // The move is not an edit of the profile, so its time must stay as it was.
    EXPECT_EQ(moving->updatedAt, 5);
    // The profile now holds the id of the stored animation, and the picture fields asked for below
    // hold stills.
    const auto animation = awaitTask(api::getEmoteBytes(moving->avatarAnim));
    ASSERT_TRUE(animation.has_value());
    EXPECT_EQ(decoded(*animation).frames.size(), 3u);
    const auto avatar = awaitTask(api::getAvatar("moving"));
    ASSERT_TRUE(avatar.has_value());
    EXPECT_FALSE(decoded(*avatar).animated());
    const auto banner = awaitTask(api::getEmoteBytes(moving->bannerAnim));
    ASSERT_TRUE(banner.has_value());
    // The inline 900 x 300 banner went through the same fitting as a new one, to 720 x 240.
    EXPECT_EQ(decoded(*banner).width, 720u);
    EXPECT_FALSE(decoded(*awaitTask(api::getBanner("moving"))).animated());

    // A still picture, one whose animation is already named, and one that cannot be read stay.
    for (const auto& [peer, bytes] :
         {std::pair{"still", still}, std::pair{"named", gif}, std::pair{"damaged", damaged}}) {
        SCOPED_TRACE(peer);
        // Compared byte for byte: these pictures must not even be encoded again.
        EXPECT_EQ(awaitTask(api::getAvatar(peer))->items(), bytes);
    }
    // No image is stored under this id; the move keeps the name as it is and does not replace it
    // with one made from the inline GIF.
    EXPECT_EQ(awaitTask(api::getProfileLight("named"))->avatarAnim, kept);
    EXPECT_EQ(awaitTask(api::getProfileLight("still"))->avatarAnim, "");

    EXPECT_FALSE(awaitTask(api::migrateProfileMediaOnce()));
}

// The first call fails because the store is still closed. Had it marked the move as done, the
// second call would answer false; its true shows that the work was still pending, and the third
// call's false that it is now finished.
TEST_F(ProfileMigrationTest, AFailedRunLeavesNoMarkAndRunsAgain) {
    prepare({profile("moving", fixtures::gifOf(40, 40, 2), std::nullopt)});
    init();
    EXPECT_THAT(errorOf(api::migrateProfileMediaOnce()), HasSubstr("the message store is not open"));
    openStore();
    EXPECT_TRUE(awaitTask(api::migrateProfileMediaOnce()));
    EXPECT_FALSE(awaitTask(api::migrateProfileMediaOnce()));
}

// Both pictures are stills, so the answer is false although the profile has media, and the image
// folder is not even created.
TEST_F(ProfileMigrationTest, NothingToMoveAnswersFalse) {
    prepare({profile("still", fixtures::pngOf(60, 60), fixtures::webpOf(90, 30))});
    init();
    openStore();
    EXPECT_FALSE(awaitTask(api::migrateProfileMediaOnce()));
    EXPECT_FALSE(fs::exists(images()));
}

}  // namespace profile_media_test
}  // namespace tarvex
