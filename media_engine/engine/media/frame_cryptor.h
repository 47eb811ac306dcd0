#pragma once
// One frame cryptor: seals the frames of one sender or opens those of one receiver with the keys of
// its key provider. The cryptor element calls process() on GStreamer's streaming thread; the
// application's thread sets the enabled flag and the key index. State changes go to the listener
// (from the streaming thread), once per change.

#include "frame_cipher.h"

#include <QByteArray>
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace tarvex::media {

class FrameKeyProvider;

enum class FrameCryptorDirection { Sender, Receiver };

class FrameCryptor {
  public:
    // The texts the application reads.
    static constexpr const char* kNew = "new";
    static constexpr const char* kOk = "ok";
    static constexpr const char* kDecryptionFailed = "decryptionFailed";
    static constexpr const char* kEncryptionFailed = "encryptionFailed";
    static constexpr const char* kInternalError = "internalError";
    static constexpr const char* kMissingKey = "missingKey";

    using StateListener = std::function<void(const QString& state)>;

    FrameCryptor(FrameCryptorDirection direction, FrameCodec codec, std::shared_ptr<FrameKeyProvider> keys);

    FrameCryptorDirection direction() const { return _direction; }
    FrameCodec codec() const { return _codec; }
    // The chain a cryptor is bound into knows what it carries; the element sets it when binding.
    void setCodec(FrameCodec codec) { _codec = codec; }

    void setEnabled(bool enabled) { _enabled = enabled; }
    bool enabled() const { return _enabled; }
    bool setKeyIndex(int keyIndex);
    int keyIndex() const { return _keyIndex; }

    // Called from the streaming thread; the listener may be replaced at any time.
    void setStateListener(StateListener listener);

    // What becomes of one frame.
    struct Outcome {
        enum Kind { Pass, Replace, Drop } kind = Pass;
        QByteArray frame;  // the new frame when kind is Replace
    };
    Outcome process(const std::uint8_t* data, int size);

    // Frames that were dropped because no key opened (or sealed) them, or they were malformed.
    quint64 droppedFrames() const { return _dropped; }
    quint64 processedFrames() const { return _processed; }
    QString state() const;

  private:
    void report(const char* state);

    const FrameCryptorDirection _direction;
    std::atomic<FrameCodec> _codec;
    const std::shared_ptr<FrameKeyProvider> _keys;
    std::atomic<bool> _enabled{false};
    std::atomic<int> _keyIndex{0};
    std::atomic<quint64> _dropped{0};
    std::atomic<quint64> _processed{0};
    mutable std::mutex _mutex;  // guards the listener and the last state
    StateListener _listener;
    const char* _state = kNew;
};

}  // namespace tarvex::media
