/*
 * Converts 16-bit PCM to 48000 Hz stereo by linear interpolation and appends it to a queue. The
 * position carries over between calls, so the chunks of a stream must arrive in order.
 */
#include "audio_sidecar/linear_resampler.h"

#include <algorithm>
#include <cmath>

namespace audio_sidecar {

void LinearResampler::Process(const int16_t* samples, size_t frames, int rate, int channels,
                              std::deque<int16_t>& queue) {
    if (frames == 0 || rate <= 0 || channels <= 0) return;
    // Input frames per output frame: 24000 Hz gives 0.5, so 480 frames become 960.
    const double step = rate / 48000.0;
    const auto count = static_cast<double>(frames);
    const size_t last = frames - 1;
    // Mono feeds both sides; channels after the second are ignored.
    const size_t rightChannel = channels > 1 ? 1 : 0;
    double pos = _position;
    while (pos < count) {
        const auto i = static_cast<size_t>(std::floor(pos));
        const double f = pos - static_cast<double>(i);
        const size_t a = std::min(i, last);
        // The last frame has no successor in this chunk, so its value is held.
        const size_t b = std::min(i + 1, last);
        const int16_t* frameA = samples + a * static_cast<size_t>(channels);
        const int16_t* frameB = samples + b * static_cast<size_t>(channels);
        const double left = frameA[0] + (frameB[0] - frameA[0]) * f;
        const double right = frameA[rightChannel] + (frameB[rightChannel] - frameA[rightChannel]) * f;
        queue.push_back(static_cast<int16_t>(left));  // truncation toward zero
        queue.push_back(static_cast<int16_t>(right));
        pos += step;
    }
    // The overshoot becomes the offset into the next chunk.
    _position = pos - count;
}

}  // namespace audio_sidecar
