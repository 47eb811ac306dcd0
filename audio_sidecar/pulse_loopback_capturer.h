#pragma once

#include <pulse/pulseaudio.h>

#include <atomic>
#include <vector>

#include "audio_sidecar/pulse_context.h"
#include "audio_sidecar/wasapi_loopback_capturer.h"

namespace audio_sidecar {

// System loopback on PulseAudio: records the default sink's monitor, converted by the server to
// 48000 Hz stereo 16-bit, and cuts it into 480-frame chunks on the connection's event thread.
class PulseLoopbackCapturer final : public WasapiLoopbackCapturer {
  public:
    PulseLoopbackCapturer() = default;
    ~PulseLoopbackCapturer() override;

    bool Start(CaptureCallback callback) override;
    void Stop() override;

  private:
    static void OnRead(pa_stream* stream, size_t bytes, void* self);
    static void OnState(pa_stream* stream, void* self);
    void Append(const int16_t* samples, size_t count);
    void Teardown();

    CaptureCallback _callback;
    std::atomic<bool> _running{false};
    PulseContext _pulse;
    pa_stream* _stream = nullptr;
    std::vector<int16_t> _accumulated;  // samples not yet delivered, fewer than one chunk between reads
};

}  // namespace audio_sidecar
