#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct OpusDecoder;

namespace audio_sidecar {

// Owns one Opus decoder and turns one packet into interleaved 16-bit samples.
class OpusPacketDecoder {
  public:
    // The longest duration an Opus packet can have: 120 ms at 48000 Hz.
    static constexpr int kMaxFrames = 5760;

    OpusPacketDecoder(int sampleRate, int channels);
    ~OpusPacketDecoder();
    OpusPacketDecoder(const OpusPacketDecoder&) = delete;
    OpusPacketDecoder& operator=(const OpusPacketDecoder&) = delete;

    bool HasState() const { return _state != nullptr; }
    int channels() const { return _channels; }

    // Returns frames per channel written into samples, or a negative library code (logged).
    int Decode(const uint8_t* packet, size_t size, std::vector<int16_t>& samples);

  private:
    OpusDecoder* _state = nullptr;
    int _sampleRate;
    int _channels;
};

}  // namespace audio_sidecar
