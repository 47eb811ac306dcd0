/*
 * Turns PCM records of varying size into Opus packets of 480 stereo frames each. Samples collect
 * in a pending buffer, and each full block is encoded and written with the next sequence number.
 * The loop ends with the input, at an odd record or when the running flag is cleared; samples
 * short of a full block are then dropped.
 */
#include <opus/opus.h>

#include <cstring>
#include <vector>

#include "audio_sidecar/frame_reader.h"
#include "audio_sidecar/frame_writer.h"
#include "audio_sidecar/log.h"
#include "audio_sidecar/modes.h"
#include "audio_sidecar/opus_packet_encoder.h"
#include "audio_sidecar/running_flag.h"
#include "log.h"

namespace audio_sidecar {
namespace {

constexpr size_t kBlockFrames = 480;
constexpr size_t kBlockSamples = kBlockFrames * 2;

}  // namespace

int RunEncodeMode(const Options& options, ModeEnv& env) {
    Log(kEncode, "Starting out-of-process Opus encoder");
    OpusPacketEncoder encoder(48000, 2, OPUS_APPLICATION_AUDIO);
    if (!encoder.HasState()) {
        Log(kEncode, "ERROR: Opus encoder creation failed");
        return 1;
    }
    if (options.bitrate > 0) {
        encoder.SetBitrate(options.bitrate);
        Log(kEncode, "Bitrate set to %d bps", options.bitrate);
    }
    FrameReader reader(env.in);
    FrameWriter writer(env.out);
    std::vector<uint8_t> packet(OpusPacketEncoder::kMaxPacketBytes);
    std::vector<int16_t> pending;
    pending.reserve(3840);
    uint32_t packets = 0;
    while (IsRunning()) {
        const PcmChunkRecord record = reader.ReadPcmChunk();
        if (record.kind == PcmChunkRecord::Kind::kEnd) break;
        if (record.kind == PcmChunkRecord::Kind::kEmpty) continue;
        if (record.kind == PcmChunkRecord::Kind::kOdd) {
            Log(kEncode, "Odd PCM byte length %u, aborting", record.byteCount);
            break;
        }
        const size_t count = record.byteCount / 2;
        const size_t old = pending.size();
        pending.resize(old + count);
        // The samples lie in the reader's own buffer, which the next read overwrites, so they are
        // copied now.
        std::memcpy(pending.data() + old, record.samples, record.byteCount);  // little-endian host
        size_t consumed = 0;
        // With 200 samples left over and 2000 new ones, two blocks of 960 are encoded and 280 wait
        // for the next record.
        while (pending.size() - consumed >= kBlockSamples) {
            const int n = encoder.Encode(pending.data() + consumed, kBlockFrames, packet);
            // A failed encode uses up no sequence number, yet its block still counts as consumed,
            // so the loop cannot get stuck on it.
            if (n > 0) {
                writer.WriteOpusFrame(packets, packet.data(), static_cast<size_t>(n));
                ++packets;
                if (packets % 500 == 0) Log(kEncode, "Sent %u packets", packets);
            }
            consumed += kBlockSamples;
        }
        // Done once per record instead of after each block, so the remainder is moved only once.
        pending.erase(pending.begin(), pending.begin() + static_cast<std::ptrdiff_t>(consumed));
    }
    Log(kEncode, "Done. Sent %u packets", packets);
    return 0;
}

}  // namespace audio_sidecar
