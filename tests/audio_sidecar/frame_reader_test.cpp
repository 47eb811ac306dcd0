#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "audio_sidecar/frame_reader.h"
#include "test_audio.h"

namespace audio_sidecar {
namespace frame_reader_test {

using test::AppendGainFrame;
using test::AppendLe16;
using test::AppendOpusFrame;
using Kind = RenderRecord::Kind;

std::vector<Kind> ReadAllKinds(const std::vector<uint8_t>& bytes,
                               std::vector<uint32_t>* sequences = nullptr) {
    MemoryByteSource source(bytes);
    FrameReader reader(source);
    std::vector<Kind> kinds;
    for (int guard = 0; guard < 1000; ++guard) {
        const RenderRecord record = reader.ReadRenderRecord();
        kinds.push_back(record.kind);
        if (record.kind == Kind::kAudio && sequences != nullptr) sequences->push_back(record.sequence);
        if (record.kind == Kind::kEnd) break;
    }
    return kinds;
}

// Every malformed record is followed by a good one, which must still be read: the stream stays in
// step whatever came before it.
TEST(FrameReader, MalformedRenderRecordsAreSkippedAndTheStreamStaysInStep) {
    struct Case {
        const char* what;
        std::vector<uint8_t> bad;
        Kind expected;
    };
    auto withLength = [](uint16_t length) {
        std::vector<uint8_t> bytes;
        AppendLe16(bytes, length);
        bytes.insert(bytes.end(), length, 0xAB);
        return bytes;
    };
    const Case kCases[] = {
        {"zero length", withLength(0), Kind::kBadLength},
        {"length 3", withLength(3), Kind::kBadLength},
        {"sequence without packet", withLength(4), Kind::kBadLength},
        {"one past the limit", withLength(4005), Kind::kBadLength},
        {"largest length", withLength(65535), Kind::kBadLength},
        {"garbage packet", withLength(40), Kind::kAudio},
    };
    for (const Case& c : kCases) {
        std::vector<uint8_t> bytes = c.bad;
        AppendOpusFrame(bytes, 7, std::vector<uint8_t>(10, 1));
        std::vector<uint32_t> sequences;
        const std::vector<Kind> kinds = ReadAllKinds(bytes, &sequences);
        ASSERT_EQ(kinds.size(), 3u) << c.what;
        EXPECT_EQ(kinds[0], c.expected) << c.what;
        EXPECT_EQ(kinds[1], Kind::kAudio) << c.what;
        EXPECT_EQ(sequences.back(), 7u) << c.what;
    }
}

TEST(FrameReader, TruncatedRecordsEndTheInput) {
    std::vector<uint8_t> bytes;
    AppendOpusFrame(bytes, 1, std::vector<uint8_t>(20, 1));
    const std::vector<uint8_t> full = bytes;
    for (size_t cut = 1; cut < full.size(); ++cut) {
        const std::vector<uint8_t> truncated(full.begin(), full.begin() + static_cast<long>(cut));
        EXPECT_EQ(ReadAllKinds(truncated), std::vector<Kind>{Kind::kEnd}) << cut;
    }
    // A bad length whose announced bytes are cut short ends too, without reading past the end.
    std::vector<uint8_t> bad;
    AppendLe16(bad, 5000);
    bad.resize(100, 0);
    EXPECT_EQ(ReadAllKinds(bad), std::vector<Kind>{Kind::kEnd});
}

TEST(FrameReader, GainRecordsNeedTypeOneLengthNineAndAGainInRange) {
    struct Case {
        float gain;
        uint8_t type;
        uint16_t length;
        Kind expected;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const Case kCases[] = {
        {0.25f, 1, 9, Kind::kGain},
        {0.0f, 1, 9, Kind::kGain},
        {1.0f, 1, 9, Kind::kGain},
        {1.0f, 1, 12, Kind::kGain},  // extra bytes ignored
        {1.5f, 1, 9, Kind::kIgnoredControl},
        {1.0000001f, 1, 9, Kind::kIgnoredControl},
        {-0.0001f, 1, 9, Kind::kIgnoredControl},
        {nan, 1, 9, Kind::kIgnoredControl},
        {0.5f, 2, 9, Kind::kIgnoredControl},
    };
    for (const Case& c : kCases) {
        std::vector<uint8_t> bytes;
        AppendGainFrame(bytes, c.gain, c.type, c.length);
        MemoryByteSource source(bytes);
        FrameReader reader(source);
        const RenderRecord record = reader.ReadRenderRecord();
        EXPECT_EQ(record.kind, c.expected) << c.gain << " type " << int(c.type);
        if (c.expected == Kind::kGain) {
            EXPECT_EQ(record.gain, c.gain);
        }
    }
    // A control record of length 8 is too short for a gain and is never audio.
    std::vector<uint8_t> shortControl;
    AppendLe16(shortControl, 8);
    test::AppendLe32(shortControl, 0xFFFFFFFFu);
    shortControl.insert(shortControl.end(), {1, 0, 0, 0});
    EXPECT_EQ(ReadAllKinds(shortControl)[0], Kind::kIgnoredControl);
}

TEST(FrameReader, PcmFramesSkipBadShapesAndStopAtRunts) {
    auto frame = [](uint16_t length, uint8_t id, uint16_t rate, uint8_t channels) {
        std::vector<uint8_t> bytes;
        AppendLe16(bytes, length);
        bytes.push_back(id);
        AppendLe16(bytes, rate);
        bytes.push_back(channels);
        bytes.resize(2 + length, 0x11);
        return bytes;
    };
    std::vector<uint8_t> bytes;
    for (auto part : {frame(4 + 8, 1, 0, 2), frame(4 + 8, 1, 48000, 0), frame(4 + 7, 1, 48000, 1),
                      frame(4 + 2, 1, 48000, 2), frame(4 + 14, 3, 16000, 3)}) {
        bytes.insert(bytes.end(), part.begin(), part.end());
    }
    AppendLe16(bytes, 3);  // runt
    bytes.insert(bytes.end(), {0, 0, 0});
    MemoryByteSource source(bytes);
    FrameReader reader(source);
    using P = PcmFrameRecord::Kind;
    for (int i = 0; i < 4; ++i) EXPECT_EQ(reader.ReadPcmFrame().kind, P::kSkipped) << i;
    const PcmFrameRecord good = reader.ReadPcmFrame();
    EXPECT_EQ(good.kind, P::kFrame);
    EXPECT_EQ(good.streamId, 3);
    EXPECT_EQ(good.sampleRate, 16000);
    EXPECT_EQ(good.frames, 2u);  // 7 samples of 3 channels: two whole frames
    const PcmFrameRecord runt = reader.ReadPcmFrame();
    EXPECT_EQ(runt.kind, P::kRunt);
    EXPECT_EQ(runt.length, 3u);
}

TEST(FrameReader, PcmChunksAcceptEmptyAndStopAtOddCounts) {
    std::vector<uint8_t> bytes;
    AppendLe16(bytes, 0);
    AppendLe16(bytes, 4);
    bytes.insert(bytes.end(), {1, 0, 2, 0});
    AppendLe16(bytes, 1);
    bytes.push_back(9);
    MemoryByteSource source(bytes);
    FrameReader reader(source);
    using C = PcmChunkRecord::Kind;
    EXPECT_EQ(reader.ReadPcmChunk().kind, C::kEmpty);
    const PcmChunkRecord samples = reader.ReadPcmChunk();
    EXPECT_EQ(samples.kind, C::kSamples);
    EXPECT_EQ(samples.byteCount, 4u);
    EXPECT_EQ(reader.ReadPcmChunk().kind, C::kOdd);
}

}  // namespace frame_reader_test
}  // namespace audio_sidecar
