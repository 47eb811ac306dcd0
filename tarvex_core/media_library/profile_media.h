#pragma once
// The user's profile pictures: the still avatar and banner that travel inside the profile, and the
// animated avatar, animated banner and avatar frame that the profile names by content hash and
// that live in the ImageStore. Every picture is cut to its shape around the centre (the avatar and
// the frame square, the banner three times as wide as high) and fitted to its size.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace tarvex::corelib {

class Dispatcher;

enum class ProfileMediaKind { avatar, banner, frame };

struct ProfileMediaSizes {
    static constexpr std::uint32_t kAvatarSide = 256;
    static constexpr std::uint32_t kBannerWidth = 960;
    // Animated banners are smaller: every frame is stored and fetched by peers.
    static constexpr std::uint32_t kAnimatedBannerWidth = 720;
    static constexpr std::uint32_t kFrameSide = 256;
};

struct StoredProfileMedia {
    std::string hash;
    bool animated = false;
    std::vector<std::uint8_t> bytes;  // as stored under `hash`
    std::vector<std::uint8_t> still;  // the first frame as a still picture; empty for a frame
};

class ProfileMedia {
  public:
    // A still picture for the profile itself; the first frame of an animation. Nothing is stored.
    static std::vector<std::uint8_t> processStill(std::span<const std::uint8_t> file, ProfileMediaKind kind);

    // Processes a picked file, animated or not, and stores it under its content hash.
    static StoredProfileMedia processAndStore(std::span<const std::uint8_t> file, ProfileMediaKind kind);

    // Moves animations that stored profiles still carry inline as their avatar or banner picture
    // into the ImageStore: the profile then names the animation by hash and keeps its first frame
    // as the picture. Runs once per data folder (a marker file records it); true when this call
    // changed a profile. Needs the open message store; throws CoreFailure otherwise.
    static bool migrateOnce();
};

void registerProfileMediaOperations(Dispatcher& dispatcher);

}  // namespace tarvex::corelib
