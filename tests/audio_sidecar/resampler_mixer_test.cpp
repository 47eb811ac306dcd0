/*
 * Checks the linear resampler and the PCM block mixer against results worked out by hand. The
 * resampler appends interleaved stereo to a queue that the caller owns, and the mixer takes up to
 * one block of 960 samples from each stream's queue and sums them.
 */
#include <gtest/gtest.h>

#include "audio_sidecar/linear_resampler.h"
#include "audio_sidecar/pcm_mixer.h"
#include "audio_sidecar/sample_mix.h"
#include "test_audio.h"

namespace audio_sidecar {
namespace resampler_mixer_test {

TEST(LinearResampler, PassesFortyEightKilohertzStereoThrough) {
    LinearResampler resampler;
    std::deque<int16_t> queue;
    const std::vector<int16_t> tone = test::Tone(1000, 480);
    resampler.Process(tone.data(), 480, 48000, 2, queue);
    EXPECT_EQ(std::vector<int16_t>(queue.begin(), queue.end()), tone);
}

TEST(LinearResampler, UpsamplesMonoWithTruncatedInterpolation) {
    LinearResampler resampler;
    std::deque<int16_t> queue;
    std::vector<int16_t> mono(160);
    for (size_t i = 0; i < mono.size(); ++i) mono[i] = static_cast<int16_t>(i % 2 == 0 ? 0 : 10);
    resampler.Process(mono.data(), 160, 16000, 1, queue);
    // 160 frames at 16 kHz are 10 ms, which makes 480 frames at 48 kHz, or 960 samples once mono
    // is doubled.
    ASSERT_EQ(queue.size(), 960u);
    for (size_t i = 0; i < queue.size(); i += 2) EXPECT_EQ(queue[i], queue[i + 1]);
    // Between 0 and 10 at a third and two thirds: 3.33 and 6.67 truncate to 3 and 6.
    EXPECT_EQ(queue[0], 0);
    EXPECT_EQ(queue[2], 3);
    EXPECT_EQ(queue[4], 6);
    EXPECT_EQ(queue[6], 10);
}

TEST(LinearResampler, CarriesThePositionAcrossChunks) {
    LinearResampler resampler;
    std::deque<int16_t> queue;
    const double step = 44100.0 / 48000.0;
    const std::vector<int16_t> chunk = test::Tone(500, 441, 8000);
    for (int i = 0; i < 100; ++i) {
        resampler.Process(chunk.data(), 441, 44100, 2, queue);
        EXPECT_GE(resampler.position(), 0.0);
        EXPECT_LT(resampler.position(), step);
    }
    // 100 chunks of 441 frames are one second of input. Losing even one frame per chunk would miss
    // by about 100, far beyond the slack of 2.
    EXPECT_NEAR(static_cast<double>(queue.size()) / 2.0, 48000.0, 2.0);
}

TEST(PcmMixer, SaturatesAfterEachAdditionInIdOrder) {
    PcmStreamMap streams;
    // Filled out of order on purpose: adding stream 2 between the others would give 30000 instead.
    streams[2].queue.assign(960, -30000);
    streams[0].queue.assign(960, 30000);
    streams[1].queue.assign(1000, 30000);
    std::vector<int16_t> block(960);
    MixPcmBlock(streams, block.data());
    // 30000 + 30000 saturates at 32767, then -30000 gives 2767.
    EXPECT_EQ(block[0], 2767);
    EXPECT_EQ(block[959], 2767);
    EXPECT_EQ(streams[1].queue.size(), 40u);
    EXPECT_TRUE(streams[0].queue.empty());

    PcmStreamMap two;
    two[0].queue.assign(960, 32767);
    two[1].queue.assign(10, 32767);
    // Stream 1 runs dry after 10 samples, so from block[10] on stream 0 is heard alone.
    MixPcmBlock(two, block.data());
    EXPECT_EQ(block[0], 32767) << "never wraps to negative";
    EXPECT_EQ(block[10], 32767);

    PcmStreamMap silent;
    silent[0];
    // The block still holds the previous mix, so a zero level shows that the mixer overwrites it
    // even when no stream has data.
    MixPcmBlock(silent, block.data());
    EXPECT_EQ(test::Rms(block.data(), block.size()), 0.0);
}

}  // namespace resampler_mixer_test
}  // namespace audio_sidecar
