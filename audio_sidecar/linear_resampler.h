#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>

namespace audio_sidecar {

// Converts one stream to 48000 Hz stereo by linear interpolation. The fractional read position
// carries over between chunks, so over time no source frame is dropped or repeated.
class LinearResampler {
  public:
    // Appends the chunk's audio to queue as interleaved 48000 Hz stereo. samples holds frames x
    // channels interleaved values; the first two channels are used and mono is duplicated.
    void Process(const int16_t* samples, size_t frames, int rate, int channels, std::deque<int16_t>& queue);

    double position() const { return _position; }

  private:
    double _position = 0.0;
};

}  // namespace audio_sidecar
