#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "audio_sidecar/frame_reader.h"
#include "audio_sidecar/log.h"
#include "audio_sidecar/modes.h"
#include "audio_sidecar/pcm_mixer.h"
#include "audio_sidecar/running_flag.h"
#include "audio_sidecar/wave_out_player.h"
#include "log.h"

namespace audio_sidecar {
namespace {

constexpr size_t kStreamCapSamples = 38400;

}  // namespace

int RunRenderPcmMode(const Options&, ModeEnv& env) {
    Log(kRenderPcm, "Starting out-of-process PCM renderer+mixer");
    WaveOutPlayer player(env.audio.CreateOutputDevice());
    if (!player.Open()) {
        Log(kRenderPcm, "ERROR: audio output open failed");
        return 1;
    }
    Log(kRenderPcm, "Audio output ready (%dHz %dch), reading PCM from stdin...", 48000, 2);

    std::mutex streamsLock;
    PcmStreamMap streams;
    std::atomic<bool> mixerRunning{true};
    std::thread mixer;
    try {
        mixer = std::thread(PcmMixer, std::cref(mixerRunning), std::ref(streamsLock), std::ref(streams),
                            std::ref(player));
    } catch (const std::system_error&) {
        Log(kRenderPcm, "ERROR: cannot start the mixing thread");
        player.Close();
        return 1;
    }

    FrameReader reader(env.in);
    std::vector<int16_t> samples;
    uint32_t chunks = 0;
    uint32_t skipped = 0;
    while (IsRunning()) {
        const PcmFrameRecord record = reader.ReadPcmFrame();
        if (record.kind == PcmFrameRecord::Kind::kEnd) break;
        if (record.kind == PcmFrameRecord::Kind::kRunt) {
            Log(kRenderPcm, "Runt payload len %u, stopping", record.length);
            break;
        }
        if (record.kind == PcmFrameRecord::Kind::kSkipped) {
            ++skipped;
            if (skipped <= 5 || skipped % 500 == 0) {
                Log(kRenderPcm, "Skipping record: len %u, rate %u, channels %u (%u skipped)", record.length,
                    record.sampleRate, record.channels, skipped);
            }
            continue;
        }
        const size_t values = record.frames * record.channels;
        samples.resize(values);
        for (size_t i = 0; i < values; ++i) {
            samples[i] = static_cast<int16_t>(record.samples[2 * i] | (record.samples[2 * i + 1] << 8));
        }
        {
            std::lock_guard lock(streamsLock);
            PcmStream& stream = streams[record.streamId];
            stream.resampler.Process(samples.data(), record.frames, record.sampleRate, record.channels,
                                     stream.queue);
            if (stream.queue.size() > kStreamCapSamples) {
                stream.queue.erase(stream.queue.begin(),
                                   stream.queue.begin() +
                                       static_cast<std::ptrdiff_t>(stream.queue.size() - kStreamCapSamples));
            }
        }
        ++chunks;
        if (chunks <= 5 || chunks % 1000 == 0) {
            Log(kRenderPcm, "chunk %u: stream %u, %zu frames @ %dHz/%dch", chunks, record.streamId,
                record.frames, record.sampleRate, record.channels);
        }
    }
    mixerRunning.store(false);
    mixer.join();
    player.Close();
    Log(kRenderPcm, "Done. %u chunks over %zu stream(s)", chunks, streams.size());
    return 0;
}

}  // namespace audio_sidecar
