/*
 * Decodes pictures under a size budget: the size a reader announces is checked against the frame
 * cache's limits, and scaling is set on the reader before it decodes. The in-memory version wraps
 * its bytes in a buffer and hands over to the reader version, while the thumbnail version also
 * crops.
 */
#include "bounded_image.h"

#include <QBuffer>
#include <QImageReader>

#include <algorithm>

#include "animated_frame_cache.h"

namespace tarvex {

namespace {

bool withinLimits(QSize size) {
    return size.width() <= AnimatedFrameCache::kMaxSourceSide &&
           size.height() <= AnimatedFrameCache::kMaxSourceSide &&
           qint64(size.width()) * size.height() <= AnimatedFrameCache::kMaxSourcePixels;
}

}  // namespace

QImage readBoundedImage(QImageReader& reader, QSize fit) {
    reader.setAutoTransform(true);
    const QSize original = reader.size();
    if (original.isValid()) {
        if (!withinLimits(original)) return {};
        // 400x300 with a fit of 100x100 is read at 100x75.
        if (fit.isValid() && (original.width() > fit.width() || original.height() > fit.height()))
            reader.setScaledSize(original.scaled(fit, Qt::KeepAspectRatio));
    }
    QImage image = reader.read();
    // With no announced size, the fit can be applied only to the decoded image.
    if (!original.isValid() && !image.isNull() && fit.isValid() &&
        (image.width() > fit.width() || image.height() > fit.height()))
        image = image.scaled(fit, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

QImage readBoundedThumbnail(const QString& path, int side) {
    QImageReader reader(path);
    const QSize original = reader.size();
    // A thumbnail needs the size first: a picture that does not say it is not decoded at all.
    if (side <= 0 || !original.isValid() || original.isEmpty() || !withinLimits(original)) return {};
    // 400x300 gives a 300 square at (50, 0). The reader clips before it scales, so the square is
    // not distorted.
    const int square = std::min(original.width(), original.height());
    reader.setClipRect(QRect(QPoint((original.width() - square) / 2, (original.height() - square) / 2),
                             QSize(square, square)));
    if (square > side) reader.setScaledSize(QSize(side, side));
    QImage image = reader.read();
    if (image.isNull()) return {};
    // A square smaller than `side` was read at its own size and is enlarged here.
    if (image.size() != QSize(side, side))
        image = image.scaled(side, side, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    return image;
}

QImage readBoundedImage(const QByteArray& bytes, QSize fit) {
    QBuffer buffer;
    // QBuffer takes new data only while closed, so this comes before open().
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return readBoundedImage(reader, fit);
}

}  // namespace tarvex
