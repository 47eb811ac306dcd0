#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>

#include "audio_sidecar/linear_resampler.h"
#include "audio_sidecar/wave_out_player.h"

namespace audio_sidecar {

// One input of render-pcm mode, created on its first record.
struct PcmStream {
    LinearResampler resampler;
    std::deque<int16_t> queue;  // 48000 Hz stereo, at most 38400 samples (400 ms) after each record
};

using PcmStreamMap = std::map<uint8_t, PcmStream>;

// Sums up to 960 samples of every stream, in ascending id order, into block (960 samples), with
// saturation after each addition, and removes them from the queues. The caller holds the lock.
void MixPcmBlock(PcmStreamMap& streams, int16_t* block);

// The mixing thread of render-pcm mode: one block per elapsed 10 ms into the player, catching up
// after a late wake-up, until running is cleared.
void PcmMixer(const std::atomic<bool>& running, std::mutex& streamsLock, PcmStreamMap& streams,
              WaveOutPlayer& player);

}  // namespace audio_sidecar
