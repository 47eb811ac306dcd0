/*
 * Turns each key the application sets into an AES key and keeps it in a numbered slot, from which
 * cryptors fetch a copy. The slow derivation runs before the lock is taken, so streaming threads
 * wait only for a short copy. Old keys are wiped when replaced and when the provider ends.
 */
#include "frame_key_provider.h"

#include <openssl/evp.h>
#include <sodium.h>

namespace tarvex::media {
namespace {
constexpr int kDerivationRounds = 100000;
}

FrameKeyProvider::FrameKeyProvider(const QVariantMap& options) {
    _salt = options.value(QStringLiteral("ratchetSalt")).toByteArray();
    bool ok = false;
    const int ring = options.value(QStringLiteral("keyRingSize")).toInt(&ok);
    // A missing or out-of-range size leaves the default: 0 and 300 both give 16 slots, while 256
    // is accepted.
    if (ok && ring >= 1 && ring <= 256) _ringSize = ring;
    _keys.resize(_ringSize);
}

FrameKeyProvider::~FrameKeyProvider() {
    for (auto& key : _keys) {
        if (key) sodium_memzero(key->data(), key->size());
    }
}

bool FrameKeyProvider::setSharedKey(int keyIndex, const QByteArray& key) {
    if (keyIndex < 0 || keyIndex >= _ringSize || key.isEmpty()) return false;
    FrameKey derived{};
    if (PKCS5_PBKDF2_HMAC(key.constData(), key.size(),
                          reinterpret_cast<const unsigned char*>(_salt.constData()), _salt.size(),
                          kDerivationRounds, EVP_sha256(), derived.size(), derived.data()) != 1)
        return false;
    std::lock_guard lock(_mutex);
    if (_keys[keyIndex]) sodium_memzero(_keys[keyIndex]->data(), _keys[keyIndex]->size());
    _keys[keyIndex] = derived;
    // Wipes the local copy too; unlike a plain memset before a return, sodium_memzero is not
    // optimised away.
    sodium_memzero(derived.data(), derived.size());
    return true;
}

std::optional<FrameKey> FrameKeyProvider::key(int keyIndex) const {
    std::lock_guard lock(_mutex);
    if (keyIndex < 0 || keyIndex >= _ringSize) return std::nullopt;
    // A slot inside the ring that was never set is also returned as nullopt.
    return _keys[keyIndex];
}

}  // namespace tarvex::media
