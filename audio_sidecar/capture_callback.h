#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace audio_sidecar {

// Every capturer hands on 10 ms chunks of 48 kHz stereo.
inline constexpr size_t kChunkFrames = 480;
inline constexpr size_t kChunkSamples = kChunkFrames * 2;

// Called by a capturer on its own thread once per chunk of interleaved signed 16-bit samples. The
// samples are valid only during the call.
using CaptureCallback = std::function<void(const int16_t* samples, int bitsPerSample, int sampleRate,
                                           uint64_t channels, uint64_t frames)>;

}  // namespace audio_sidecar
