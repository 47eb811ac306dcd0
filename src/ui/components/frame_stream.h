#pragma once
// Plays an animation too large to keep whole: one reader decodes it on a worker thread as it
// plays, at the size shown, keeping the frame shown and at most `kAhead` more. At the end it
// starts again from the first frame. A stream takes one of the frame cache's places for streams
// while it lives (see AnimatedFrameCache::kMaxStreams).

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QSize>
#include <memory>
#include <optional>

#include "animated_frame_cache.h"

namespace tarvex {

class FrameStream : public QObject {
    Q_OBJECT
  public:
    static constexpr int kAhead = 2;

    // None when no place for a stream is free or the animation's canvas is larger than a stream
    // decodes.
    static std::unique_ptr<FrameStream> open(const QByteArray& bytes, QSize target);
    ~FrameStream() override;

    // The next frame when it is decoded (and the decoding of the following ones goes on); none
    // while it is not, `frameReady` says when.
    std::optional<GifFrame> takeNext();
    // The decoded frames waiting to be shown, in bytes.
    qint64 heldBytes() const;
    // False once the animation could not be read again (the stream then stands still).
    bool isReadable() const { return !_failed; }

  signals:
    void frameReady();

  private:
    struct Reader;
    FrameStream(std::shared_ptr<Reader> reader);
    void decodeAhead();

    std::shared_ptr<Reader> _reader;
    QList<GifFrame> _ready;
    bool _inFlight = false;
    bool _failed = false;
};

}  // namespace tarvex
