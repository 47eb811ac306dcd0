#pragma once

#include <cstdint>

#include "audio_sidecar/capture_callback.h"

namespace audio_sidecar {

// Captures the sound of one process tree (include) or of everything except one process tree
// (exclude), as 10 ms chunks of stereo 16-bit samples on a capture thread of its own.
class ProcessAudioCapturer {
  public:
    virtual ~ProcessAudioCapturer() = default;

    // A target of 0 stands for this program's own process. Returns true when the capture runs;
    // false, after a log line, when it cannot start (no sound server, an include target that names
    // no process). A second Start while running returns true and changes nothing.
    virtual bool Start(CaptureCallback callback, uint32_t targetPid, bool include) = 0;

    // Ends the capture; no callback runs after it returns. Must not be called from the callback.
    virtual void Stop() = 0;
};

}  // namespace audio_sidecar
