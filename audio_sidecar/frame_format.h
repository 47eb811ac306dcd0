#pragma once

#include <cstddef>
#include <cstdint>

namespace audio_sidecar {

// Layout constants of the binary records on standard input and output. Every record starts with a
// 16-bit little-endian length that counts the bytes after it.
inline constexpr size_t kLengthBytes = 2;
inline constexpr size_t kSequenceBytes = 4;
inline constexpr size_t kOpusHeaderBytes = kLengthBytes + kSequenceBytes;
inline constexpr size_t kMaxOpusPacketBytes = 4000;
inline constexpr uint32_t kMinOpusRecordLength = 5;                                     // sequence + 1 byte
inline constexpr uint32_t kMaxOpusRecordLength = kSequenceBytes + kMaxOpusPacketBytes;  // 4004
inline constexpr uint32_t kControlMarker = 0xFFFFFFFFu;
inline constexpr uint8_t kControlSetGain = 1;
inline constexpr uint32_t kGainRecordLength = 9;
inline constexpr uint32_t kPcmFrameHeaderBytes = 4;  // stream id, rate, channels

inline uint16_t ReadLe16(const uint8_t* p) {
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

inline uint32_t ReadLe32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
           (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

inline void WriteLe16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

inline void WriteLe32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace audio_sidecar
