#pragma once
// Sealing and opening of one encoded media frame under AES-256-GCM.
//
// A sealed frame is laid out as
//
//   clear header | shim | ciphertext | tag (16 bytes) | nonce (12 bytes) | key index (1 byte)
//
// The clear header is the first bytes of the encoded frame that the packetiser and depacketiser
// read: for VP8 the frame tag (3 bytes) and, on a key frame, the start code and dimensions (7 more),
// so the payloader marks key frames and the receiver learns the size without the key. Those bytes
// are authenticated as associated data, so a changed header fails the tag. The VP8 shim is 8 zero
// bytes: the payloader decodes the start of the first partition to count the frame's partitions,
// and zeros decode as "no segmentation, one partition" where ciphertext would make it fail on a
// partition size past the frame's end. Other codecs keep nothing in clear and have no shim. The
// nonce is random per frame (96 bits: no reuse within a key's life); the key index tells the
// receiver which of the provider's keys sealed the frame.

#include <QByteArray>

#include <array>
#include <cstdint>
#include <optional>

namespace tarvex::media {

using FrameKey = std::array<std::uint8_t, 32>;

enum class FrameCodec { Vp8, Other };

inline constexpr int kFrameTagBytes = 16;
inline constexpr int kFrameNonceBytes = 12;
inline constexpr int kFrameTrailerBytes = kFrameTagBytes + kFrameNonceBytes + 1;
inline constexpr int kVp8ShimBytes = 8;

// How many leading bytes of an encoded frame stay in clear for this codec.
int clearHeaderBytes(FrameCodec codec, const std::uint8_t* data, int size);

// Seals a frame; nullopt when the cipher failed.
std::optional<QByteArray> sealFrame(const FrameKey& key, int keyIndex, FrameCodec codec,
                                    const std::uint8_t* data, int size);

// The key index a sealed frame names, or nullopt when the frame is too short to be one.
std::optional<int> sealedFrameKeyIndex(const std::uint8_t* data, int size);

// Opens a sealed frame; nullopt when it is malformed or its tag does not verify.
std::optional<QByteArray> openFrame(const FrameKey& key, FrameCodec codec, const std::uint8_t* data,
                                    int size);

// Which implementation runs: "libsodium" where the CPU has AES-NI, else "openssl".
const char* frameCipherBackend();

// Tests run both implementations on one machine: sealed frames must open with either.
void forceOpenSslFrameCipher(bool force);

}  // namespace tarvex::media
