/*
 * Decides for one encoded frame at a time whether it passes unchanged, is replaced by its sealed
 * or opened form, or is dropped. process() asks the shared provider for the key on each frame, so
 * a new key applies from the next one. Once enabled, each path through it ends in report(), which
 * keeps the latest state and tells the listener.
 */
#include "frame_cryptor.h"

#include "frame_key_provider.h"

namespace tarvex::media {

FrameCryptor::FrameCryptor(FrameCryptorDirection direction, FrameCodec codec,
                           std::shared_ptr<FrameKeyProvider> keys)
    : _direction(direction), _codec(codec), _keys(std::move(keys)) {}

// An index outside the key ring is refused and the current one stays in use.
bool FrameCryptor::setKeyIndex(int keyIndex) {
    if (keyIndex < 0 || keyIndex >= _keys->keyRingSize()) return false;
    _keyIndex = keyIndex;
    return true;
}

void FrameCryptor::setStateListener(StateListener listener) {
    std::lock_guard lock(_mutex);
    _listener = std::move(listener);
}

QString FrameCryptor::state() const {
    std::lock_guard lock(_mutex);
    return QString::fromLatin1(_state);
}

void FrameCryptor::report(const char* state) {
    StateListener listener;
    {
        std::lock_guard lock(_mutex);
        // A repeated state stops here, so a long run of failing frames notifies the listener once.
        if (_state == state) return;
        _state = state;
        listener = _listener;
    }
    // Called without the lock, so the listener may itself call state() or setStateListener().
    if (listener) listener(QString::fromLatin1(state));
}

FrameCryptor::Outcome FrameCryptor::process(const std::uint8_t* data, int size) {
    // A disabled cryptor leaves the media as it is, in both directions.
    if (!_enabled) return {};
    ++_processed;
    if (_direction == FrameCryptorDirection::Sender) {
        // Read once, so that the key and the index written into the frame belong together even if
        // setKeyIndex() runs meanwhile.
        const int index = _keyIndex;
        const auto key = _keys->key(index);
        // Never send a frame in clear while encryption is on: without a key it is dropped.
        if (!key) {
            ++_dropped;
            report(kMissingKey);
            return {Outcome::Drop, {}};
        }
        auto sealed = sealFrame(*key, index, _codec, data, size);
        if (!sealed) {
            ++_dropped;
            report(kEncryptionFailed);
            return {Outcome::Drop, {}};
        }
        report(kOk);
        return {Outcome::Replace, std::move(*sealed)};
    }
    const auto index = sealedFrameKeyIndex(data, size);
    if (!index) {
        ++_dropped;
        report(kDecryptionFailed);
        return {Outcome::Drop, {}};
    }
    // The frame names its key, and _keyIndex plays no part in receiving, so the sender can change
    // keys without telling this side.
    const auto key = _keys->key(*index);
    if (!key) {
        ++_dropped;
        report(kMissingKey);
        return {Outcome::Drop, {}};
    }
    auto opened = openFrame(*key, _codec, data, size);
    if (!opened) {
        ++_dropped;
        report(kDecryptionFailed);
        return {Outcome::Drop, {}};
    }
    report(kOk);
    return {Outcome::Replace, std::move(*opened)};
}

}  // namespace tarvex::media
