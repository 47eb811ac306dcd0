#include "animated_gif_image.h"

#include <QPainter>
#include <cmath>

#include "app/reduce_motion_controller.h"
#include "theme/kit_scale.h"

namespace tarvex {

namespace {

int targetPx(const std::optional<double>& logical, double ratio) {
    if (!logical || !std::isfinite(*logical) || *logical <= 0) return 0;
    if (!(ratio > 0)) ratio = 1;
    return int(std::ceil(KitScale::px(*logical) * ratio));
}

bool sameBuffer(const QByteArray& a, const QByteArray& b) {
    return a.constData() == b.constData() && a.size() == b.size();
}

}  // namespace

AnimatedGifImage::AnimatedGifImage(const QByteArray& bytes, Options options, QWidget* parent)
    : QWidget(parent), _bytes(bytes), _options(options), _fallback(options.fallback) {
    _timer.setSingleShot(true);
    connect(&_timer, &QTimer::timeout, this, &AnimatedGifImage::advance);
    if (_fallback) {
        _fallback->setParent(this);
        _fallback->hide();
    }
    connect(&ReduceMotionController::instance(), &ReduceMotionController::changed, this,
            &AnimatedGifImage::syncPlayback);
    connect(&KitScale::instance(), &KitScale::changed, this, [this] {
        updateGeometry();
        update();
    });
    const bool fillsWidth = _options.width && !std::isfinite(*_options.width);
    setSizePolicy(fillsWidth ? QSizePolicy::Expanding : QSizePolicy::Fixed, QSizePolicy::Fixed);
}

AnimatedGifImage::~AnimatedGifImage() {
    disposeFrames();
}

QSize AnimatedGifImage::sizeHint() const {
    const auto dim = [](const std::optional<double>& v) {
        return v && std::isfinite(*v) ? KitScale::ipx(*v) : 0;
    };
    return QSize(dim(_options.width), dim(_options.height));
}

QSize AnimatedGifImage::decodeTarget() const {
    const double ratio = _pixelRatio > 0 ? _pixelRatio : devicePixelRatioF();
    return QSize(targetPx(_options.width, ratio), targetPx(_options.height, ratio));
}

void AnimatedGifImage::setBytes(const QByteArray& bytes) {
    if (sameBuffer(bytes, _bytes)) return;
    _bytes = bytes;
    disposeFrames();
    _index = 0;
    _failed = false;
    syncFallback();
    if (_decodeStarted) startDecode();
    update();
}

void AnimatedGifImage::setPlay(bool play) {
    if (_options.play == play) return;
    _options.play = play;
    syncPlayback();
}

bool AnimatedGifImage::shouldPlay() const {
    return _options.play && isVisible() && !ReduceMotionController::instance().isReduced();
}

void AnimatedGifImage::startDecode() {
    _decodeStarted = true;
    _pixelRatio = devicePixelRatioF();
    ++_decodes;
    const quint64 generation = ++_generation;
    QPointer<AnimatedGifImage> self(this);
    AnimatedFrameCache::instance().decode(_bytes, decodeTarget(), false,
                                          [self, generation](SharedFrames frames) {
                                              // A result for bytes that were replaced meanwhile, or for a
                                              // view that is gone, is dropped.
                                              if (!self || self->_generation != generation) return;
                                              if (!frames) {
                                                  self->_failed = true;
                                                  self->syncFallback();
                                                  self->update();
                                                  return;
                                              }
                                              self->_frames = std::move(frames);
                                              if (self->_index >= self->frameCount()) self->_index = 0;
                                              self->update();
                                              if (self->frameCount() > 1 && self->shouldPlay())
                                                  self->scheduleNext();
                                          });
}

void AnimatedGifImage::scheduleNext() {
    if (frameCount() < 2) return;
    _timer.stop();
    _timer.start(_frames->frames[_index].durationMs);
}

void AnimatedGifImage::advance() {
    if (!shouldPlay() || frameCount() < 2) {
        _timer.stop();
        return;
    }
    _index = (_index + 1) % frameCount();
    update();
    scheduleNext();
}

void AnimatedGifImage::syncPlayback() {
    if (frameCount() < 2) return;
    if (!shouldPlay()) {
        _timer.stop();
        if (ReduceMotionController::instance().isReduced() && _index != 0) {
            _index = 0;
            update();
        }
        return;
    }
    if (!_timer.isActive()) scheduleNext();
}

void AnimatedGifImage::disposeFrames() {
    _timer.stop();
    _frames.reset();
    ++_generation;
}

void AnimatedGifImage::syncFallback() {
    if (!_fallback) return;
    _fallback->setGeometry(rect());
    _fallback->setVisible(_failed);
}

QImage AnimatedGifImage::currentFrame() const {
    return frameCount() > 0 ? _frames->frames[_index].image : QImage();
}

void AnimatedGifImage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!_decodeStarted || std::abs(devicePixelRatioF() - _pixelRatio) > 0.01) {
        if (_decodeStarted) disposeFrames();
        startDecode();
    }
    syncPlayback();
}

void AnimatedGifImage::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    syncPlayback();
}

void AnimatedGifImage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    syncFallback();
}

void AnimatedGifImage::paintFitted(QPainter& painter, const QImage& image, const QRectF& box, BoxFit fit) {
    if (image.isNull() || box.isEmpty()) return;
    const QSizeF src = image.deviceIndependentSize();
    double scale = 1;
    switch (fit) {
        case BoxFit::cover:
            scale = std::max(box.width() / src.width(), box.height() / src.height());
            break;
        case BoxFit::contain:
            scale = std::min(box.width() / src.width(), box.height() / src.height());
            break;
        case BoxFit::fitWidth:
            scale = box.width() / src.width();
            break;
    }
    const QSizeF drawn = src * scale;
    const QRectF target(box.center().x() - drawn.width() / 2, box.center().y() - drawn.height() / 2,
                        drawn.width(), drawn.height());
    painter.save();
    painter.setClipRect(box, Qt::IntersectClip);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.drawImage(target, image);
    painter.restore();
}

void AnimatedGifImage::paintEvent(QPaintEvent*) {
    if (_failed || frameCount() == 0) return;
    QPainter p(this);
    paintFitted(p, currentFrame(), rect(), _options.fit);
}

}  // namespace tarvex

#include "moc_animated_gif_image.cpp"
