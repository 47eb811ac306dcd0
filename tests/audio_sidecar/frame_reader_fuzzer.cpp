// Feeds arbitrary bytes to every record reader of the helper. A reader must end at the end of the
// input, never read past it, and never loop without consuming input.
#include <cstddef>
#include <cstdint>

#include "audio_sidecar/byte_stream.h"
#include "audio_sidecar/frame_reader.h"

using namespace audio_sidecar;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        MemoryByteSource source(data, size);
        FrameReader reader(source);
        for (;;) {
            const RenderRecord record = reader.ReadRenderRecord();
            if (record.kind == RenderRecord::Kind::kEnd) break;
            if (record.kind == RenderRecord::Kind::kAudio) {
                volatile uint8_t sink = 0;
                for (size_t i = 0; i < record.packetSize; ++i) sink ^= record.packet[i];
            }
        }
    }
    {
        MemoryByteSource source(data, size);
        FrameReader reader(source);
        for (;;) {
            const PcmFrameRecord record = reader.ReadPcmFrame();
            if (record.kind == PcmFrameRecord::Kind::kEnd || record.kind == PcmFrameRecord::Kind::kRunt)
                break;
            if (record.kind == PcmFrameRecord::Kind::kFrame) {
                volatile uint8_t sink = 0;
                const size_t bytes = record.frames * record.channels * 2;
                for (size_t i = 0; i < bytes; ++i) sink ^= record.samples[i];
            }
        }
    }
    {
        MemoryByteSource source(data, size);
        FrameReader reader(source);
        for (;;) {
            const PcmChunkRecord record = reader.ReadPcmChunk();
            if (record.kind == PcmChunkRecord::Kind::kEnd || record.kind == PcmChunkRecord::Kind::kOdd) break;
        }
    }
    return 0;
}
