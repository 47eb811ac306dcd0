/*
 * Seals and opens single frames with AES-256-GCM, through libsodium where it can run and through
 * OpenSSL otherwise. sealFrame and openFrame work out the same offsets from the codec and the
 * first byte of the frame, then hand the pointers to one of the two backends. Both backends
 * produce the same bytes, so either side may use either one. No state is kept between frames
 * except the choice of backend.
 */
#include "frame_cipher.h"

#include <openssl/evp.h>
#include <sodium.h>

#include <atomic>
#include <memory>

namespace tarvex::media {
namespace {

std::atomic<bool> forceOpenSsl{false};

bool sodiumAes() {
    // The static runs once, even with several threads arriving together. sodium_init returns a
    // negative number only on failure; 1 means it was already initialised.
    static const bool available = sodium_init() >= 0 && crypto_aead_aes256gcm_is_available() == 1;
    // The override is read on each call, so a switch takes effect with the next frame.
    return available && !forceOpenSsl.load();
}

struct CtxFree {
    void operator()(EVP_CIPHER_CTX* ctx) const { EVP_CIPHER_CTX_free(ctx); }
};
using Ctx = std::unique_ptr<EVP_CIPHER_CTX, CtxFree>;

// OpenSSL path: ciphertext and tag written to `out` (size plain + 16).
bool opensslSeal(const FrameKey& key, const std::uint8_t* nonce, const std::uint8_t* aad, int aadSize,
                 const std::uint8_t* plain, int plainSize, std::uint8_t* out) {
    Ctx ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    // The nonce length is not set because 12 bytes, the size of kFrameNonceBytes, is OpenSSL's
    // default for GCM.
    if (!ctx || EVP_EncryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce) != 1)
        return false;
    // A null output marks the input as associated data: authenticated, not encrypted. It has to go
    // in before the payload.
    if (aadSize > 0 && EVP_EncryptUpdate(ctx.get(), nullptr, &len, aad, aadSize) != 1) return false;
    if (plainSize > 0 && EVP_EncryptUpdate(ctx.get(), out, &len, plain, plainSize) != 1) return false;
    // GCM adds no bytes here, but this completes the tag, which can be fetched only afterwards.
    if (EVP_EncryptFinal_ex(ctx.get(), out + plainSize, &len) != 1) return false;
    return EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_GET_TAG, kFrameTagBytes, out + plainSize) == 1;
}

// The tag follows the ciphertext, as the frame lays them out.
bool opensslOpen(const FrameKey& key, const std::uint8_t* nonce, const std::uint8_t* aad, int aadSize,
                 const std::uint8_t* sealed, int cipherSize, std::uint8_t* out) {
    Ctx ctx(EVP_CIPHER_CTX_new());
    int len = 0;
    if (!ctx || EVP_DecryptInit_ex(ctx.get(), EVP_aes_256_gcm(), nullptr, key.data(), nonce) != 1)
        return false;
    if (aadSize > 0 && EVP_DecryptUpdate(ctx.get(), nullptr, &len, aad, aadSize) != 1) return false;
    if (cipherSize > 0 && EVP_DecryptUpdate(ctx.get(), out, &len, sealed, cipherSize) != 1) return false;
    // The control call takes a non-const pointer although it only reads the tag.
    auto* tag = const_cast<std::uint8_t*>(sealed + cipherSize);
    if (EVP_CIPHER_CTX_ctrl(ctx.get(), EVP_CTRL_GCM_SET_TAG, kFrameTagBytes, tag) != 1) return false;
    // The tag is checked only here, when `out` already holds decrypted bytes. On false the caller
    // must throw them away.
    return EVP_DecryptFinal_ex(ctx.get(), out + cipherSize, &len) == 1;
}

}  // namespace

int clearHeaderBytes(FrameCodec codec, const std::uint8_t* data, int size) {
    if (codec != FrameCodec::Vp8 || size <= 0) return 0;
    // Bit 0 of the first byte is 0 on a key frame.
    const int wanted = (data[0] & 0x01) == 0 ? 10 : 3;
    // A frame shorter than its header stays wholly in clear: a 6-byte key frame gives 6 and leaves
    // an empty body.
    return wanted < size ? wanted : size;
}

std::optional<QByteArray> sealFrame(const FrameKey& key, int keyIndex, FrameCodec codec,
                                    const std::uint8_t* data, int size) {
    // The index has to fit the single byte at the end of the frame.
    if (size < 0 || keyIndex < 0 || keyIndex > 255) return std::nullopt;
    const int header = clearHeaderBytes(codec, data, size);
    const int shim = codec == FrameCodec::Vp8 ? kVp8ShimBytes : 0;
    const int body = size - header;
    // A 1000-byte VP8 key frame becomes 1000 + 8 + 29 = 1037 bytes: header 10, shim up to 18,
    // ciphertext up to 1008, tag up to 1024, nonce up to 1036, then the index.
    QByteArray out(size + shim + kFrameTrailerBytes, Qt::Uninitialized);
    auto* o = reinterpret_cast<std::uint8_t*>(out.data());
    std::copy(data, data + header, o);
    std::fill(o + header, o + header + shim, std::uint8_t{0});
    std::uint8_t* cipher = o + header + shim;
    // The tag must directly follow the ciphertext, since opensslSeal writes both through one
    // pointer.
    std::uint8_t* tag = cipher + body;
    std::uint8_t* nonce = tag + kFrameTagBytes;
    // Each frame needs a fresh nonce, as repeating one under the same key breaks GCM.
    randombytes_buf(nonce, kFrameNonceBytes);
    o[out.size() - 1] = static_cast<std::uint8_t>(keyIndex);
    if (sodiumAes()) {
        unsigned long long macLen = 0;
        if (crypto_aead_aes256gcm_encrypt_detached(cipher, tag, &macLen, data + header, body, data, header,
                                                   nullptr, nonce, key.data()) != 0)
            return std::nullopt;
    } else if (!opensslSeal(key, nonce, data, header, data + header, body, cipher)) {
        return std::nullopt;
    }
    return out;
}

std::optional<int> sealedFrameKeyIndex(const std::uint8_t* data, int size) {
    if (size < kFrameTrailerBytes) return std::nullopt;
    return data[size - 1];
}

std::optional<QByteArray> openFrame(const FrameKey& key, FrameCodec codec, const std::uint8_t* data,
                                    int size) {
    const int shim = codec == FrameCodec::Vp8 ? kVp8ShimBytes : 0;
    // Checked before the subtraction, so plainSize can't be negative.
    if (size < kFrameTrailerBytes + shim) return std::nullopt;
    const int plainSize = size - kFrameTrailerBytes - shim;
    // Repeats the sender's calculation: 1037 - 29 - 8 = 1000, which gives the same 10-byte header.
    // If the key-frame bit was changed on the way, the boundaries move and the tag fails.
    const int header = clearHeaderBytes(codec, data, plainSize);
    const int body = plainSize - header;
    const std::uint8_t* cipher = data + header + shim;
    // The shim is not part of the associated data, so the tag does not cover it; this check does.
    for (int i = 0; i < shim; ++i) {
        if (data[header + i] != 0) return std::nullopt;
    }
    const std::uint8_t* tag = cipher + body;
    const std::uint8_t* nonce = tag + kFrameTagBytes;
    QByteArray out(plainSize, Qt::Uninitialized);
    auto* o = reinterpret_cast<std::uint8_t*>(out.data());
    std::copy(data, data + header, o);
    if (sodiumAes()) {
        if (crypto_aead_aes256gcm_decrypt_detached(o + header, nullptr, cipher, body, tag, data, header,
                                                   nonce, key.data()) != 0)
            return std::nullopt;
    } else if (!opensslOpen(key, nonce, data, header, cipher, body, o + header)) {
        return std::nullopt;
    }
    return out;
}

const char* frameCipherBackend() {
    return sodiumAes() ? "libsodium" : "openssl";
}

void forceOpenSslFrameCipher(bool force) {
    forceOpenSsl = force;
}

}  // namespace tarvex::media
