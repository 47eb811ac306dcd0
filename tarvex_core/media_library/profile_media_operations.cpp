// The profile picture operations and the conversion of stored images.

#include "dispatcher.h"
#include "media_library/profile_media.h"
#include "media_library/stored_image_conversion.h"

namespace tarvex::corelib {

namespace ops = wire::ops;

namespace {

// Shared by avatars and banners, whose result carries both the stored image and its still first
// frame. The hash is copied, the two byte vectors are moved out of the local result.
wire::ProcessedProfileMedia processedMedia(const wire::Bytes& image, ProfileMediaKind kind) {
    auto stored = ProfileMedia::processAndStore(image.items(), kind);
    return {stored.hash, wire::Bytes(std::move(stored.bytes)), wire::Bytes(std::move(stored.still))};
}

}  // namespace

void registerProfileMediaOperations(Dispatcher& dispatcher) {
    dispatcher.serve<ops::ProcessAvatar>([](const ops::ProcessAvatar::Args& a) {
        // Stores nothing: an animated file is reduced to its first frame, and the reply is PNG, or
        // JPEG when the picture is fully opaque and JPEG comes out smaller.
        return wire::Bytes(ProfileMedia::processStill(a.image.items(), ProfileMediaKind::avatar));
    });
    dispatcher.serve<ops::ProcessBanner>([](const ops::ProcessBanner::Args& a) {
        return wire::Bytes(ProfileMedia::processStill(a.image.items(), ProfileMediaKind::banner));
    });
    dispatcher.serve<ops::ProcessAndStoreAvatarAnim>([](const ops::ProcessAndStoreAvatarAnim::Args& a) {
        return processedMedia(a.image, ProfileMediaKind::avatar);
    });
    dispatcher.serve<ops::ProcessAndStoreBannerAnim>([](const ops::ProcessAndStoreBannerAnim::Args& a) {
        return processedMedia(a.image, ProfileMediaKind::banner);
    });
    dispatcher.serve<ops::ProcessAndStoreAvatarFrame>([](const ops::ProcessAndStoreAvatarFrame::Args& a) {
        // Does not go through processedMedia: a frame has no still picture, and its reply needs
        // the animated flag instead.
        auto stored = ProfileMedia::processAndStore(a.image.items(), ProfileMediaKind::frame);
        return wire::ProcessedFrame{stored.hash, stored.animated, wire::Bytes(std::move(stored.bytes))};
    });
    // True only when this call changed a profile; once the marker file exists, later calls return
    // false without opening the message store.
    dispatcher.serve<ops::MigrateProfileMediaOnce>(
        [](const ops::MigrateProfileMediaOnce::Args&) { return ProfileMedia::migrateOnce(); });
    dispatcher.serve<ops::ConvertImageFormat>([](const ops::ConvertImageFormat::Args& a) {
        return wire::Bytes(convertStoredImage(a.sourcePath, a.targetFormat));
    });
}

}  // namespace tarvex::corelib
