#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio_sidecar/byte_stream.h"

namespace audio_sidecar {

// One record of the render input: an Opus frame, a control record, or a record to skip.
struct RenderRecord {
    enum class Kind {
        kEnd,             // input ended (also in the middle of a record)
        kBadLength,       // length outside 5..4004; its bytes were skipped
        kAudio,           // sequence + Opus packet
        kGain,            // a valid set-gain control record
        kIgnoredControl,  // any other control record
    };
    Kind kind = Kind::kEnd;
    uint32_t length = 0;
    uint32_t sequence = 0;
    const uint8_t* packet = nullptr;  // valid until the next read
    size_t packetSize = 0;
    float gain = 0.0f;
};

// One record of the render-pcm input.
struct PcmFrameRecord {
    enum class Kind {
        kEnd,      // input ended
        kRunt,     // length below 4: the stream is out of step, reading stops
        kSkipped,  // rate 0, channels 0, odd sample bytes or no whole frame
        kFrame,
    };
    Kind kind = Kind::kEnd;
    uint32_t length = 0;
    uint8_t streamId = 0;
    uint16_t sampleRate = 0;
    uint8_t channels = 0;
    size_t frames = 0;
    const uint8_t* samples = nullptr;  // little-endian 16-bit, valid until the next read
};

// One record of the encode input.
struct PcmChunkRecord {
    enum class Kind {
        kEnd,    // input ended
        kEmpty,  // byte count 0
        kOdd,    // odd byte count: the stream is out of step, reading stops
        kSamples,
    };
    Kind kind = Kind::kEnd;
    uint32_t byteCount = 0;
    const uint8_t* samples = nullptr;  // valid until the next read
};

// Reads the length-prefixed records of standard input. It never trusts a length beyond what the
// record layout allows and keeps one reused buffer of at most 65535 bytes.
class FrameReader {
  public:
    explicit FrameReader(ByteSource& source) : _source(source) {}

    RenderRecord ReadRenderRecord();
    PcmFrameRecord ReadPcmFrame();
    PcmChunkRecord ReadPcmChunk();

  private:
    // Reads the 16-bit length; false at end of input.
    bool ReadLength(uint32_t& length);
    // Reads length bytes into the buffer; false when the input ended first.
    bool ReadBody(uint32_t length);

    ByteSource& _source;
    std::vector<uint8_t> _buffer;
};

}  // namespace audio_sidecar
