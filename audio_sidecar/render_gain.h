#pragma once

#include <cstddef>
#include <cstdint>

namespace audio_sidecar {

// The smoothed playback gain of render mode. It moves toward its target once per stereo frame,
// falling with a 30 ms and rising with a 300 ms time constant at 48000 Hz, and keeps its state
// across packets.
class RenderGain {
  public:
    static constexpr float kFall = 1.0f / 1440.0f;
    static constexpr float kRise = 1.0f / 14400.0f;
    static constexpr float kInitial = 0.5f;

    void SetTarget(float target) { _target = target; }
    float target() const { return _target; }
    float current() const { return _current; }

    // Scales interleaved stereo samples in place.
    void Apply(int16_t* samples, size_t frames);

  private:
    float _target = kInitial;
    float _current = kInitial;
};

}  // namespace audio_sidecar
