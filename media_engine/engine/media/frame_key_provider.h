#pragma once
// The shared keys of one key provider: a ring of key slots by index, each holding the AES key
// derived from the key bytes the application set. Cryptors on GStreamer's streaming threads read
// it while the application's thread sets keys, so every access takes the lock.

#include "frame_cipher.h"

#include <QByteArray>
#include <QVariantMap>

#include <mutex>
#include <optional>
#include <vector>

namespace tarvex::media {

class FrameKeyProvider {
  public:
    // Reads "ratchetSalt" and "keyRingSize" (1 to 256, default 16) of the provider options.
    explicit FrameKeyProvider(const QVariantMap& options);
    ~FrameKeyProvider();
    FrameKeyProvider(const FrameKeyProvider&) = delete;
    FrameKeyProvider& operator=(const FrameKeyProvider&) = delete;

    int keyRingSize() const { return _ringSize; }

    // Derives the frame key with PBKDF2-HMAC-SHA256 over the provider's salt; false when the index is
    // outside the ring or the key is empty.
    bool setSharedKey(int keyIndex, const QByteArray& key);

    std::optional<FrameKey> key(int keyIndex) const;

  private:
    QByteArray _salt;
    int _ringSize = 16;
    mutable std::mutex _mutex;
    std::vector<std::optional<FrameKey>> _keys;
};

}  // namespace tarvex::media
