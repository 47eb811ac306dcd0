// Opening a received frame (VP8 and other codecs) never reads outside it, and never opens anything
// that was not sealed under the key: the seeds are sealed under the target's key, so they open
// with it, and nothing may open with a key no one sealed under.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "fuzz_support.h"
#include "media/frame_cipher.h"

namespace {

tarvex::media::FrameKey keyOf(std::uint8_t fill) {
    tarvex::media::FrameKey key{};
    key.fill(fill);
    return key;
}

tarvex::media::FrameKey fuzzKey() {
    return keyOf(0x5a);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const auto key = fuzzKey(), unused = keyOf(0xa5);
    tarvex::media::sealedFrameKeyIndex(data, int(size));
    for (auto codec : {tarvex::media::FrameCodec::Vp8, tarvex::media::FrameCodec::Other}) {
        tarvex::media::openFrame(key, codec, data, int(size));
        if (tarvex::media::openFrame(unused, codec, data, int(size))) std::abort();  // forged tag
    }
    return 0;
}

// A VP8 key frame, a VP8 delta frame and a frame of another codec, sealed under the target's key.
void tarvexFuzzWriteSeeds(const std::filesystem::path& folder) {
    using namespace tarvex::media;
    // A VP8 key frame starts with its frame tag (bit 0 clear), the start code and the size.
    const std::uint8_t keyFrame[] = {0x50, 0x42, 0x00, 0x9d, 0x01, 0x2a, 0x40, 0x00, 0x30, 0x00,
                                     1,    2,    3,    4,    5,    6,    7,    8,    9,    10};
    const std::uint8_t deltaFrame[] = {0x31, 0x05, 0x00, 11, 12, 13, 14, 15, 16};
    const std::uint8_t otherFrame[] = {0x80, 0x01, 0x02, 0x03, 0x04, 0x05};
    const auto seed = [&](const char* name, FrameCodec codec, const std::uint8_t* frame, int size) {
        const auto sealed = sealFrame(fuzzKey(), 2, codec, frame, size);
        if (!sealed) std::abort();
        tarvex::fuzzing::writeFile(folder / name,
                                   std::string_view(sealed->constData(), std::size_t(sealed->size())));
    };
    seed("vp8_key_frame", FrameCodec::Vp8, keyFrame, int(sizeof keyFrame));
    seed("vp8_delta_frame", FrameCodec::Vp8, deltaFrame, int(sizeof deltaFrame));
    seed("other_codec", FrameCodec::Other, otherFrame, int(sizeof otherFrame));
}
