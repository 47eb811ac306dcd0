#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace audio_sidecar {

// A playback device that pulls 10 ms buffers (960 samples of 48000 Hz stereo 16-bit) from its
// owner whenever it has played one.
class AudioOutputDevice {
  public:
    // Fills exactly `samples` samples; called on the device's own thread.
    using FillFunction = std::function<void(int16_t* buffer, size_t samples)>;

    virtual ~AudioOutputDevice() = default;

    // Opens the default output and starts pulling; false when there is no output.
    virtual bool Open(FillFunction fill) = 0;

    // Stops playback at once, discarding what the device still holds; no fill runs afterwards.
    virtual void Close() = 0;
};

}  // namespace audio_sidecar
