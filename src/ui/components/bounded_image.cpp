#include "bounded_image.h"

#include <QBuffer>
#include <QImageReader>

#include "animated_frame_cache.h"

namespace tarvex {

QImage readBoundedImage(QImageReader& reader, QSize fit) {
    reader.setAutoTransform(true);
    const QSize original = reader.size();
    if (original.isValid()) {
        if (original.width() > AnimatedFrameCache::kMaxSourceSide ||
            original.height() > AnimatedFrameCache::kMaxSourceSide ||
            qint64(original.width()) * original.height() > AnimatedFrameCache::kMaxSourcePixels)
            return {};
        if (fit.isValid() && (original.width() > fit.width() || original.height() > fit.height()))
            reader.setScaledSize(original.scaled(fit, Qt::KeepAspectRatio));
    }
    QImage image = reader.read();
    if (!original.isValid() && !image.isNull() && fit.isValid() &&
        (image.width() > fit.width() || image.height() > fit.height()))
        image = image.scaled(fit, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

QImage readBoundedImage(const QByteArray& bytes, QSize fit) {
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return readBoundedImage(reader, fit);
}

}  // namespace tarvex
