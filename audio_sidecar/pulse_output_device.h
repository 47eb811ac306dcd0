#pragma once

#include <pulse/pulseaudio.h>

#include <atomic>
#include <vector>

#include "audio_sidecar/audio_output_device.h"
#include "audio_sidecar/pulse_context.h"

namespace audio_sidecar {

// A PulseAudio playback stream on the default sink at 48000 Hz stereo 16-bit. The server asks for
// data as it plays; each request is answered in whole 10 ms buffers pulled from the owner, and the
// server keeps about 80 ms queued, like eight device buffers.
class PulseOutputDevice final : public AudioOutputDevice {
  public:
    PulseOutputDevice() = default;
    ~PulseOutputDevice() override;

    bool Open(FillFunction fill) override;
    void Close() override;

  private:
    static void OnWrite(pa_stream* stream, size_t bytes, void* self);
    static void OnState(pa_stream* stream, void* self);

    FillFunction _fill;
    std::atomic<bool> _attached{false};  // cleared before the stream goes, so no fill runs after Close
    PulseContext _pulse;
    pa_stream* _stream = nullptr;
    std::vector<int16_t> _buffer;
};

}  // namespace audio_sidecar
