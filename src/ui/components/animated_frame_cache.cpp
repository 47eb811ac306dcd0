#include "animated_frame_cache.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QImageReader>
#include <QPointer>
#include <QThreadPool>
#include <cmath>

namespace tarvex {

AnimatedFrameCache& AnimatedFrameCache::instance() {
    static AnimatedFrameCache cache;
    return cache;
}

QSize AnimatedFrameCache::scaledSize(QSize source, QSize target) {
    if (source.isEmpty()) return source;
    double scale = 1.0;
    const bool w = target.width() > 0, h = target.height() > 0;
    // Large enough to cover the box in both dimensions, keeping the picture's own proportions.
    if (w && h)
        scale = std::max(double(target.width()) / source.width(), double(target.height()) / source.height());
    else if (w)
        scale = double(target.width()) / source.width();
    else if (h)
        scale = double(target.height()) / source.height();
    scale = std::min(scale, 1.0);
    scale = std::min(scale, double(kMaxFrameSide) / std::max(source.width(), source.height()));
    return QSize(std::max(1, int(std::lround(source.width() * scale))),
                 std::max(1, int(std::lround(source.height() * scale))));
}

SharedFrames AnimatedFrameCache::decodeNow(const QByteArray& bytes, QSize target, bool firstFrameOnly) {
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    const QSize source = reader.size();
    if (source.isValid()) {
        if (source.width() > kMaxSourceSide || source.height() > kMaxSourceSide ||
            qint64(source.width()) * source.height() > kMaxSourcePixels)
            return nullptr;
    }
    const bool canScale = reader.supportsOption(QImageIOHandler::ScaledSize) && source.isValid();
    if (canScale) reader.setScaledSize(scaledSize(source, target));

    auto set = std::make_shared<AnimatedFrameSet>();
    while (set->frames.size() < kMaxFrames) {
        QImage image;
        if (!reader.read(&image) || image.isNull()) break;
        // Every frame is checked: a stream may change its canvas after the header.
        if (image.width() > kMaxSourceSide || image.height() > kMaxSourceSide) return nullptr;
        const QSize want = scaledSize(image.size(), target);
        if (want != image.size()) image = image.scaled(want, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        set->decodedBytes += image.sizeInBytes();
        set->frames.append(GifFrame{image, frameDuration(reader.nextImageDelay())});
        if (firstFrameOnly || set->decodedBytes >= kMaxDecodedBytes) break;
        if (reader.imageCount() > 0 && set->frames.size() >= reader.imageCount()) break;
    }
    if (set->frames.isEmpty()) return nullptr;
    return set;
}

void AnimatedFrameCache::decode(const QByteArray& bytes, QSize target, bool firstFrameOnly,
                                std::function<void(SharedFrames)> done) {
    QByteArray key = QCryptographicHash::hash(bytes, QCryptographicHash::Sha256);
    key += QByteArray::number(target.width()) + 'x' + QByteArray::number(target.height()) +
           (firstFrameOnly ? "f" : "a");
    if (auto live = _live.value(key).lock()) {
        done(live);
        return;
    }
    auto it = _pending.find(key);
    if (it != _pending.end()) {
        it->waiters.append(std::move(done));
        return;
    }
    _pending[key].waiters.append(std::move(done));
    QPointer<AnimatedFrameCache> self(this);
    QThreadPool::globalInstance()->start([self, key, bytes, target, firstFrameOnly] {
        SharedFrames frames = decodeNow(bytes, target, firstFrameOnly);
        if (!self) return;
        QMetaObject::invokeMethod(
            self.data(),
            [self, key, frames] {
                if (!self) return;
                const Pending pending = self->_pending.take(key);
                if (frames) self->_live.insert(key, frames);
                for (const auto& waiter : pending.waiters) waiter(frames);
                // Drop entries nobody holds any more, so the index does not grow without end.
                for (auto e = self->_live.begin(); e != self->_live.end();)
                    e = e->expired() ? self->_live.erase(e) : std::next(e);
            },
            Qt::QueuedConnection);
    });
}

int AnimatedFrameCache::liveEntries() const {
    int n = 0;
    for (const auto& e : _live) n += e.expired() ? 0 : 1;
    return n;
}

}  // namespace tarvex

#include "moc_animated_frame_cache.cpp"
