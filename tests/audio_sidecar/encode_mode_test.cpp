#include <gtest/gtest.h>

#include "audio_sidecar/modes.h"
#include "fake_audio_backend.h"

namespace audio_sidecar {
namespace encode_mode_test {

using test::AppendLe16;

void AppendChunk(std::vector<uint8_t>& out, const int16_t* samples, size_t count) {
    AppendLe16(out, static_cast<uint16_t>(count * 2));
    const auto* bytes = reinterpret_cast<const uint8_t*>(samples);
    out.insert(out.end(), bytes, bytes + count * 2);
}

struct EncodeRun {
    int exitCode;
    std::vector<test::ParsedFrame> frames;
    std::string log;
};

EncodeRun RunEncode(const std::vector<uint8_t>& input, int bitrate = 0) {
    test::LogCapture log;
    test::FakeAudioBackend backend;
    MemoryByteSource in(input);
    MemoryByteSink out;
    ModeEnv env{in, out, -1, backend};
    Options options;
    options.mode = "encode";
    options.bitrate = bitrate;
    const int code = RunEncodeMode(options, env);
    return {code, test::ParseOpusFrames(out.Snapshot()), log.text()};
}

TEST(EncodeMode, EncodesWhole480FrameBlocksAcrossChunkBoundaries) {
    const std::vector<int16_t> tone = test::Tone(1000, 48000);
    struct Case {
        const char* what;
        std::vector<size_t> chunkSamples;
        size_t frames;
    };
    const Case kCases[] = {
        {"one block", {960}, 1},
        {"two blocks and a remainder completed later", {2000, 880}, 3},
        {"one sample per chunk", std::vector<size_t>(1920, 1), 2},
        {"a remainder at the end is dropped", {960 + 500}, 1},
    };
    for (const Case& c : kCases) {
        std::vector<uint8_t> input;
        size_t at = 0;
        for (size_t n : c.chunkSamples) {
            AppendChunk(input, tone.data() + at, n);
            at += n;
        }
        const EncodeRun run = RunEncode(input);
        EXPECT_EQ(run.exitCode, 0) << c.what;
        ASSERT_EQ(run.frames.size(), c.frames) << c.what;
        for (size_t i = 0; i < run.frames.size(); ++i) {
            EXPECT_EQ(run.frames[i].sequence, i) << c.what;
            EXPECT_EQ(run.frames[i].length, run.frames[i].packet.size() + 4);
            EXPECT_LE(run.frames[i].packet.size(), 4000u);
        }
        EXPECT_EQ(test::DecodeAll(run.frames).size(), c.frames * 960) << c.what;
    }
}

TEST(EncodeMode, EmptyChunksAreIgnoredAndOddOnesStopTheStream) {
    const std::vector<int16_t> tone = test::Tone(1000, 960);
    std::vector<uint8_t> input;
    AppendLe16(input, 0);
    AppendChunk(input, tone.data(), 960);
    AppendLe16(input, 3);
    input.insert(input.end(), {1, 2, 3});
    AppendChunk(input, tone.data() + 960, 960);  // after the odd count: never read
    const EncodeRun run = RunEncode(input);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.frames.size(), 1u);
    EXPECT_NE(run.log.find("[ENCODE] Odd PCM byte length 3, aborting\n"), std::string::npos);
    EXPECT_NE(run.log.find("[ENCODE] Done. Sent 1 packets\n"), std::string::npos);
}

TEST(EncodeMode, AppliesOnlyAPositiveBitrate) {
    EXPECT_NE(RunEncode({}, 64000).log.find("[ENCODE] Bitrate set to 64000 bps\n"), std::string::npos);
    EXPECT_EQ(RunEncode({}, 0).log.find("Bitrate set"), std::string::npos);
}

}  // namespace encode_mode_test
}  // namespace audio_sidecar
