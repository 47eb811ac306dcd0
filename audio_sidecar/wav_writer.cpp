#include "audio_sidecar/wav_writer.h"

#include <cstring>

#include "audio_sidecar/frame_format.h"
#include "audio_sidecar/log.h"

namespace audio_sidecar {
namespace {

constexpr uint32_t kHeaderBytes = 44;
// The RIFF chunk size is data + 36 and must fit in 32 bits.
constexpr uint64_t kMaxDataBytes = 0xFFFFFFFFull - 36;

}  // namespace

WavWriter::~WavWriter() {
    Close();
}

bool WavWriter::Open(const std::string& path, uint32_t sampleRate, int channels, int bitsPerSample) {
    Close();
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) return false;
    _file = file;
    _sampleRate = sampleRate;
    _channels = channels;
    _bitsPerSample = bitsPerSample;
    _blockAlign = channels * bitsPerSample / 8;
    _dataBytes = 0;
    _fullLogged = false;

    uint8_t header[kHeaderBytes] = {};
    std::memcpy(header, "RIFF", 4);
    std::memcpy(header + 8, "WAVE", 4);
    std::memcpy(header + 12, "fmt ", 4);
    WriteLe32(header + 16, 16);
    WriteLe16(header + 20, 1);
    WriteLe16(header + 22, static_cast<uint16_t>(channels));
    WriteLe32(header + 24, sampleRate);
    WriteLe32(header + 28, static_cast<uint32_t>(_blockAlign) * sampleRate);
    WriteLe16(header + 32, static_cast<uint16_t>(_blockAlign));
    WriteLe16(header + 34, static_cast<uint16_t>(bitsPerSample));
    std::memcpy(header + 36, "data", 4);
    std::fwrite(header, 1, sizeof(header), _file);
    return true;
}

bool WavWriter::Append(const void* data, size_t bytes) {
    if (_file == nullptr) return false;
    if (_dataBytes + static_cast<uint64_t>(bytes) > kMaxDataBytes) {
        if (!_fullLogged) {
            Log("WARNING: WAV file reached its 4 GiB size limit; later audio is not written");
            _fullLogged = true;
        }
        return false;
    }
    std::fwrite(data, 1, bytes, _file);
    _dataBytes += static_cast<uint32_t>(bytes);
    return true;
}

void WavWriter::Close() {
    if (_file == nullptr) return;
    uint8_t size[4];
    WriteLe32(size, _dataBytes + 36);
    std::fseek(_file, 4, SEEK_SET);
    std::fwrite(size, 1, 4, _file);
    WriteLe32(size, _dataBytes);
    std::fseek(_file, 40, SEEK_SET);
    std::fwrite(size, 1, 4, _file);
    std::fclose(_file);
    _file = nullptr;
}

}  // namespace audio_sidecar
