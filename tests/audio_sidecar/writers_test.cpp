/*
 * Writes small WAV and Ogg Opus files into a temporary folder and reads them back as raw bytes to
 * check headers, sizes and positions. WAV fields are read at fixed offsets, while the Ogg file
 * goes through libogg, which splits it into pages and then packets. The fixture makes the folder
 * before a test and removes it afterwards, and a writer has to finish its file before the bytes
 * are compared.
 */
#include <gtest/gtest.h>
#include <ogg/ogg.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "audio_sidecar/frame_format.h"
#include "audio_sidecar/ogg_opus_writer.h"
#include "audio_sidecar/wav_writer.h"
#include "test_audio.h"

namespace audio_sidecar {
namespace writers_test {

class WritersTest : public ::testing::Test {
  protected:
    void SetUp() override {
        // Process id and test name together keep tests that run at the same time in separate
        // folders.
        _dir = std::filesystem::temp_directory_path() /
               ("sidecar_writers_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(_dir);
    }
    void TearDown() override { std::filesystem::remove_all(_dir); }
    std::string Path(const char* name) const { return (_dir / name).string(); }
    // A file that can't be opened gives an empty vector instead of an error; the size and page
    // checks then catch it.
    static std::vector<uint8_t> Read(const std::string& path) {
        std::ifstream file(path, std::ios::binary);
        return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    }
    std::filesystem::path _dir;
};

TEST_F(WritersTest, WavSizesAreFilledInOnClose) {
    WavWriter empty;
    ASSERT_TRUE(empty.Open(Path("empty.wav"), 48000, 2, 16));
    empty.Close();
    // A second Close must leave the finished header as it is.
    empty.Close();
    std::vector<uint8_t> bytes = Read(Path("empty.wav"));
    ASSERT_EQ(bytes.size(), 44u);
    // The RIFF size leaves out the first 8 bytes of the file: 44 - 8 = 36 when there are no
    // samples.
    EXPECT_EQ(ReadLe32(&bytes[4]), 36u);
    EXPECT_EQ(ReadLe32(&bytes[40]), 0u);

    WavWriter one;
    ASSERT_TRUE(one.Open(Path("one.wav"), 48000, 2, 16));
    const std::vector<int16_t> chunk = test::Tone(440, 480);
    // Append takes a length in bytes: 480 stereo frames are 960 samples of 2 bytes each, 1920 in
    // all.
    one.Append(chunk.data(), chunk.size() * 2);
    one.Close();
    bytes = Read(Path("one.wav"));
    ASSERT_EQ(bytes.size(), 44u + 1920u);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
    EXPECT_EQ(ReadLe32(&bytes[4]), 1956u);
    EXPECT_EQ(ReadLe32(&bytes[24]), 48000u);
    // Bytes per second: 48000 frames x 2 channels x 2 bytes. The field after it holds the 4 bytes
    // of one frame.
    EXPECT_EQ(ReadLe32(&bytes[28]), 192000u);
    EXPECT_EQ(ReadLe16(&bytes[32]), 4u);
    EXPECT_EQ(ReadLe32(&bytes[40]), 1920u);
    EXPECT_EQ(std::memcmp(&bytes[44], chunk.data(), 1920), 0);

    EXPECT_FALSE(WavWriter().Open(Path("missing/dir.wav"), 48000, 2, 16));
}

TEST_F(WritersTest, OggPagesCarryHeadersThenGranulesWithPreSkip) {
    {
        OggOpusWriter writer(Path("a.ogg"), 48000, 2, 312);
        ASSERT_TRUE(writer.IsOpen());
        const uint8_t packet[] = {0xF8, 0xFF, 0xFE};
        for (int i = 0; i < 3; ++i) EXPECT_TRUE(writer.WritePacket(packet, sizeof(packet), 480));
        writer.Finish();
        EXPECT_FALSE(writer.WritePacket(packet, sizeof(packet), 480));
    }
    const std::vector<uint8_t> bytes = Read(Path("a.ogg"));
    ogg_sync_state sync;
    ogg_sync_init(&sync);
    char* buffer = ogg_sync_buffer(&sync, static_cast<long>(bytes.size()));
    std::memcpy(buffer, bytes.data(), bytes.size());
    ogg_sync_wrote(&sync, static_cast<long>(bytes.size()));
    ogg_stream_state stream;
    // The serial number has to equal the one in the pages, or ogg_stream_pagein refuses them and
    // no packets come out.
    ogg_stream_init(&stream, 1);
    ogg_page page;
    std::vector<std::vector<uint8_t>> packets;
    std::vector<int64_t> granules;
    std::vector<int64_t> pageGranules;
    bool lastPageEos = false;
    int pages = 0;
    while (ogg_sync_pageout(&sync, &page) == 1) {
        EXPECT_EQ(ogg_page_serialno(&page), 1);
        ++pages;
        pageGranules.push_back(ogg_page_granulepos(&page));
        lastPageEos = ogg_page_eos(&page) != 0;
        ogg_stream_pagein(&stream, &page);
        ogg_packet packet;
        while (ogg_stream_packetout(&stream, &packet) == 1) {
            packets.emplace_back(packet.packet, packet.packet + packet.bytes);
            granules.push_back(packet.granulepos);
        }
    }
    ASSERT_GE(pages, 3);
    // Two headers, three audio packets and an empty one that closes the stream.
    ASSERT_EQ(packets.size(), 6u);
    EXPECT_EQ(std::string(packets[0].begin(), packets[0].begin() + 8), "OpusHead");
    EXPECT_EQ(packets[0].size(), 19u);
    EXPECT_EQ(ReadLe16(&packets[0][10]), 312u);
    EXPECT_EQ(ReadLe32(&packets[0][12]), 48000u);
    EXPECT_EQ(std::string(packets[1].begin(), packets[1].begin() + 8), "OpusTags");
    // The vendor text follows 8 bytes of magic and a 4-byte length, so its 13 characters start at
    // offset 12.
    EXPECT_EQ(std::string(packets[1].begin() + 12, packets[1].begin() + 25), "audio_sidecar");
    EXPECT_EQ(pageGranules[0], 0);
    EXPECT_EQ(pageGranules[1], 0);
    EXPECT_TRUE(packets[5].empty());
    EXPECT_TRUE(lastPageEos);
    // Granules count the pre-skip too: 312 + 3 x 480 = 1752. The empty last packet adds nothing.
    EXPECT_EQ(pageGranules.back(), 1752);
    // The audio packets end at 792, 1272 and 1752; the page granule marks the last one on it.
    EXPECT_EQ(granules.back(), 1752);
    ogg_stream_clear(&stream);
    ogg_sync_clear(&sync);
}

TEST_F(WritersTest, OggWriterWithoutFileIgnoresEverything) {
    test::LogCapture log;
    OggOpusWriter writer(Path("missing/a.ogg"), 48000, 2, 312);
    EXPECT_FALSE(writer.IsOpen());
    EXPECT_TRUE(log.Contains("[OGG] Failed to open "));
    const uint8_t packet[] = {1};
    EXPECT_FALSE(writer.WritePacket(packet, 1, 480));
    writer.Finish();
}

}  // namespace writers_test
}  // namespace audio_sidecar
