// libFuzzer target: opening a received frame (VP8 and other codecs) never reads outside it, and
// never opens anything that was not sealed under the key.

#include "media/frame_cipher.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    tarvex::media::FrameKey key{};
    key.fill(0x5a);
    for (auto codec : {tarvex::media::FrameCodec::Vp8, tarvex::media::FrameCodec::Other}) {
        tarvex::media::sealedFrameKeyIndex(data, int(size));
        if (tarvex::media::openFrame(key, codec, data, int(size))) std::abort();  // forged tag
    }
    return 0;
}
