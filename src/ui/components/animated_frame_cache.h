#pragma once
// Decodes encoded images (GIF, WebP, PNG, any still format) into frames off the UI thread, once
// per content and size: views showing the same image share one frame list, which lives as long
// as one of them holds it. Sizes from peers are untrusted, so every decode is bounded, and so is
// what the decoded frames hold in all: an animation whose frames would not fit is kept as its
// first frame and played by a frame stream (frame_stream.h), which decodes as it plays.

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSize>
#include <functional>
#include <memory>
#include <optional>

class QImageReader;

namespace tarvex {

struct GifFrame {
    QImage image;
    int durationMs = 100;
};

struct AnimatedFrameSet {
    QList<GifFrame> frames;
    qint64 decodedBytes = 0;
    // The animation did not fit what a whole decode may keep: `frames` holds its first frame
    // only, and the rest is decoded as it plays.
    bool streamed = false;
    // The frames the animation has: `frames`' count, or for a streamed one what its header says
    // (0 when it does not say).
    int frameCount = 0;
};

using SharedFrames = std::shared_ptr<const AnimatedFrameSet>;

class AnimatedFrameCache : public QObject {
    Q_OBJECT
  public:
    // A picture wider or taller than this, or with more pixels, is refused before decoding.
    static constexpr int kMaxSourceSide = 16384;
    static constexpr qint64 kMaxSourcePixels = 64LL * 1024 * 1024;
    // Frames are never kept larger than this on either side, whatever the box asks for.
    static constexpr int kMaxFrameSide = 2048;
    // Reading stops at this many frames; what was read so far is shown.
    static constexpr int kMaxFrames = 1000;
    // An animation is kept whole only while its frames take at most this many bytes, and only
    // while all frame lists alive together stay within the second figure; past either it is
    // streamed.
    static constexpr qint64 kMaxWholeAnimationBytes = 16LL * 1024 * 1024;
    static constexpr qint64 kMaxLiveBytes = 64LL * 1024 * 1024;
    // Streams playing at once, and the largest canvas a stream decodes (its reader holds one
    // canvas of this size); an animation past it, or one more stream, shows its first frame.
    static constexpr int kMaxStreams = 2;
    static constexpr qint64 kMaxStreamSourcePixels = 4096LL * 4096;
    static constexpr int kMinFrameMs = 20;
    static constexpr int kShortFrameMs = 100;

    static AnimatedFrameCache& instance();

    // `target` holds device pixels per dimension, 0 for none; frames keep the aspect ratio and
    // are never upscaled. `done` runs on the UI thread with the frames, or none when the bytes
    // cannot be decoded.
    void decode(const QByteArray& bytes, QSize target, bool firstFrameOnly,
                std::function<void(SharedFrames)> done);

    // The synchronous decode the workers run; public for benchmarks and tests. An animation whose
    // frames pass `wholeBytes` comes back streamed.
    static SharedFrames decodeNow(const QByteArray& bytes, QSize target, bool firstFrameOnly,
                                  qint64 wholeBytes = kMaxWholeAnimationBytes);
    // Reads the next frame from `reader` at the cache's bounds for `target`: a null image at the
    // end, when the reader fails or a frame is larger than the limits.
    static QImage readFrame(QImageReader& reader, QSize target);
    // Prepares a reader over `buffer` for `target`; false when the picture's header announces a
    // size past the limits.
    static bool openReader(QImageReader& reader, QSize target);
    // The scaled size of a `source` picture for `target`.
    static QSize scaledSize(QSize source, QSize target);
    static int frameDuration(int ms) { return ms >= kMinFrameMs ? ms : kShortFrameMs; }

    int liveEntries() const;
    // The bytes of every frame list alive.
    qint64 liveBytes() const;

    // A place for one more stream; false when as many play as may.
    bool acquireStream();
    void releaseStream();
    int streamsPlaying() const { return _streams; }

  private:
    struct Pending {
        QList<std::function<void(SharedFrames)>> waiters;
    };
    QHash<QByteArray, std::weak_ptr<const AnimatedFrameSet>> _live;
    QHash<QByteArray, Pending> _pending;
    int _streams = 0;
};

}  // namespace tarvex
