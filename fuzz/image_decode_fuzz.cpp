// The image decoder over a picked or received file (PNG, JPEG, GIF, WebP, animated or not), with
// limits small enough that every input is quick; what decodes is scaled and encoded again, as the
// image store does.

#include <cstdint>
#include <span>

#include "core_failure.h"
#include "media_library/image_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace tarvex::corelib;
    ImageLimits limits;
    limits.maxInputBytes = 1 << 20;
    limits.maxSourceSide = 512;
    limits.maxFrames = 16;
    limits.maxSourcePixels = 2'000'000;
    limits.fitSide = 64;
    try {
        const auto image = decodeImage(std::span(data, size), limits);
        encodeImage(image);
    } catch (const CoreFailure&) {
        // Refused with a text for the user: what the decoder must do with a bad file.
    }
    return 0;
}
