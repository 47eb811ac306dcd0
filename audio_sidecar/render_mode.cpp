#include <chrono>
#include <cmath>
#include <vector>

#include "audio_sidecar/frame_reader.h"
#include "audio_sidecar/log.h"
#include "audio_sidecar/modes.h"
#include "audio_sidecar/opus_packet_decoder.h"
#include "audio_sidecar/render_gain.h"
#include "audio_sidecar/running_flag.h"
#include "audio_sidecar/wave_out_player.h"
#include "log.h"

namespace audio_sidecar {

int RunRenderMode(const Options&, ModeEnv& env) {
    using Clock = std::chrono::steady_clock;
    Log(kRender, "Starting out-of-process audio renderer");
    OpusPacketDecoder decoder(48000, 2);
    if (!decoder.HasState()) {
        Log(kRender, "ERROR: Opus decoder creation failed");
        return 1;
    }
    WaveOutPlayer player(env.audio.CreateOutputDevice());
    if (!player.Open()) {
        Log(kRender, "ERROR: audio output open failed");
        return 1;
    }
    Log(kRender, "Audio output ready, reading packets from stdin...");

    FrameReader reader(env.in);
    std::vector<int16_t> samples;
    RenderGain gain;
    uint32_t played = 0;
    uint32_t tiny = 0, small = 0, real = 0, shortDecodes = 0, badLengths = 0;
    int64_t maxGap = 0;
    Clock::time_point lastArrival = Clock::now();

    while (IsRunning()) {
        const RenderRecord record = reader.ReadRenderRecord();
        if (record.kind == RenderRecord::Kind::kEnd) break;
        if (record.kind == RenderRecord::Kind::kBadLength) {
            // A writer out of step can send a burst of these; keep the log readable.
            ++badLengths;
            if (badLengths <= 5 || badLengths % 500 == 0)
                Log(kRender, "Bad payload len %u, skipping", record.length);
            continue;
        }
        if (record.kind == RenderRecord::Kind::kGain) {
            gain.SetTarget(record.gain);
            Log(kRender, "Gain target -> %.3f", record.gain);
            continue;
        }
        if (record.kind == RenderRecord::Kind::kIgnoredControl) continue;

        const Clock::time_point now = Clock::now();
        const int64_t gap = std::chrono::duration_cast<std::chrono::milliseconds>(now - lastArrival).count();
        lastArrival = now;
        if (played != 0 && gap > maxGap) maxGap = gap;
        if (record.packetSize <= 5) {
            ++tiny;
        } else if (record.packetSize <= 25) {
            ++small;
        } else {
            ++real;
        }
        const int frames = decoder.Decode(record.packet, record.packetSize, samples);
        if (frames <= 0) continue;
        if (frames != 480) ++shortDecodes;
        gain.Apply(samples.data(), static_cast<size_t>(frames));
        player.Push(samples.data(), static_cast<size_t>(frames), 2);
        ++played;
        if (played <= 5 || played % 500 == 0) {
            const WaveOutPlayer::Stats stats = player.TakeStats();
            Log(kRender,
                "Played %u packets | sizes tiny/small/real %u/%u/%u | shortDec %u | maxArrivalGap "
                "%lldms | "
                "queue now/min/max %zu/%zu/%zu (samples) | rebuffers %u trims %u | pushed/filled %llu/%llu",
                played, tiny, small, real, shortDecodes, static_cast<long long>(maxGap), stats.queueNow,
                stats.queueMin, stats.queueMax, stats.rebuffers, stats.trims,
                static_cast<unsigned long long>(stats.pushed), static_cast<unsigned long long>(stats.filled));
            tiny = small = real = shortDecodes = 0;
            maxGap = 0;
        }
    }
    player.Close();
    Log(kRender, "Done. Played %u packets", played);
    return 0;
}

}  // namespace audio_sidecar
