/*
 * Reads an animation file on a pool thread and shows either a player for it or the fallback
 * widget. Each load() takes a new generation number, and its result is posted back to the
 * application's thread, where a result from an older generation is dropped. Success creates a
 * child AnimatedGifImage; failure sets _failed and shows the fallback, if there is one.
 */
#include "gif_file_image.h"

#include <QCoreApplication>
#include <QFile>
#include <QThreadPool>
#include <cmath>

#include "theme/kit_scale.h"

namespace tarvex {

GifFileImage::GifFileImage(const QString& path, Options options, QWidget* parent)
    : QWidget(parent), _path(path), _options(options), _fallback(options.fallback) {
    if (_fallback) {
        _fallback->setParent(this);
        _fallback->hide();
    }
    load();
}

void GifFileImage::setPath(const QString& path) {
    if (path == _path) return;
    _path = path;
    _failed = false;
    if (_fallback) _fallback->hide();
    load();
}

QSize GifFileImage::sizeHint() const {
    // A failed image without a fallback asks for no space, so a layout can close the gap.
    if (_failed && !_fallback) return QSize(0, 0);
    if (_failed) return _fallback->sizeHint();
    const auto dim = [](const std::optional<double>& v) {
        return v && std::isfinite(*v) ? KitScale::ipx(*v) : 0;
    };
    return QSize(dim(_options.width), dim(_options.height));
}

void GifFileImage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (_image) _image->setGeometry(rect());
    if (_fallback) _fallback->setGeometry(rect());
}

void GifFileImage::load() {
    if (_image) _image->deleteLater();
    const quint64 generation = ++_generation;
    QPointer<GifFileImage> self(this);
    const QString path = _path;
    QThreadPool::globalInstance()->start([self, path, generation] {
        QFile file(path);
        std::optional<QByteArray> bytes;
        // The size check refuses a large file before any of it is read, and the limit on read()
        // still holds if the file grows in between.
        if (file.open(QIODevice::ReadOnly) && file.size() <= kMaxFileBytes) bytes = file.read(kMaxFileBytes);
        QMetaObject::invokeMethod(
            qApp,
            [self, generation, bytes] {
                // The widget may have been deleted, or setPath() called again, while the file was
                // being read.
                if (!self || self->_generation != generation) return;
                if (!bytes) {
                    self->_failed = true;
                    if (self->_fallback) {
                        self->_fallback->setGeometry(self->rect());
                        self->_fallback->show();
                    }
                    self->updateGeometry();
                    return;
                }
                AnimatedGifImage::Options o{self->_options.width, self->_options.height, self->_options.fit,
                                            nullptr, true};
                self->_image = new AnimatedGifImage(*bytes, o, self);
                // A child made after the last resize gets no geometry from resizeEvent(), and one
                // added to a visible parent stays hidden until shown.
                self->_image->setGeometry(self->rect());
                self->_image->show();
            },
            Qt::QueuedConnection);
    });
}

}  // namespace tarvex

#include "moc_gif_file_image.cpp"
