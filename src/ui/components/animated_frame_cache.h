#pragma once
// Decodes encoded images (GIF, WebP, PNG, any still format) into frames off the UI thread, once
// per content and size: views showing the same image share one frame list, which lives as long
// as one of them holds it. Sizes from peers are untrusted, so every decode is bounded.

#include <QByteArray>
#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QSize>
#include <functional>
#include <memory>
#include <optional>

namespace tarvex {

struct GifFrame {
    QImage image;
    int durationMs = 100;
};

struct AnimatedFrameSet {
    QList<GifFrame> frames;
    qint64 decodedBytes = 0;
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
    // Reading stops at this many frames or decoded bytes; what was read so far is shown.
    static constexpr int kMaxFrames = 1000;
    static constexpr qint64 kMaxDecodedBytes = 96LL * 1024 * 1024;
    static constexpr int kMinFrameMs = 20;
    static constexpr int kShortFrameMs = 100;

    static AnimatedFrameCache& instance();

    // `target` holds device pixels per dimension, 0 for none; frames keep the aspect ratio and
    // are never upscaled. `done` runs on the UI thread with the frames, or none when the bytes
    // cannot be decoded.
    void decode(const QByteArray& bytes, QSize target, bool firstFrameOnly,
                std::function<void(SharedFrames)> done);

    // The synchronous decode the workers run; public for benchmarks and tests.
    static SharedFrames decodeNow(const QByteArray& bytes, QSize target, bool firstFrameOnly);
    // The scaled size of a `source` picture for `target`.
    static QSize scaledSize(QSize source, QSize target);
    static int frameDuration(int ms) { return ms >= kMinFrameMs ? ms : kShortFrameMs; }

    int liveEntries() const;

  private:
    struct Pending {
        QList<std::function<void(SharedFrames)>> waiters;
    };
    QHash<QByteArray, std::weak_ptr<const AnimatedFrameSet>> _live;
    QHash<QByteArray, Pending> _pending;
};

}  // namespace tarvex
