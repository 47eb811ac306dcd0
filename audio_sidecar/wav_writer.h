#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace audio_sidecar {

// Writes 16-bit PCM into a RIFF/WAVE file whose sizes are filled in on Close.
class WavWriter {
  public:
    WavWriter() = default;
    ~WavWriter();
    WavWriter(const WavWriter&) = delete;
    WavWriter& operator=(const WavWriter&) = delete;

    // Creates or truncates the file and writes the 44-byte header; false (silently) on failure.
    bool Open(const std::string& path, uint32_t sampleRate, int channels, int bitsPerSample);

    // Appends sample bytes exactly as given. Bytes that would push the file past the 32-bit size
    // fields are refused, so the header never lies about the data; returns false then.
    bool Append(const void* data, size_t bytes);

    void Close();
    bool IsOpen() const { return _file != nullptr; }
    uint32_t dataBytes() const { return _dataBytes; }

  private:
    std::FILE* _file = nullptr;
    uint32_t _sampleRate = 0;
    int _channels = 0;
    int _bitsPerSample = 0;
    int _blockAlign = 0;
    uint32_t _dataBytes = 0;
    bool _fullLogged = false;
};

}  // namespace audio_sidecar
