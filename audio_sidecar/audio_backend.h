#pragma once

#include <memory>

#include "audio_sidecar/audio_output_device.h"
#include "audio_sidecar/audio_session_enum.h"
#include "audio_sidecar/process_audio_capturer.h"
#include "audio_sidecar/wasapi_loopback_capturer.h"

namespace audio_sidecar {

// The platform's audio layer: every capturer, the playback device and the session enumeration come
// from here, so the modes never name a platform API.
class AudioBackend {
  public:
    virtual ~AudioBackend() = default;
    virtual std::unique_ptr<WasapiLoopbackCapturer> CreateLoopbackCapturer() = 0;
    virtual std::unique_ptr<ProcessAudioCapturer> CreateProcessCapturer() = 0;
    virtual std::unique_ptr<AudioOutputDevice> CreateOutputDevice() = 0;
    virtual AudioSessionEnum& SessionEnum() = 0;
    // Whether this platform can capture single process trees at all.
    virtual bool IsProcessLoopbackSupported() = 0;
};

// The Linux layer: PulseAudio client API (also served by PipeWire), /proc and X11.
AudioBackend& DefaultAudioBackend();

}  // namespace audio_sidecar
