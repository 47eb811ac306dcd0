/*
 * Shows one encoded image and moves through its frames with a timer that is armed anew for each
 * frame. The first show starts the decode, its callback stores the shared frames, and
 * `syncPlayback` then starts or stops the timer and the stream whenever visibility, the play
 * option or reduce motion changes. A generation number ties each result to the request that is
 * still wanted. Streamed animations follow the same path, but `advance` takes their pictures from
 * the stream instead of the list.
 */
#include "animated_gif_image.h"

#include <QPainter>
#include <cmath>

#include "app/reduce_motion_controller.h"
#include "theme/kit_scale.h"

namespace tarvex {

namespace {

// No length, an infinite one or one not above zero gives 0, which leaves that dimension free.
// Fractions round up so the frame is not short of pixels: 33.3 at ratio 1.5, with a kit scale of
// 1, is 49.95 and becomes 50.
int targetPx(const std::optional<double>& logical, double ratio) {
    if (!logical || !std::isfinite(*logical) || *logical <= 0) return 0;
    if (!(ratio > 0)) ratio = 1;
    return int(std::ceil(KitScale::px(*logical) * ratio));
}

// Compares addresses, not content, which costs the same for any size. Copies of a `QByteArray`
// share their data, and `_bytes` keeps its buffer alive, so an equal address cannot be a new
// buffer in the old one's place.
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
    // An infinite width has no size to hint, so `sizeHint` reports 0 and the expanding policy lets
    // the layout give the room.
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

// Uses the ratio recorded by the last decode, so a stream opened later delivers frames at the size
// of the first frame already shown.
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
    // Before the first show the new bytes are only stored; `showEvent` decodes them once the
    // screen's pixel ratio is known.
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

// The ratio and the generation are set before the request, because a cached result calls back at
// once. If request 3 is under way when `setBytes` is called, disposing makes the generation 4 and
// the new request 5, so result 3 no longer matches.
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
                                              self->syncPlayback();
                                          });
}

int AnimatedGifImage::frameCount() const {
    if (!_frames) return 0;
    // A streamed animation whose header names no count has at least its two first frames.
    if (_frames->streamed) return std::max(_frames->frameCount, 2);
    return int(_frames->frames.size());
}

// Counts the shared list in full, even when other views hold it too.
qint64 AnimatedGifImage::heldFrameBytes() const {
    qint64 n = _frames ? _frames->decodedBytes : 0;
    if (_streamFrame) n += _streamFrame->image.sizeInBytes();
    if (_stream) n += _stream->heldBytes();
    return n;
}

void AnimatedGifImage::scheduleNext() {
    if (frameCount() < 2) return;
    _timer.stop();
    if (isStreamed()) {
        // Without a stream the timer stays stopped and the first frame remains on screen.
        if (!_stream) return;
        _timer.start(_streamFrame ? _streamFrame->durationMs : _frames->frames.first().durationMs);
        return;
    }
    _timer.start(_frames->frames[_index].durationMs);
}

void AnimatedGifImage::advance() {
    if (!shouldPlay() || frameCount() < 2) {
        _timer.stop();
        return;
    }
    if (isStreamed()) {
        if (!_stream) return;
        std::optional<GifFrame> next = _stream->takeNext();
        if (!next) {
            // The timer is not armed again here; `onStreamFrame` resumes playback when the frame
            // arrives.
            _awaitingFrame = true;  // shown as soon as the stream has it
            return;
        }
        _streamFrame = std::move(next);
    }
    // For a streamed animation the index only counts along and does not choose the picture. With
    // no announced count it runs 0, 1, 0, 1.
    _index = (_index + 1) % frameCount();
    update();
    scheduleNext();
}

void AnimatedGifImage::onStreamFrame() {
    if (!_awaitingFrame) return;
    // Cleared before `advance`, which sets it again if the stream still has nothing to give.
    _awaitingFrame = false;
    advance();
}

// A stream lives only while the animation plays: stopped, the view holds its first frame alone.
void AnimatedGifImage::syncStream() {
    const bool wanted = isStreamed() && shouldPlay();
    if (wanted == (_stream != nullptr)) return;
    _awaitingFrame = false;
    _streamFrame.reset();
    _index = 0;
    if (!wanted) {
        _stream.reset();
        update();
        return;
    }
    // Opening may yield nothing. As `wanted` then still differs from what is held, the next
    // `syncPlayback` tries again.
    _stream = FrameStream::open(_bytes, decodeTarget());
    if (_stream) connect(_stream.get(), &FrameStream::frameReady, this, &AnimatedGifImage::onStreamFrame);
}

// Can be called at any time and repeatedly: a running timer is left alone, so the current frame
// keeps its remaining time. Hiding or pausing keeps the index of a whole animation, which resumes
// where it stopped, while reduce motion returns it to the first frame.
void AnimatedGifImage::syncPlayback() {
    if (frameCount() < 2) return;
    syncStream();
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
    _stream.reset();
    _streamFrame.reset();
    _awaitingFrame = false;
    _frames.reset();
    // Makes the callback of a decode still under way drop its result.
    ++_generation;
}

void AnimatedGifImage::syncFallback() {
    if (!_fallback) return;
    _fallback->setGeometry(rect());
    _fallback->setVisible(_failed);
}

QImage AnimatedGifImage::currentFrame() const {
    if (frameCount() == 0) return {};
    if (isStreamed()) return _streamFrame ? _streamFrame->image : _frames->frames.first().image;
    return _frames->frames[_index].image;
}

void AnimatedGifImage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // A view shown again on a screen with another ratio, say 2 after 1, decodes anew, since its
    // frames have the wrong number of pixels. The 0.01 margin ignores rounding differences.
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

// The picture is centred and what passes the box is cut. A 200x100 picture in a 100x100 box is
// drawn at 200x100 under cover, losing 50 on each side, and at 100x50 under contain. Under
// fitWidth a 100x200 picture keeps its size and loses 50 above and below.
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
    // Until frames arrive nothing is drawn, and after a failure the fallback child fills the
    // widget instead.
    if (_failed || frameCount() == 0) return;
    QPainter p(this);
    paintFitted(p, currentFrame(), rect(), _options.fit);
}

}  // namespace tarvex

#include "moc_animated_gif_image.cpp"
