#pragma once

#include <cstdint>

namespace audio_sidecar {

enum class WindowLookup { kFound, kNoDisplay, kNotAWindow, kNoPid };

// Finds the process that owns an X11 window through its _NET_WM_PID property.
WindowLookup LookUpWindowPid(uint64_t windowId, uint32_t& pid);

}  // namespace audio_sidecar
