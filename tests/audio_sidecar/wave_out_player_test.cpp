/*
 * Checks the player's queueing rules by pushing samples of one constant value and calling
 * FillBuffer by hand, so the content of a filled buffer tells which push it came from. Lengths
 * count single samples of interleaved stereo, 96 to a millisecond. The tests alternate pushes and
 * fills, then read the counters through TakeStats.
 */
#include <gtest/gtest.h>

#include "audio_sidecar/wave_out_player.h"

namespace audio_sidecar {
namespace wave_out_player_test {

// The player's rules without a device: the test plays the part of the device's refills.
class PlayerTest : public ::testing::Test {
  protected:
    WaveOutPlayer player{nullptr};
    int16_t buffer[960];

    void PushValue(size_t samples, int16_t value) {
        const std::vector<int16_t> data(samples, value);
        player.Push(data.data(), samples / 2, 2);
    }
    bool Silent() const {
        for (int16_t s : buffer) {
            if (s != 0) return false;
        }
        return true;
    }
};

TEST_F(PlayerTest, PlaysOnlyOnce100MillisecondsAreQueued) {
    PushValue(9600 - 960, 5);
    player.FillBuffer(buffer, 960);
    EXPECT_TRUE(Silent());
    PushValue(960, 5);
    player.FillBuffer(buffer, 960);
    EXPECT_EQ(buffer[0], 5);
    EXPECT_EQ(buffer[959], 5);
    const WaveOutPlayer::Stats stats = player.TakeStats();
    EXPECT_EQ(stats.queueNow, 9600u - 960u);
    EXPECT_EQ(stats.filled, 960u);
    EXPECT_EQ(stats.rebuffers, 0u);
}

TEST_F(PlayerTest, UnderrunPadsWithSilenceAndWaitsFor40Milliseconds) {
    PushValue(9600 + 100, 3);
    // The ten fills use up 9600 of the 9700 samples, so the next one gets the last 100 and has to
    // pad indexes 100 to 959 with zeros.
    for (int i = 0; i < 10; ++i) player.FillBuffer(buffer, 960);
    player.FillBuffer(buffer, 960);  // 100 samples left
    EXPECT_EQ(buffer[99], 3);
    EXPECT_EQ(buffer[100], 0);
    EXPECT_EQ(player.TakeStats().rebuffers, 1u);
    // 3838 samples stay just under the 3840 that make 40 ms; the two pushed next reach it.
    PushValue(3840 - 2, 4);
    player.FillBuffer(buffer, 960);
    EXPECT_TRUE(Silent());
    PushValue(2, 4);
    player.FillBuffer(buffer, 960);
    EXPECT_EQ(buffer[0], 4);
}

TEST_F(PlayerTest, TrimsOldestSamplesBeyondOneSecond) {
    WaveOutPlayer::Stats stats = player.TakeStats();
    EXPECT_EQ(stats.queueMin, 0u);
    EXPECT_EQ(stats.queueMax, 0u);
    PushValue(100000, 1);
    stats = player.TakeStats();
    EXPECT_EQ(stats.queueNow, 100000u) << "a push is never trimmed itself";
    EXPECT_EQ(stats.trims, 1u);

    WaveOutPlayer other(nullptr);
    std::vector<int16_t> old(95500, 1);
    other.Push(old.data(), old.size() / 2, 2);
    std::vector<int16_t> fresh(960, 2);
    // 95500 + 960 = 96460 exceeds the 96000 samples of one second, so the queue is cut down and
    // ends at 19200, or 200 ms.
    other.Push(fresh.data(), 480, 2);
    stats = other.TakeStats();
    EXPECT_EQ(stats.queueNow, 19200u);
    EXPECT_EQ(stats.trims, 1u);
    EXPECT_EQ(stats.queueMax, 95500u) << "the highest length after a push, before the trim";
}

}  // namespace wave_out_player_test
}  // namespace audio_sidecar
