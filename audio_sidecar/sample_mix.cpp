#include "audio_sidecar/sample_mix.h"

namespace audio_sidecar {

void MixSaturating(int16_t* mix, const std::deque<int16_t>& queue, size_t count) {
    auto it = queue.begin();
    for (size_t k = 0; k < count; ++k, ++it) mix[k] = Saturate16(static_cast<int32_t>(mix[k]) + *it);
}

}  // namespace audio_sidecar
