#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct OpusEncoder;

namespace audio_sidecar {

// Owns one Opus encoder with the settings every sending path uses (128000 bit/s, complexity 10)
// and turns one chunk of interleaved 16-bit samples into one packet.
class OpusPacketEncoder {
  public:
    static constexpr int kDefaultBitrate = 128000;
    static constexpr int kComplexity = 10;
    static constexpr size_t kMaxPacketBytes = 4000;

    OpusPacketEncoder(int sampleRate, int channels, int application);
    ~OpusPacketEncoder();
    OpusPacketEncoder(const OpusPacketEncoder&) = delete;
    OpusPacketEncoder& operator=(const OpusPacketEncoder&) = delete;

    bool HasState() const { return _state != nullptr; }
    int lookahead() const { return _lookahead; }

    // Returns the packet length at the start of output, or a negative library code (logged).
    int Encode(const int16_t* samples, size_t frames, std::vector<uint8_t>& output);
    void SetBitrate(int bitsPerSecond);

  private:
    OpusEncoder* _state = nullptr;
    int _sampleRate;
    int _channels;
    int _lookahead = 0;
};

}  // namespace audio_sidecar
