#pragma once
// The process's video textures: the engine draws decoded frames into a texture named by an integer,
// and video views in the same process paint the newest frame of a texture. Frames are implicitly
// shared images, so handing one to a painter copies no pixels. Publishing is allowed from any thread.
//
// frameArrived is delivered on the application's thread (the one running QCoreApplication's event
// loop), whichever thread made the registry or publishes: the engine's threads run no Qt event loop,
// and a notice queued to an object living on one of them is never delivered. Notices are coalesced:
// a texture has at most one undelivered notice, frames published before it is delivered replace
// each other, and the notice shows the newest one, so a view that paints slower than frames come
// paints the latest frame and nothing piles up.

#include <QHash>
#include <QImage>
#include <QObject>

#include <mutex>

namespace tarvex::media {

class VideoFrames : public QObject {
    Q_OBJECT
  public:
    static VideoFrames& instance();

    // A new texture id (1, 2, ...), never reused in the process.
    qint64 allocate();
    void release(qint64 textureId);
    bool exists(qint64 textureId) const;

    // Replaces the texture's frame; ignored for a released texture.
    void publish(qint64 textureId, QImage frame);

    // The newest frame, or a null image before the first one.
    QImage latest(qint64 textureId) const;

  signals:
    void frameArrived(qint64 textureId);

  private:
    struct Texture {
        QImage frame;
        bool noticePending = false;  // a frameArrived is queued to the application's thread
    };

    VideoFrames() = default;
    void deliverNotice(qint64 textureId);

    mutable std::mutex _mutex;
    qint64 _next = 1;
    QHash<qint64, Texture> _textures;
};

}  // namespace tarvex::media
