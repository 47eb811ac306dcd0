/*
 * Runs audio through the Opus encoder and decoder wrappers and checks sizes, return values and log
 * lines. Sizes are counted in frames, with one sample per channel in each, so a stereo buffer
 * holds twice as many values. Both wrappers report failure as a negative result and a log line,
 * and the encoder is shown to work again after a refused call. If creation failed, later calls
 * return -1 and log nothing more.
 */
#include <gtest/gtest.h>
#include <opus/opus.h>

#include <random>

#include "audio_sidecar/opus_packet_decoder.h"
#include "audio_sidecar/opus_packet_encoder.h"
#include "test_audio.h"

namespace audio_sidecar {
namespace codec_test {

// Interleaved stereo noise, the same on every run for a given seed. Noise compresses badly, which
// lets a bitrate limit show in the packet size.
std::vector<int16_t> Noise(size_t frames, unsigned seed = 1) {
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> value(-20000, 20000);
    std::vector<int16_t> samples(frames * 2);
    for (int16_t& s : samples) s = static_cast<int16_t>(value(random));
    return samples;
}

TEST(OpusPacketEncoder, EncodesTenMillisecondsAndRefusesOddSizes) {
    test::LogCapture log;
    OpusPacketEncoder encoder(48000, 2, OPUS_APPLICATION_AUDIO);
    ASSERT_TRUE(encoder.HasState());
    EXPECT_GT(encoder.lookahead(), 0);
    EXPECT_TRUE(log.Contains("[OPUS] Encoder ready: 48000Hz 2ch, lookahead=" +
                             std::to_string(encoder.lookahead()) + " samples\n"));
    std::vector<uint8_t> packet;
    const std::vector<int16_t> tone = test::Tone(440, 480);
    const int n = encoder.Encode(tone.data(), 480, packet);
    EXPECT_GT(n, 0);
    EXPECT_LE(n, 4000);
    // The buffer keeps its full 4000 bytes after encoding; only the returned count says how many
    // belong to the packet.
    EXPECT_EQ(packet.size(), 4000u);

    // At 48000 Hz, 480 frames are 10 ms, a length Opus accepts; 441 frames match none of its frame
    // lengths.
    EXPECT_LT(encoder.Encode(tone.data(), 441, packet), 0);
    EXPECT_TRUE(log.Contains("[OPUS] encode error: "));
    EXPECT_GT(encoder.Encode(tone.data(), 480, packet), 0) << "still usable after an error";
}

TEST(OpusPacketEncoder, LowerBitrateGivesSmallerPackets) {
    auto totalBytes = [](int bitrate) {
        OpusPacketEncoder encoder(48000, 2, OPUS_APPLICATION_AUDIO);
        // Zero leaves the encoder's default bitrate in place. Both runs use seeds 0 to 49, so they
        // encode identical input.
        if (bitrate > 0) encoder.SetBitrate(bitrate);
        std::vector<uint8_t> packet;
        size_t total = 0;
        for (unsigned i = 0; i < 50; ++i) {
            const std::vector<int16_t> noise = Noise(480, i);
            total += static_cast<size_t>(encoder.Encode(noise.data(), 480, packet));
        }
        return total;
    };
    EXPECT_LT(totalBytes(64000), totalBytes(0));
}

TEST(OpusPacketDecoder, DecodesPacketsOfAnyLengthAndReportsGarbage) {
    test::LogCapture log;
    OpusPacketEncoder encoder(48000, 2, OPUS_APPLICATION_AUDIO);
    OpusPacketDecoder decoder(48000, 2);
    std::vector<uint8_t> packet;
    std::vector<int16_t> samples;
    // These are 10, 20 and 120 ms, the last being the longest packet Opus allows.
    for (const size_t frames : {480, 960, 5760}) {
        const std::vector<int16_t> tone = test::Tone(440, frames);
        const int n = encoder.Encode(tone.data(), frames, packet);
        ASSERT_GT(n, 0) << frames;
        EXPECT_EQ(decoder.Decode(packet.data(), static_cast<size_t>(n), samples), static_cast<int>(frames));
        // Room for the longest packet is there whatever was decoded: 5760 frames * 2 channels =
        // 11520 values. The return value tells how many frames are valid.
        EXPECT_GE(samples.size(), 11520u);
    }
    const uint8_t garbage[] = {0xFF};
    EXPECT_LT(decoder.Decode(garbage, 1, samples), 0);
    EXPECT_TRUE(log.Contains("[OPUS-DEC] decode error: "));
}

TEST(OpusPacketCodec, FailedCreationReportsAndThenStaysQuiet) {
    test::LogCapture log;
    // Opus supports neither a rate of 12345 Hz nor 7 channels in a plain decoder, so both
    // creations fail.
    OpusPacketEncoder encoder(12345, 2, OPUS_APPLICATION_AUDIO);
    OpusPacketDecoder decoder(48000, 7);
    EXPECT_FALSE(encoder.HasState());
    EXPECT_FALSE(decoder.HasState());
    EXPECT_TRUE(log.Contains("[OPUS] encoder create failed: "));
    EXPECT_TRUE(log.Contains("[OPUS-DEC] create failed: "));
    // Taken after the creation errors, so any line added by the calls below would show as a
    // difference.
    const std::string before = log.text();
    std::vector<uint8_t> packet;
    std::vector<int16_t> samples(960);
    EXPECT_EQ(encoder.Encode(samples.data(), 480, packet), -1);
    EXPECT_EQ(decoder.Decode(packet.data(), 1, samples), -1);
    EXPECT_EQ(log.text(), before);
}

}  // namespace codec_test
}  // namespace audio_sidecar
