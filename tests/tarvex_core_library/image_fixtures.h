/*
 * Builds test pictures in memory from sizes and a shade, with no randomness, so a test can make
 * the same pixels again and compare them. The still formats share one path: `solidImage` fills
 * RGBA frames, which `pngOf` hands to the library's own encoder and `webpOf` to libwebp. `gifOf`
 * goes its own way and writes palette frames straight through giflib.
 */
#pragma once
// Small images made on the spot: a still PNG of any size, an animated GIF and pieces of broken
// files, so the tests need no binary fixtures.

#include <gif_lib.h>
#include <webp/encode.h>

#include <cstdint>
#include <vector>

#include "media_library/image_codec.h"

namespace tarvex::corelib::testing {

// Red tells the frames apart: with shade 200 they hold 200, 220 and 240, and a fourth would wrap
// to 4. Blue is the pixel's index modulo 251, so the picture is not one flat colour and a shifted
// or resampled copy differs. Alpha is 255 throughout.
inline DecodedImage solidImage(std::uint32_t width, std::uint32_t height, std::size_t frames = 1,
                               std::uint8_t shade = 200) {
    DecodedImage image;
    image.width = width;
    image.height = height;
    for (std::size_t f = 0; f < frames; ++f) {
        ImageFrame frame;
        frame.rgba.resize(std::size_t(width) * height * 4);
        for (std::size_t i = 0; i < frame.rgba.size(); i += 4) {
            frame.rgba[i] = static_cast<std::uint8_t>(shade + f * 20);
            frame.rgba[i + 1] = 40;
            frame.rgba[i + 2] = static_cast<std::uint8_t>(i / 4 % 251);
            frame.rgba[i + 3] = 255;
        }
        frame.durationMs = 100;
        image.frames.push_back(std::move(frame));
    }
    return image;
}

inline std::vector<std::uint8_t> pngOf(std::uint32_t width, std::uint32_t height, std::uint8_t shade = 200) {
    return encodeImage(solidImage(width, height, 1, shade));
}

// A still, lossless WebP of the same picture as `pngOf`.
inline std::vector<std::uint8_t> webpOf(std::uint32_t width, std::uint32_t height, std::uint8_t shade = 200) {
    const auto image = solidImage(width, height, 1, shade);
    std::uint8_t* out = nullptr;
    const std::size_t size =
        WebPEncodeLosslessRGBA(image.frames[0].rgba.data(), static_cast<int>(width), static_cast<int>(height),
                               static_cast<int>(width) * 4, &out);
    // The bytes are copied out first because libwebp owns the buffer, which must go back through
    // `WebPFree`.
    std::vector<std::uint8_t> bytes(out, out + size);
    WebPFree(out);
    return bytes;
}

// A GIF of `frames` frames, each filled with one palette colour.
inline std::vector<std::uint8_t> gifOf(int width, int height, int frames) {
    std::vector<std::uint8_t> out;
    int error = 0;
    GifFileType* gif = EGifOpen(
        &out,
        [](GifFileType* file, const GifByteType* data, int length) {
            // `UserData` is the `&out` given to `EGifOpen`; giflib takes any count other than
            // `length` as a failed write.
            auto* o = static_cast<std::vector<std::uint8_t>*>(file->UserData);
            o->insert(o->end(), data, data + length);
            return length;
        },
        &error);
    GifColorType colours[4] = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    ColorMapObject* map = GifMakeMapObject(4, colours);
    // Must precede the screen descriptor, which writes the signature; the frame delays need
    // GIF89a.
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, width, height, 2, 0, map);
    std::vector<GifPixelType> line(static_cast<std::size_t>(width));
    for (int f = 0; f < frames; ++f) {
        // The delay counts hundredths of a second, so 5 is 50 ms.
        GraphicsControlBlock control{DISPOSAL_UNSPECIFIED, false, 5, NO_TRANSPARENT_COLOR};
        GifByteType extension[4];
        const auto length = EGifGCBToExtension(&control, extension);
        EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(length), extension);
        EGifPutImageDesc(gif, 0, 0, width, height, false, nullptr);
        // Frames 0, 1 and 2 are red, green and blue, and frame 3 is red again; black, index 0, is
        // not used.
        std::fill(line.begin(), line.end(), static_cast<GifPixelType>(1 + f % 3));
        for (int y = 0; y < height; ++y) EGifPutLine(gif, line.data(), width);
    }
    // Closing writes the trailer into `out`, so it has to come before the return. giflib copied
    // the palette, so the map is still ours to free.
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    return out;
}

}  // namespace tarvex::corelib::testing
