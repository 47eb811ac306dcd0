#include "audio_sidecar/frame_writer.h"

#include <cstring>

#include "audio_sidecar/frame_format.h"

namespace audio_sidecar {

bool FrameWriter::WriteOpusFrame(uint32_t sequence, const uint8_t* packet, size_t size) {
    if (size == 0 || size > kMaxOpusPacketBytes) return false;
    // One buffer, one write: a record of at most 4010 bytes also stays whole on a pipe.
    uint8_t record[kOpusHeaderBytes + kMaxOpusPacketBytes];
    WriteLe16(record, static_cast<uint16_t>(size + kSequenceBytes));
    WriteLe32(record + kLengthBytes, sequence);
    std::memcpy(record + kOpusHeaderBytes, packet, size);
    std::lock_guard lock(_mutex);
    _sink.Write(record, kOpusHeaderBytes + size);
    _sink.Flush();
    return true;
}

}  // namespace audio_sidecar
