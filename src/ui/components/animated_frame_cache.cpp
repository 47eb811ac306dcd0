/*
 * Turns encoded bytes into bounded, scaled frame lists on the global thread pool and shares each
 * list among the callers that asked for the same content, size and mode. `decode` first looks for
 * a list still alive, then for a decode under way, and only then starts a worker, which runs
 * `decodeNow` and queues the result back to the cache's thread. The two indexes are read and
 * changed on that thread alone. The live index holds weak pointers, so the views' own references
 * decide how long frames stay in memory.
 */
#include "animated_frame_cache.h"

#include <QBuffer>
#include <QCryptographicHash>
#include <QImageReader>
#include <QPointer>
#include <QThreadPool>
#include <algorithm>
#include <cmath>

namespace tarvex {

// The cache belongs to the thread that makes the first call, and queued results are delivered
// there, so that first call has to come from the UI thread.
AnimatedFrameCache& AnimatedFrameCache::instance() {
    static AnimatedFrameCache cache;
    return cache;
}

// A 400x200 picture for a 100x100 box gets the larger of 0.25 and 0.5, so it becomes 200x100 and
// covers the box. A dimension of 0 sets no demand.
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
    // The side limit holds even without a target: 4000x1000 becomes 2048x512. The floor of 1 below
    // keeps very thin pictures from vanishing, as 5000x1 would round to a height of 0.
    scale = std::min(scale, double(kMaxFrameSide) / std::max(source.width(), source.height()));
    return QSize(std::max(1, int(std::lround(source.width() * scale))),
                 std::max(1, int(std::lround(source.height() * scale))));
}

bool AnimatedFrameCache::openReader(QImageReader& reader, QSize target) {
    reader.setDecideFormatFromContent(true);
    const QSize source = reader.size();
    // A header that gives no size passes here; `readFrame` then checks the decoded picture's
    // sides. At the full side of 16384, a height of 4096 just meets the pixel limit and 4097 is
    // refused.
    if (source.isValid()) {
        if (source.width() > kMaxSourceSide || source.height() > kMaxSourceSide ||
            qint64(source.width()) * source.height() > kMaxSourcePixels)
            return false;
    }
    if (reader.supportsOption(QImageIOHandler::ScaledSize) && source.isValid())
        reader.setScaledSize(scaledSize(source, target));
    return true;
}

QImage AnimatedFrameCache::readFrame(QImageReader& reader, QSize target) {
    QImage image;
    if (!reader.read(&image) || image.isNull()) return {};
    // Every frame is checked: a stream may change its canvas after the header.
    if (image.width() > kMaxSourceSide || image.height() > kMaxSourceSide) return {};
    // Formats that cannot scale while decoding are scaled here. A frame the reader has already
    // scaled passes unchanged: 200x100 for a 100x100 box gives a factor of 1.
    const QSize want = scaledSize(image.size(), target);
    if (want != image.size()) image = image.scaled(want, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

SharedFrames AnimatedFrameCache::decodeNow(const QByteArray& bytes, QSize target, bool firstFrameOnly,
                                           qint64 wholeBytes) {
    QByteArray copy = bytes;
    QBuffer buffer(&copy);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    if (!openReader(reader, target)) return nullptr;

    auto set = std::make_shared<AnimatedFrameSet>();
    int announced = -1;
    while (set->frames.size() < kMaxFrames) {
        QImage image = readFrame(reader, target);
        if (image.isNull()) break;
        if (announced < 0) announced = reader.imageCount();
        // The first frame is taken whatever its size, since there must be something to show. With
        // 16 MiB allowed and 500x500 frames of 1,000,000 bytes each, 16 fit and the 17th turns the
        // set into a streamed one.
        if (!set->frames.isEmpty() && set->decodedBytes + image.sizeInBytes() > wholeBytes) {
            // Too much to keep whole: the first frame stands for it and the rest plays as decoded.
            set->streamed = true;
            set->frames.resize(1);
            set->decodedBytes = set->frames.first().image.sizeInBytes();
            set->frameCount = std::max(announced, 0);
            return set;
        }
        set->decodedBytes += image.sizeInBytes();
        // The delay is asked after the read, when it belongs to the frame just decoded. Delays
        // under 20 ms become 100 ms.
        set->frames.append(GifFrame{image, frameDuration(reader.nextImageDelay())});
        if (firstFrameOnly) break;
        if (announced > 0 && set->frames.size() >= announced) break;
    }
    if (set->frames.isEmpty()) return nullptr;
    set->frameCount = int(set->frames.size());
    return set;
}

// `done` may run before this returns, when the frames are already alive, so callers must have
// their own state ready first. Target and mode are part of the key, because the same bytes at
// another size give other frames.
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
    // Registered before the worker starts, so later requests for the same key join this decode
    // instead of starting their own.
    _pending[key].waiters.append(std::move(done));
    QPointer<AnimatedFrameCache> self(this);
    // What the frame lists alive leave of the shared budget; a decode finishing meanwhile may
    // take a little more, never more than one whole animation's share.
    const qint64 whole = std::clamp(kMaxLiveBytes - liveBytes(), qint64(0), kMaxWholeAnimationBytes);
    QThreadPool::globalInstance()->start([self, key, bytes, target, firstFrameOnly, whole] {
        SharedFrames frames = decodeNow(bytes, target, firstFrameOnly, whole);
        if (!self) return;
        QMetaObject::invokeMethod(
            self.data(),
            [self, key, frames] {
                if (!self) return;
                // The entry is taken out and the result indexed before the waiters run. A waiter
                // that asks for the same key again then finds the live list, or after a failure
                // starts a new decode, and never alters the list being walked.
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

qint64 AnimatedFrameCache::liveBytes() const {
    qint64 n = 0;
    for (const auto& e : _live)
        if (const SharedFrames frames = e.lock()) n += frames->decodedBytes;
    return n;
}

// Each true result takes a place that must be given back with one `releaseStream`.
bool AnimatedFrameCache::acquireStream() {
    if (_streams >= kMaxStreams) return false;
    ++_streams;
    return true;
}

void AnimatedFrameCache::releaseStream() {
    _streams = std::max(0, _streams - 1);
}

int AnimatedFrameCache::liveEntries() const {
    int n = 0;
    for (const auto& e : _live) n += e.expired() ? 0 : 1;
    return n;
}

}  // namespace tarvex

#include "moc_animated_frame_cache.cpp"
