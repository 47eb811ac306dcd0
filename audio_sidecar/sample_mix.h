#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

namespace audio_sidecar {

inline int16_t Saturate16(int32_t value) {
    return static_cast<int16_t>(value > 32767 ? 32767 : (value < -32768 ? -32768 : value));
}

// mix[k] += queue[k] for the first count samples, saturating after every single addition, so the
// order in which sources are added matters exactly as it does for a running sum in 16 bits.
void MixSaturating(int16_t* mix, const std::deque<int16_t>& queue, size_t count);

}  // namespace audio_sidecar
