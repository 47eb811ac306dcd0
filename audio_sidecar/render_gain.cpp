#include "audio_sidecar/render_gain.h"

#include <algorithm>
#include <cmath>

namespace audio_sidecar {

void RenderGain::Apply(int16_t* samples, size_t frames) {
    for (size_t i = 0; i < frames; ++i) {
        const float k = _current > _target ? kFall : kRise;
        _current += (_target - _current) * k;
        for (int c = 0; c < 2; ++c) {
            float x = _current * static_cast<float>(samples[2 * i + c]);
            x = std::min(x, 32767.0f);
            x = std::max(x, -32768.0f);
            samples[2 * i + c] = static_cast<int16_t>(std::nearbyint(x));  // ties to even
        }
    }
}

}  // namespace audio_sidecar
