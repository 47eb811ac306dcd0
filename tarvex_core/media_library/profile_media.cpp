#include "media_library/profile_media.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <optional>

#include "core_failure.h"
#include "core_paths.h"
#include "debug_log.h"
#include "identity/atomic_file.h"
#include "media_library/image_codec.h"
#include "media_library/image_store.h"
#include "media_library/media_library.h"
#include "store/store_registry.h"

namespace tarvex::corelib {

namespace fs = std::filesystem;

namespace {

constexpr int kJpegQuality = 88;

ImageLimits limitsFor(ProfileMediaKind kind) {
    ImageLimits limits;
    limits.maxInputBytes = std::size_t(MediaLimits::kMaxImageKiB) * 1024;
    switch (kind) {
        case ProfileMediaKind::avatar:
            limits.fitSide = ProfileMediaSizes::kAvatarSide;
            limits.cropAspectWidth = limits.cropAspectHeight = 1;
            break;
        case ProfileMediaKind::frame:
            limits.fitSide = ProfileMediaSizes::kFrameSide;
            limits.cropAspectWidth = limits.cropAspectHeight = 1;
            break;
        case ProfileMediaKind::banner:
            limits.fitSide = ProfileMediaSizes::kBannerWidth;
            limits.cropAspectWidth = 3;
            limits.cropAspectHeight = 1;
            break;
    }
    return limits;
}

bool opaque(const ImageFrame& frame) {
    for (std::size_t i = 3; i < frame.rgba.size(); i += 4)
        if (frame.rgba[i] != 255) return false;
    return true;
}

// The picture that travels inside the profile, whose envelope is small: a photo is far smaller
// as JPEG, a flat drawing or anything with transparency stays PNG.
std::vector<std::uint8_t> encodeStill(const DecodedImage& image) {
    auto png = encodePng(image);
    if (!opaque(image.frames.front())) return png;
    auto jpeg = encodeJpeg(image, kJpegQuality);
    return jpeg.size() < png.size() ? jpeg : png;
}

// Animated banners keep a smaller size than still ones.
void shrinkAnimatedBanner(DecodedImage& image) {
    if (!image.animated() || image.width <= ProfileMediaSizes::kAnimatedBannerWidth) return;
    const std::uint32_t width = ProfileMediaSizes::kAnimatedBannerWidth;
    const auto height = std::max<std::uint32_t>(
        1, static_cast<std::uint32_t>((std::uint64_t(image.height) * width + image.width / 2) / image.width));
    for (auto& frame : image.frames)
        frame.rgba = scaleRgba(frame.rgba, image.width, image.height, width, height);
    image.width = width;
    image.height = height;
}

// Only GIF and WebP files can hold an animation this core reads.
bool mayBeAnimated(std::span<const std::uint8_t> bytes) {
    return (bytes.size() >= 4 && std::memcmp(bytes.data(), "GIF8", 4) == 0) ||
           (bytes.size() >= 12 && std::memcmp(bytes.data(), "RIFF", 4) == 0 &&
            std::memcmp(bytes.data() + 8, "WEBP", 4) == 0);
}

fs::path migrationMarker() {
    return CorePaths::instance().dataDir() / "media" / "profile_media.migrated";
}

// Moves one inline animation into the ImageStore. False, changing nothing, when the picture is
// still, already has an animation beside it, or cannot be read (it stays as it was).
bool moveInline(std::optional<wire::Bytes>& picture, std::string& animation, ProfileMediaKind kind,
                const std::string& peerId) {
    if (!animation.empty() || !picture || !mayBeAnimated(picture->items())) return false;
    try {
        DecodedImage image = decodeImage(picture->items(), limitsFor(kind));
        if (!image.animated()) return false;
        if (kind == ProfileMediaKind::banner) shrinkAnimatedBanner(image);
        animation = ImageStore::put(encodeImage(image));
        picture = wire::Bytes(encodeStill(image));
        return true;
    } catch (const CoreFailure& e) {
        logs::media.write("profile media of " + peerId + " left inline: " + e.what());
        return false;
    }
}

}  // namespace

std::vector<std::uint8_t> ProfileMedia::processStill(std::span<const std::uint8_t> file,
                                                     ProfileMediaKind kind) {
    auto limits = limitsFor(kind);
    limits.firstFrameOnly = true;
    return encodeStill(decodeImage(file, limits));
}

StoredProfileMedia ProfileMedia::processAndStore(std::span<const std::uint8_t> file, ProfileMediaKind kind) {
    DecodedImage image = decodeImage(file, limitsFor(kind));
    if (kind == ProfileMediaKind::banner) shrinkAnimatedBanner(image);
    StoredProfileMedia stored;
    stored.animated = image.animated();
    stored.bytes = encodeImage(image);
    stored.hash = ImageStore::put(stored.bytes);
    // Only avatars and banners send a still picture inside the profile.
    if (kind != ProfileMediaKind::frame) stored.still = encodeStill(image);
    return stored;
}

bool ProfileMedia::migrateOnce() {
    static std::mutex running;
    std::lock_guard lock(running);
    std::error_code ec;
    if (fs::exists(migrationMarker(), ec)) return false;
    const auto store = StoreRegistry::instance().messages();
    bool changed = false;
    for (const auto& light : store->allProfilesLight()) {
        auto profile = light;
        if (auto avatar = store->avatar(light.peerId)) profile.avatarBytes = wire::Bytes(std::move(*avatar));
        if (auto banner = store->banner(light.peerId)) profile.bannerBytes = wire::Bytes(std::move(*banner));
        const bool avatarMoved =
            moveInline(profile.avatarBytes, profile.avatarAnim, ProfileMediaKind::avatar, light.peerId);
        const bool bannerMoved =
            moveInline(profile.bannerBytes, profile.bannerAnim, ProfileMediaKind::banner, light.peerId);
        if (!avatarMoved && !bannerMoved) continue;
        // A profile that arrived while this one was processed is newer; it stays, and the
        // animations stored for the old one are only unused.
        if (store->profileLight(light.peerId) != light) continue;
        store->saveProfile(profile);
        changed = true;
    }
    fs::create_directories(migrationMarker().parent_path(), ec);
    if (ec) throw CoreFailure("cannot create the media folder: " + ec.message());
    static constexpr std::uint8_t kMark[] = {'1'};
    writeFileAtomically(migrationMarker(), kMark);
    if (changed) logs::media.write("moved inline profile animations into the image store");
    return changed;
}

}  // namespace tarvex::corelib
