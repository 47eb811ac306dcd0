#include "audio_sidecar/pcm_mixer.h"

#include <algorithm>
#include <chrono>
#include <thread>
#include <vector>

#include "audio_sidecar/sample_mix.h"

namespace audio_sidecar {

void MixPcmBlock(PcmStreamMap& streams, int16_t* block) {
    constexpr size_t kBlockSamples = 960;
    std::fill(block, block + kBlockSamples, 0);
    for (auto& [id, stream] : streams) {
        const size_t take = std::min(stream.queue.size(), kBlockSamples);
        MixSaturating(block, stream.queue, take);
        stream.queue.erase(stream.queue.begin(), stream.queue.begin() + static_cast<std::ptrdiff_t>(take));
    }
}

void PcmMixer(const std::atomic<bool>& running, std::mutex& streamsLock, PcmStreamMap& streams,
              WaveOutPlayer& player) {
    using Clock = std::chrono::steady_clock;
    std::vector<int16_t> block(960);
    const Clock::time_point start = Clock::now();
    uint64_t ticks = 0;
    while (running.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        const auto elapsed =
            std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
        const uint64_t due = static_cast<uint64_t>(elapsed) / 10;
        while (ticks < due && running.load()) {
            {
                std::lock_guard lock(streamsLock);
                MixPcmBlock(streams, block.data());
            }
            // The two locks are never held together.
            player.Push(block.data(), 480, 2);
            ++ticks;
        }
    }
}

}  // namespace audio_sidecar
