/*
 * Shows one server's picture by combining three layers: a fallback widget, a still painted by this
 * widget, and a child widget that plays the animated bytes. Both byte setters and the hover
 * handlers end in rebuild(), which decides which layer is in use. Animated bytes win over still
 * ones, and while they are present no still is kept. Still decoding hands its result to a
 * callback, which drops it when the source has changed meanwhile.
 */
#include "server_icon_image.h"

#include <QEvent>
#include <QPainter>
#include <QPainterPath>

#include "animated_gif_image.h"
#include "picture_binding.h"
#include "theme/kit_scale.h"

namespace tarvex {

ServerIconImage::ServerIconImage(Options options, QWidget* parent)
    : QWidget(parent), _options(std::move(options)), _fallback(_options.fallback) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // Reparenting hands ownership to this icon and also hides the widget, so rebuild() has to set
    // its visibility explicitly.
    if (_fallback) _fallback->setParent(this);
    connect(&KitScale::instance(), &KitScale::changed, this, [this] {
        // The new size hint reaches the layout through updateGeometry; the direct call renews the
        // rounded mask, whose radius depends on the scale too.
        updateGeometry();
        resizeEvent(nullptr);
    });
    if (PictureBinding* binding = PictureBinding::current()) binding->bindServerIcon(this);
    rebuild();
}

QSize ServerIconImage::sizeHint() const {
    return QSize(KitScale::ipx(_options.size), KitScale::ipx(_options.size));
}

void ServerIconImage::setStillBytes(std::optional<QByteArray> bytes) {
    _stillBytes = std::move(bytes);
    rebuild();
}

void ServerIconImage::setAnimatedBytes(std::optional<QByteArray> bytes) {
    _animatedBytes = std::move(bytes);
    rebuild();
}

bool ServerIconImage::showsFallback() const {
    // Looks at whether bytes are present, not whether they have been decoded, so the fallback goes
    // as soon as a setter delivers some.
    return !_animatedBytes && !_stillBytes;
}

bool ServerIconImage::shouldPlay() const {
    return isActiveWindow() && (_hovered || _options.alwaysAnimate);
}

void ServerIconImage::rebuild() {
    if (_fallback) _fallback->setVisible(showsFallback());
    if (_animatedBytes) {
        if (!_animation) {
            AnimatedGifImage::Options o;
            o.width = _options.size;
            o.height = _options.size;
            o.play = shouldPlay();
            _animation = new AnimatedGifImage(*_animatedBytes, o, this);
            _animation->setAttribute(Qt::WA_TransparentForMouseEvents);
            // The new child has neither geometry nor mask yet, and no resize of the icon itself is
            // due, so the handler is called by hand. It ignores its argument, which makes null
            // fine.
            resizeEvent(nullptr);
            _animation->show();
        } else {
            _animation->setBytes(*_animatedBytes);
            _animation->setPlay(shouldPlay());
        }
    } else if (_animation) {
        delete _animation;
    }
    // Counts as empty while an animation is set, which releases the still below and makes it
    // decode afresh if the animated bytes go away.
    const QByteArray still = _animatedBytes ? QByteArray() : _stillBytes.value_or(QByteArray());
    if (!still.isEmpty() && still != _stillSource) {
        _stillSource = still;
        QPointer<ServerIconImage> self(this);
        // Device pixels, rounded up: a 48 px icon at a ratio of 1.25 decodes at 60.
        const double px = std::ceil(KitScale::px(_options.size) * devicePixelRatioF());
        AnimatedFrameCache::instance().decode(still, QSize(int(px), int(px)), true,
                                              [self, still](SharedFrames f) {
                                                  // The icon may be gone or hold other bytes by now; a
                                                  // failed decode leaves the earlier picture in place.
                                                  if (!self || self->_stillSource != still || !f) return;
                                                  self->_still = f;
                                                  self->update();
                                              });
    } else if (still.isEmpty()) {
        _stillSource.clear();
        _still.reset();
    }
    update();
}

void ServerIconImage::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    if (!_animatedBytes) return;  // the pointer region exists only for animated icons
    _hovered = true;
    rebuild();
}

void ServerIconImage::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    if (!_hovered) return;
    _hovered = false;
    rebuild();
}

void ServerIconImage::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && _animation) _animation->setPlay(shouldPlay());
}

void ServerIconImage::resizeEvent(QResizeEvent*) {
    const QRect r = rect();
    if (_fallback) _fallback->setGeometry(r);
    if (!_animation) return;
    _animation->setGeometry(r);
    const double radius = KitScale::px(_options.borderRadius);
    QPainterPath path;
    path.addRoundedRect(QRectF(r), radius, radius);
    // The child paints itself, so a clip in paintEvent would not round its corners; a mask does.
    _animation->setMask(QRegion(path.toFillPolygon().toPolygon()));
}

void ServerIconImage::paintEvent(QPaintEvent*) {
    if (_animation || !_still || _still->frames.isEmpty()) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double radius = KitScale::px(_options.borderRadius);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(rect()), radius, radius);
    p.setClipPath(clip);
    AnimatedGifImage::paintFitted(p, _still->frames.first().image, rect(), BoxFit::cover);
}

}  // namespace tarvex

#include "moc_server_icon_image.cpp"
