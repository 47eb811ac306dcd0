#pragma once

#include <ogg/ogg.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace audio_sidecar {

// Writes Opus packets into an Ogg Opus file: identification and comment headers on their own pages,
// then the audio packets with granule positions that count the pre-skip.
class OggOpusWriter {
  public:
    OggOpusWriter(const std::string& path, uint32_t inputSampleRate, int channels, int preSkip);
    ~OggOpusWriter();
    OggOpusWriter(const OggOpusWriter&) = delete;
    OggOpusWriter& operator=(const OggOpusWriter&) = delete;

    bool IsOpen() const { return _file != nullptr; }

    // samples: samples per channel at 48000 Hz that the packet encodes.
    bool WritePacket(const uint8_t* packet, size_t size, int samples);
    void Finish();

  private:
    void WritePages(bool flush);

    std::FILE* _file = nullptr;
    ogg_stream_state _stream{};
    int64_t _granule = 0;
    int64_t _packetNumber = 0;
    uint32_t _inputSampleRate;
    int _channels;
    int _preSkip;
    bool _finished = false;
};

}  // namespace audio_sidecar
