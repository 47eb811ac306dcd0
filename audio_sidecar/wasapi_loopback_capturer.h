#pragma once

#include "audio_sidecar/capture_callback.h"

namespace audio_sidecar {

// Captures everything the system plays on its default output and delivers 10 ms chunks of 48000 Hz
// stereo 16-bit samples (480 frames) on a capture thread of its own.
class WasapiLoopbackCapturer {
  public:
    virtual ~WasapiLoopbackCapturer() = default;

    // Returns true when the capture runs (also when it already ran: the new callback is then
    // discarded); false, after a log line, when the output's loopback cannot be opened.
    virtual bool Start(CaptureCallback callback) = 0;

    // Ends the capture; no callback runs after it returns. Must not be called from the callback.
    virtual void Stop() = 0;
};

}  // namespace audio_sidecar
