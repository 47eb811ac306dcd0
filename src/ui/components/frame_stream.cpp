/*
 * Frames are decoded on the global thread pool a little ahead of playback and wait in _ready until
 * takeNext() removes them. Each finished decode returns to the interface thread as a queued call,
 * which stores the frame, emits frameReady() and asks for the next until kAhead are waiting. The
 * list and the flags are touched only in that call and in the stream's own methods, while the
 * worker uses just the shared reader.
 */
#include "frame_stream.h"

#include <QBuffer>
#include <QImageReader>
#include <QPointer>
#include <QThreadPool>
#include <mutex>

namespace tarvex {

// The reader and what it reads, shared with the worker decoding a frame so that it outlives a
// stream closed meanwhile. One frame is decoded at a time.
struct FrameStream::Reader {
    // The buffer reads straight from this array, so it must stay unchanged while reading. Being
    // declared before the buffer and the reader, it is destroyed after them.
    QByteArray bytes;
    QSize target;
    std::mutex mutex;
    std::unique_ptr<QBuffer> buffer;
    std::unique_ptr<QImageReader> reader;
    bool skipFirst = true;  // the first frame is already shown from the frame list

    bool reopen() {
        // The old reader points at the buffer about to be replaced, so it goes first.
        reader.reset();
        buffer = std::make_unique<QBuffer>(&bytes);
        buffer->open(QIODevice::ReadOnly);
        reader = std::make_unique<QImageReader>(buffer.get());
        return AnimatedFrameCache::openReader(*reader, target);
    }

    std::optional<GifFrame> next() {
        std::lock_guard lock(mutex);
        // An animation of three frames gives 2, 3, then 1, 2, 3: the first call reads and drops
        // frame 1, and at the end the second attempt reopens and starts from frame 1. Failing
        // twice yields nothing.
        for (int attempt = 0; attempt < 2; ++attempt) {
            if (!reader && !reopen()) return std::nullopt;
            QImage image = AnimatedFrameCache::readFrame(*reader, target);
            if (!image.isNull() && skipFirst) {
                skipFirst = false;
                image = AnimatedFrameCache::readFrame(*reader, target);
            }
            if (!image.isNull())
                return GifFrame{image, AnimatedFrameCache::frameDuration(reader->nextImageDelay())};
            // The end (or a damaged frame): from the first frame again, once.
            reader.reset();
            skipFirst = false;
        }
        return std::nullopt;
    }
};

std::unique_ptr<FrameStream> FrameStream::open(const QByteArray& bytes, QSize target) {
    {
        QByteArray copy = bytes;
        QBuffer buffer(&copy);
        buffer.open(QIODevice::ReadOnly);
        QImageReader probe(&buffer);
        probe.setDecideFormatFromContent(true);
        const QSize canvas = probe.size();
        // The size is checked before a stream slot is taken, so a refusal has none to give back.
        // Multiplying in 64 bits keeps a huge canvas from overflowing.
        if (!canvas.isValid() ||
            qint64(canvas.width()) * canvas.height() > AnimatedFrameCache::kMaxStreamSourcePixels)
            return nullptr;
    }
    if (!AnimatedFrameCache::instance().acquireStream()) return nullptr;
    auto reader = std::make_shared<Reader>();
    reader->bytes = bytes;
    reader->target = target;
    return std::unique_ptr<FrameStream>(new FrameStream(std::move(reader)));
}

FrameStream::FrameStream(std::shared_ptr<Reader> reader) : _reader(std::move(reader)) {
    decodeAhead();
}

FrameStream::~FrameStream() {
    // Pairs with the acquireStream() in open(), which a stream must pass before it is constructed.
    AnimatedFrameCache::instance().releaseStream();
}

// An empty result means that no frame is ready at the moment; taking one makes room, so decoding
// resumes.
std::optional<GifFrame> FrameStream::takeNext() {
    std::optional<GifFrame> frame;
    if (!_ready.isEmpty()) frame = _ready.takeFirst();
    decodeAhead();
    return frame;
}

qint64 FrameStream::heldBytes() const {
    qint64 n = 0;
    for (const GifFrame& f : _ready) n += f.image.sizeInBytes();
    return n;
}

void FrameStream::decodeAhead() {
    // At most one decode runs per stream, which keeps the frames in order, and a failure ends
    // decoding for good.
    if (_inFlight || _failed || _ready.size() >= kAhead) return;
    _inFlight = true;
    QPointer<FrameStream> self(this);
    // The worker holds its own share of the reader, so the bytes remain even if the stream is
    // destroyed during the decode.
    std::shared_ptr<Reader> reader = _reader;
    QThreadPool::globalInstance()->start([self, reader] {
        std::optional<GifFrame> frame = reader->next();
        // Handed over on the interface thread, through an object that outlives every stream.
        QMetaObject::invokeMethod(
            &AnimatedFrameCache::instance(),
            [self, frame = std::move(frame)] {
                // The stream was closed in the meantime, so the frame is dropped.
                if (!self) return;
                self->_inFlight = false;
                if (!frame) {
                    self->_failed = true;
                    return;
                }
                self->_ready.append(*frame);
                emit self->frameReady();
                self->decodeAhead();
            },
            Qt::QueuedConnection);
    });
}

}  // namespace tarvex

#include "moc_frame_stream.cpp"
