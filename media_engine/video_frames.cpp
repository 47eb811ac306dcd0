#include "tarvex/media/video_frames.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QThread>

namespace tarvex::media {

VideoFrames& VideoFrames::instance() {
    static VideoFrames* frames = [] {
        auto* made = new VideoFrames();  // lives for the process
        // The first user may be an engine thread; the registry belongs to the application's.
        if (QCoreApplication* app = QCoreApplication::instance()) made->moveToThread(app->thread());
        return made;
    }();
    return *frames;
}

qint64 VideoFrames::allocate() {
    std::lock_guard lock(_mutex);
    const qint64 id = _next++;
    _textures.insert(id, Texture());
    return id;
}

void VideoFrames::release(qint64 textureId) {
    std::lock_guard lock(_mutex);
    _textures.remove(textureId);
}

bool VideoFrames::exists(qint64 textureId) const {
    std::lock_guard lock(_mutex);
    return _textures.contains(textureId);
}

void VideoFrames::publish(qint64 textureId, QImage frame) {
    QCoreApplication* app = QCoreApplication::instance();
    {
        std::lock_guard lock(_mutex);
        auto it = _textures.find(textureId);
        if (it == _textures.end()) return;
        it->frame = std::move(frame);
        // The notice on its way shows this frame too.
        if (it->noticePending || !app) return;
        it->noticePending = true;
    }
    // Queued to the application's event loop even from its own thread, so a publisher never
    // re-enters a view's paint.
    QMetaObject::invokeMethod(
        app, [this, textureId] { deliverNotice(textureId); }, Qt::QueuedConnection);
}

void VideoFrames::deliverNotice(qint64 textureId) {
    {
        std::lock_guard lock(_mutex);
        auto it = _textures.find(textureId);
        if (it == _textures.end()) return;
        // Cleared before the views hear it: a frame published from now on sends a notice again.
        it->noticePending = false;
    }
    emit frameArrived(textureId);
}

QImage VideoFrames::latest(qint64 textureId) const {
    std::lock_guard lock(_mutex);
    return _textures.value(textureId).frame;
}

}  // namespace tarvex::media
