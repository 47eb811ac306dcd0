#pragma once

#include <cstddef>
#include <cstdint>
#include <mutex>

#include "audio_sidecar/byte_stream.h"

namespace audio_sidecar {

// Writes SidecarOpusFrame records. One lock covers a whole record (header, packet, flush), so
// records from several threads never interleave.
class FrameWriter {
  public:
    explicit FrameWriter(ByteSink& sink) : _sink(sink) {}

    // Writes one record with the given sequence number; packets longer than 4000 bytes are refused.
    bool WriteOpusFrame(uint32_t sequence, const uint8_t* packet, size_t size);

  private:
    ByteSink& _sink;
    std::mutex _mutex;
};

}  // namespace audio_sidecar
