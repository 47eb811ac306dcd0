#include "tarvex/media/video_frames.h"

#include <QMetaObject>

namespace tarvex::media {

VideoFrames& VideoFrames::instance() {
    static VideoFrames* frames = new VideoFrames();  // lives for the process
    return *frames;
}

qint64 VideoFrames::allocate() {
    std::lock_guard lock(_mutex);
    const qint64 id = _next++;
    _frames.insert(id, QImage());
    return id;
}

void VideoFrames::release(qint64 textureId) {
    std::lock_guard lock(_mutex);
    _frames.remove(textureId);
}

bool VideoFrames::exists(qint64 textureId) const {
    std::lock_guard lock(_mutex);
    return _frames.contains(textureId);
}

void VideoFrames::publish(qint64 textureId, QImage frame) {
    {
        std::lock_guard lock(_mutex);
        auto it = _frames.find(textureId);
        if (it == _frames.end()) return;
        *it = std::move(frame);
    }
    // Queued even on the registry's own thread, so a publisher never re-enters a view's paint.
    QMetaObject::invokeMethod(
        this, [this, textureId] { emit frameArrived(textureId); }, Qt::QueuedConnection);
}

QImage VideoFrames::latest(qint64 textureId) const {
    std::lock_guard lock(_mutex);
    return _frames.value(textureId);
}

}  // namespace tarvex::media
