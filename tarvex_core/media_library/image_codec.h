#pragma once
// Turns picked image files (PNG, JPEG, GIF, WebP, animated or not) into the images the core
// stores: decoded within limits that keep hostile files from exhausting memory or time, scaled
// down to fit a square, and written again as PNG (still) or animated WebP (more than one frame).
// The format is recognised by its signature, never by a name.

#include <cstdint>
#include <span>
#include <vector>

namespace tarvex::corelib {

struct ImageLimits {
    std::size_t maxInputBytes = 10u * 1024 * 1024;
    std::uint32_t maxSourceSide = 4096;
    std::size_t maxFrames = 300;
    // Source pixels over all frames, which bounds the decoding work of an animation.
    std::uint64_t maxSourcePixels = 200'000'000;
    // The stored image fits within this square; smaller images keep their size.
    std::uint32_t fitSide = 320;
    // When both are set, each frame is first cut to its centred part of this aspect ratio
    // (width : height), and that part is fitted.
    std::uint32_t cropAspectWidth = 0;
    std::uint32_t cropAspectHeight = 0;
    // Reads only the first frame of an animation.
    bool firstFrameOnly = false;
};

struct ImageFrame {
    std::vector<std::uint8_t> rgba;  // width * height * 4, straight alpha
    std::uint32_t durationMs = 0;
};

struct DecodedImage {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::vector<ImageFrame> frames;
    bool animated() const { return frames.size() > 1; }
};

// Decodes and scales each frame as it is read, so memory stays near the stored size. Throws
// CoreFailure with a text the user can read for unknown formats, damaged or oversized files.
DecodedImage decodeImage(std::span<const std::uint8_t> bytes, const ImageLimits& limits);
// The same, telling in `sourcePixels` the source pixels the decoding took (or asked for, when it
// was refused), also when it throws.
DecodedImage decodeImage(std::span<const std::uint8_t> bytes, const ImageLimits& limits,
                         std::uint64_t& sourcePixels);

// Area-averaged scaling (alpha-weighted) of one RGBA frame.
std::vector<std::uint8_t> scaleRgba(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                    std::uint32_t height, std::uint32_t newWidth, std::uint32_t newHeight);

// PNG for a still image, animated WebP for an animation.
std::vector<std::uint8_t> encodeImage(const DecodedImage& image);

// The first frame alone, as PNG.
std::vector<std::uint8_t> encodePng(const DecodedImage& image);

// The first frame as a baseline JPEG; transparent parts are laid over white, since JPEG has no alpha.
std::vector<std::uint8_t> encodeJpeg(const DecodedImage& image, int quality);

}  // namespace tarvex::corelib
