// Feeds arbitrary bytes to every record reader of the helper. A reader must end at the end of the
// input, never read past it, and never loop without consuming input.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "audio_sidecar/byte_stream.h"
#include "audio_sidecar/frame_format.h"
#include "audio_sidecar/frame_reader.h"
#include "audio_sidecar/frame_writer.h"
#include "fuzz_support.h"

using namespace audio_sidecar;

namespace {

// Every byte a record hands out is read, so that a record that points outside its buffer is caught.
volatile uint8_t gTouched = 0;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        MemoryByteSource source(data, size);
        FrameReader reader(source);
        for (;;) {
            const RenderRecord record = reader.ReadRenderRecord();
            if (record.kind == RenderRecord::Kind::kEnd) break;
            if (record.kind == RenderRecord::Kind::kAudio) {
                uint8_t sum = 0;
                for (size_t i = 0; i < record.packetSize; ++i) sum ^= record.packet[i];
                gTouched = sum;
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
                uint8_t sum = 0;
                const size_t bytes = record.frames * record.channels * 2;
                for (size_t i = 0; i < bytes; ++i) sum ^= record.samples[i];
                gTouched = sum;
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

namespace {

void appendRecord(std::vector<uint8_t>& out, const std::vector<uint8_t>& body) {
    uint8_t length[kLengthBytes];
    WriteLe16(length, static_cast<uint16_t>(body.size()));
    out.insert(out.end(), length, length + kLengthBytes);
    out.insert(out.end(), body.begin(), body.end());
}

}  // namespace

// The render input (Opus records as the helper's own writer frames them, with a set-gain record
// between), the render-pcm input (two stereo frames of two streams) and the encode input.
void tarvexFuzzWriteSeeds(const std::filesystem::path& folder) {
    const std::vector<uint8_t> packet = {0xfc, 0xff, 0xfe, 0x01, 0x02};
    const auto opusRecord = [&](uint32_t sequence) {
        MemoryByteSink sink;
        FrameWriter(sink).WriteOpusFrame(sequence, packet.data(), packet.size());
        return sink.Snapshot();
    };
    std::vector<uint8_t> render = opusRecord(1);
    std::vector<uint8_t> gain(kGainRecordLength);
    WriteLe32(gain.data(), kControlMarker);
    gain[4] = kControlSetGain;
    const float half = 0.5f;
    std::memcpy(gain.data() + 5, &half, sizeof half);
    appendRecord(render, gain);
    const auto second = opusRecord(2);
    render.insert(render.end(), second.begin(), second.end());
    tarvex::fuzzing::writeFile(folder / "render", std::span<const uint8_t>(render));

    std::vector<uint8_t> pcm;
    for (const uint8_t stream : {1, 2}) {
        std::vector<uint8_t> body = {stream, 0, 0, 2};
        WriteLe16(body.data() + 1, 48000);
        for (int i = 0; i < 8; ++i) body.push_back(static_cast<uint8_t>(i * 17));
        appendRecord(pcm, body);
    }
    tarvex::fuzzing::writeFile(folder / "render_pcm", std::span<const uint8_t>(pcm));

    std::vector<uint8_t> chunks;
    appendRecord(chunks, std::vector<uint8_t>(8, 0x20));
    appendRecord(chunks, std::vector<uint8_t>(4, 0x40));
    tarvex::fuzzing::writeFile(folder / "encode", std::span<const uint8_t>(chunks));
}
