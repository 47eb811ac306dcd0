/*
 * Feeds render mode framed Opus records from memory and checks its exit code, its log and the
 * samples that reach a fake output device. TonePackets makes real packets, the tests frame them
 * and add damaged records, and RunRender returns what one run played and logged. The samples are
 * judged by level and frequency rather than bit by bit, since the codec is lossy. The gain ramp is
 * also tested alone, without the mode around it.
 */
#include <gtest/gtest.h>
#include <opus/opus.h>

#include "audio_sidecar/modes.h"
#include "audio_sidecar/opus_packet_encoder.h"
#include "audio_sidecar/render_gain.h"
#include "fake_audio_backend.h"

namespace audio_sidecar {
namespace render_mode_test {

// One encoder makes all the packets and each block starts at frame i * 480, so both the codec
// state and the sine run on without a break. A packet holds 10 ms, or ten periods of the tone.
std::vector<std::vector<uint8_t>> TonePackets(size_t count, double amplitude = 16000) {
    OpusPacketEncoder encoder(48000, 2, OPUS_APPLICATION_AUDIO);
    std::vector<std::vector<uint8_t>> packets;
    std::vector<uint8_t> buffer;
    for (size_t i = 0; i < count; ++i) {
        const std::vector<int16_t> tone = test::Tone(1000, 480, amplitude, i * 480);
        const int n = encoder.Encode(tone.data(), 480, buffer);
        packets.emplace_back(buffer.begin(), buffer.begin() + n);
    }
    return packets;
}

struct RenderRun {
    int exitCode;
    std::vector<int16_t> played;
    std::string log;
};

// Runs render mode over the input; when the input is used up, the fake device plays everything the
// player queued before the mode closes it.
RenderRun RunRender(std::vector<uint8_t> input) {
    test::LogCapture log;
    test::FakeAudioBackend backend;
    auto shared = backend.output;
    test::HookedByteSource in(std::move(input), [shared] { test::FakeOutputDevice::Pull(*shared, 200); });
    MemoryByteSink out;
    ModeEnv env{in, out, -1, backend};
    const int code = RunRenderMode(Options{}, env);
    return {code, shared->played, log.text()};
}

TEST(RenderMode, PlaysAtHalfGainUntilToldOtherwise) {
    std::vector<uint8_t> input;
    uint32_t seq = 0;
    for (const auto& packet : TonePackets(60)) test::AppendOpusFrame(input, seq++, packet);
    const RenderRun run = RunRender(input);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.log.find("[RENDER] Done. Played 60 packets\n"), std::string::npos);
    // Skip the prebuffer silence and the codec's start: compare the steady level with the input's.
    std::vector<int16_t> steady;
    // The window starts 9600 interleaved samples (100 ms) after the first sound and ends at 28800
    // (300 ms), well inside the 600 ms that 60 packets hold.
    for (size_t i = 0; i + 1 < run.played.size(); ++i) {
        if (run.played[i] != 0) {
            steady.assign(run.played.begin() + static_cast<long>(i) + 9600,
                          run.played.begin() + static_cast<long>(i) + 28800);
            break;
        }
    }
    ASSERT_FALSE(steady.empty());
    // A sine's RMS is its amplitude over the square root of two, here about 11314. No gain record
    // is sent, so the ratio shows the starting gain.
    const double inputRms = 16000 / std::sqrt(2.0);
    EXPECT_NEAR(test::Rms(steady.data(), steady.size()) / inputRms, 0.5, 0.05);
    EXPECT_NEAR(test::DominantFrequency(steady), 1000, 20);
}

TEST(RenderMode, BadRecordsAreReportedAndSkippedWithoutLosingStep) {
    std::vector<uint8_t> input;
    const auto packets = TonePackets(12);
    uint32_t seq = 0;
    for (const auto& packet : packets) {
        test::AppendOpusFrame(input, seq++, packet);
        test::AppendLe16(input, 4);  // a sequence and no packet
        test::AppendLe32(input, 99);
        test::AppendOpusFrame(input, seq++, {0xFF});  // garbage packet
        test::AppendGainFrame(input, 0.5f, 2);        // unknown control type
    }
    // Copied out first, because a vector can't insert a range of its own elements.
    std::vector<uint8_t> tail(input.begin(), input.begin() + 10);  // a record cut short at the end
    input.insert(input.end(), tail.begin(), tail.end());
    const RenderRun run = RunRender(input);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_NE(run.log.find("[RENDER] Bad payload len 4, skipping\n"), std::string::npos);
    EXPECT_NE(run.log.find("[OPUS-DEC] decode error: "), std::string::npos);
    // Each round adds one good packet, so the count of 12 shows that the records refused in
    // between are not counted and cost no good neighbour.
    EXPECT_NE(run.log.find("[RENDER] Done. Played 12 packets\n"), std::string::npos);
}

TEST(RenderMode, FailsWhenThereIsNoOutput) {
    test::LogCapture log;
    test::FakeAudioBackend backend;
    backend.output->failOpen = true;
    MemoryByteSource in({});
    MemoryByteSink out;
    ModeEnv env{in, out, -1, backend};
    EXPECT_EQ(RunRenderMode(Options{}, env), 1);
    EXPECT_TRUE(log.Contains("[RENDER] ERROR: audio output open failed\n"));
}

TEST(RenderGain, FallsFastRisesSlowlyAndCarriesAcrossPackets) {
    RenderGain gain;
    // 1440 stereo frames are 30 ms at 48 kHz. Falling from 0.5 towards 0 for that long should
    // leave about 0.184.
    std::vector<int16_t> ones(2 * 1440, 10000);
    gain.SetTarget(0.0f);
    gain.Apply(ones.data(), 1440);
    // One time constant: about 1/e of the way left.
    EXPECT_NEAR(gain.current(), 0.5 * std::exp(-1.0), 0.01);
    gain.SetTarget(1.0f);
    std::vector<int16_t> more(2 * 480, 10000);
    gain.Apply(more.data(), 480);
    EXPECT_LT(gain.current(), 0.25f) << "one packet never reaches a rising target";
    EXPECT_EQ(more[0], more[1]) << "both channels of a frame share the gain";

    // A fresh gain has no ramp under way, so the starting factor of 0.5 applies exactly and
    // produces true ties.
    RenderGain half;
    int16_t ties[2] = {3, -3};  // 1.5 and -1.5 round to even
    half.Apply(ties, 1);
    EXPECT_EQ(ties[0], 2);
    EXPECT_EQ(ties[1], -2);
}

}  // namespace render_mode_test
}  // namespace audio_sidecar
