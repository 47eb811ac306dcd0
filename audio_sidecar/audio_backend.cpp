/*
 * Binds the abstract audio layer to the PulseAudio classes. Capturers and output devices are
 * created anew for each call and belong to the caller, while the session enumeration is one object
 * that lives inside the backend and is handed out by reference.
 */
#include "audio_sidecar/audio_backend.h"

#include "audio_sidecar/linux_audio_session_enum.h"
#include "audio_sidecar/pulse_loopback_capturer.h"
#include "audio_sidecar/pulse_output_device.h"
#include "audio_sidecar/pulse_process_capturer.h"

namespace audio_sidecar {
namespace {

class PulseAudioBackend final : public AudioBackend {
  public:
    std::unique_ptr<WasapiLoopbackCapturer> CreateLoopbackCapturer() override {
        return std::make_unique<PulseLoopbackCapturer>();
    }
    std::unique_ptr<ProcessAudioCapturer> CreateProcessCapturer() override {
        return std::make_unique<PulseProcessCapturer>();
    }
    std::unique_ptr<AudioOutputDevice> CreateOutputDevice() override {
        return std::make_unique<PulseOutputDevice>();
    }
    AudioSessionEnum& SessionEnum() override { return _sessions; }
    // Per-stream capture works on every PulseAudio and PipeWire server; a missing server is
    // reported by the capturer's Start.
    bool IsProcessLoopbackSupported() override { return true; }

  private:
    LinuxAudioSessionEnum _sessions;
};

}  // namespace

AudioBackend& DefaultAudioBackend() {
    // Built on the first call, and C++ makes that initialisation thread-safe; later calls return
    // the same object.
    static PulseAudioBackend backend;
    return backend;
}

}  // namespace audio_sidecar
