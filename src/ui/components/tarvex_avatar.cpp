/*
 * Draws a person's picture in a rounded square, falling back to initials on a colour taken from
 * the peer id, and puts an optional frame around it. rebuild() picks the bytes, starts or drops
 * the animation and has a still decoded when the bytes change. The frame has its own path:
 * setFrameBytes stores and decodes it, syncFrameLayer places a sibling widget for it, and
 * syncFramePlayback decides whether it moves. Geometry, parent and visibility events call these
 * again, because a sibling does not follow the avatar by itself. Decode callbacks check that the
 * avatar still exists and still has the same source.
 */
#include "tarvex_avatar.h"

#include <QEvent>
#include <QGuiApplication>
#include <QWindow>
#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QTimer>
#include <algorithm>

#include "animated_gif_image.h"
#include "animated_image_bytes.h"
#include "app/reduce_motion_controller.h"
#include "hover_scope.h"
#include "app/providers/people/profile_media_notifier.h"
#include "picture_binding.h"
#include "theme/accent_hue.h"
#include "theme/color_from_id.h"
#include "theme/kit_scale.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"

namespace tarvex {

// The frame's own widget: a sibling laid over the avatar, so the frame can reach beyond the
// avatar's edge without changing its layout size.
class AvatarFrameLayer : public QWidget {
  public:
    AvatarFrameLayer(TarvexAvatar* avatar, QWidget* parent) : QWidget(parent), _avatar(avatar) {
        setObjectName(QStringLiteral("avatarFrameLayer"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
        setFocusPolicy(Qt::NoFocus);
    }

  protected:
    void paintEvent(QPaintEvent*) override {
        // The layer belongs to the avatar's parent, so it can still exist after the avatar has
        // gone.
        if (!_avatar) return;
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setRenderHint(QPainter::SmoothPixmapTransform);
        // Both positions are relative to the same parent, so their difference moves the picture
        // into layer coordinates: an avatar at (100, 50) with its layer at (94, 44) gives an
        // offset of (6, 6).
        const QRectF picture = _avatar->pictureRect().translated(QPointF(_avatar->pos() - pos()));
        _avatar->paintFrame(p, picture);
    }

  private:
    QPointer<TarvexAvatar> _avatar;
};

TarvexAvatar::TarvexAvatar(Options options, QWidget* parent) : QWidget(parent), _options(std::move(options)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    if (!_options.semanticLabel.isEmpty()) setAccessibleName(_options.semanticLabel);
    connect(&KitScale::instance(), &KitScale::changed, this, [this] {
        updateGeometry();
        rebuild();
    });
    connect(&ReduceMotionController::instance(), &ReduceMotionController::changed, this,
            [this] { syncFramePlayback(); });
    // Playback needs an active window, so a change of focus window has to be checked against it.
    connect(qApp, &QGuiApplication::focusWindowChanged, this, [this] { syncFramePlayback(); });
    if (PictureBinding* binding = PictureBinding::current(); binding && _options.bind)
        binding->bindAvatar(this);
    rebuild();
}

void TarvexAvatar::setAvatarRequest(std::function<void(const QString& peerId)> request) {
    _options.requestAvatar = std::move(request);
}

QString TarvexAvatar::initialsFromId(const QString& peerId) {
    static const QString kCommonPrefix = QStringLiteral("12D3KooW");
    // Ids with this prefix would all show "12"; skipping it makes "12D3KooWAbCd" give "AB". The
    // size test makes sure two characters follow it.
    if (peerId.startsWith(kCommonPrefix) && peerId.size() >= kCommonPrefix.size() + 2)
        return peerId.mid(kCommonPrefix.size(), 2).toUpper();
    return peerId.size() < 2 ? QStringLiteral("??") : peerId.left(2).toUpper();
}

bool TarvexAvatar::isIdStandIn(const QString& name, const QString& peerId) {
    if (name == peerId) return true;
    static const QString kEllipsis = QStringLiteral("...");
    return name.endsWith(kEllipsis) && name.size() > kEllipsis.size() &&
           peerId.startsWith(name.chopped(kEllipsis.size()));
}

QString TarvexAvatar::initialsFor(const QString& name, const QString& peerId) {
    // A shortened id used as a name would give the id's common first letters, so it takes the id
    // route instead.
    if (name.trimmed().isEmpty() || isIdStandIn(name, peerId)) return initialsFromId(peerId);
    static const QRegularExpression kSpaces(QStringLiteral("\\s+"));
    const QStringList words = name.trimmed().split(kSpaces, Qt::SkipEmptyParts);
    // "Red Blue Fox" gives "RB"; the single word "red" falls through to "RE".
    if (words.size() >= 2) return (words[0].left(1) + words[1].left(1)).toUpper();
    return name.trimmed().left(2).toUpper();
}

// Accepts two forms: 64 lowercase hex digits naming a frame picture, or "b:" with a hue for a
// drawn ring. "b:210" passes, "b:360" does not.
bool TarvexAvatar::isRenderableFrame(const QString& frameId) {
    static const QRegularExpression hash(QStringLiteral("^[0-9a-f]{64}$"));
    if (hash.match(frameId).hasMatch()) return true;
    if (!frameId.startsWith(QLatin1String("b:"))) return false;
    bool ok = false;
    const int hue = frameId.mid(2).toInt(&ok);
    return ok && hue >= 0 && hue <= 359;
}

void TarvexAvatar::setAvatarBytes(std::optional<QByteArray> bytes) {
    _avatarBytes = std::move(bytes);
    rebuild();
}

void TarvexAvatar::setAnimatedAvatarBytes(std::optional<QByteArray> bytes) {
    _animatedBytes = std::move(bytes);
    rebuild();
}

TarvexAvatar::~TarvexAvatar() {
    // The layer is a child of the avatar's parent, not of the avatar, so nothing else would remove
    // it at this point.
    delete _frameLayer;
}

void TarvexAvatar::setProfileFrameId(const QString& frameId) {
    _profileFrameId = frameId;
    syncFrameLayer();
    update();
}

QRectF TarvexAvatar::frameSquare(const QRectF& picture) {
    // The growth is split over both sides: at a scale of 1.2, a picture 100 wide would gain 10 on
    // each side.
    const double extent = picture.width() * (kFrameScale - 1) / 2;
    return picture.adjusted(-extent, -extent, extent, extent);
}

void TarvexAvatar::syncFrameLayer() {
    QWidget* parent = parentWidget();
    // isVisibleTo ignores whether the parent itself is shown, so the layer can be made ready
    // before the parent appears. A top-level avatar has no sibling space and gets no layer.
    const bool wanted = parent && !isWindow() && !effectiveFrameId().isEmpty() && isVisibleTo(parent);
    if (!wanted) {
        // Hidden rather than deleted, so that it can be used again.
        if (_frameLayer) _frameLayer->hide();
        return;
    }
    // After a move to another parent the old layer sits in the wrong widget. The next line relies
    // on the pointer reading null once the layer is deleted.
    if (_frameLayer && _frameLayer->parentWidget() != parent) delete _frameLayer;
    if (!_frameLayer) _frameLayer = new AvatarFrameLayer(this, parent);
    const QRectF picture = pictureRect().translated(QPointF(pos()));
    // Rounds outwards to whole pixels, so a fractional frame edge is not cut off.
    _frameLayer->setGeometry(frameSquare(picture).toAlignedRect());
    _frameLayer->raise();
    _frameLayer->show();
    // The geometry may be unchanged while the frame id is new, so a repaint is asked for
    // explicitly.
    _frameLayer->update();
}

void TarvexAvatar::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Once the avatar itself is hidden it no longer counts as visible to its parent, so this call
    // hides the layer too.
    syncFrameLayer();
}

void TarvexAvatar::moveEvent(QMoveEvent* event) {
    QWidget::moveEvent(event);
    // The layer goes first, because the animation takes its geometry from it.
    syncFrameLayer();
    placeFrameAnimation();
}

void TarvexAvatar::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ParentChange) {
        syncFrameLayer();
        syncFramePlayback();
    }
}

void TarvexAvatar::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    _ownHover = true;
    syncFramePlayback();
}

void TarvexAvatar::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    _ownHover = false;
    syncFramePlayback();
}

void TarvexAvatar::setFrameBytes(std::optional<QByteArray> bytes) {
    // No bytes and empty bytes are treated alike: both clear the frame.
    const QByteArray source = bytes.value_or(QByteArray());
    // Sending the same bytes again neither restarts the animation nor decodes twice.
    if (source == _frameSource) return;
    // Stored before decoding starts, since the callback compares its own copy with this field.
    _frameSource = source;
    _frameStill.reset();
    delete _frameAnimation;
    repaintFrame();
    if (source.isEmpty()) return;
    QPointer<TarvexAvatar> self(this);
    // The frame is drawn larger than the picture, so its decode size includes kFrameScale.
    const double px = std::ceil(KitScale::px(_options.size) * kFrameScale * devicePixelRatioF());
    AnimatedFrameCache::instance().decode(source, QSize(int(px), int(px)), true,
                                          [self, source](SharedFrames frames) {
                                              if (!self || self->_frameSource != source) return;
                                              // The result may be null after a failed decode;
                                              // paintFrame then draws nothing for it.
                                              self->_frameStill = frames;
                                              self->repaintFrame();
                                          });
    syncFramePlayback();
}

QRectF TarvexAvatar::frameBox() const {
    const double side = KitScale::px(_options.size);
    return {(width() - side) / 2, (height() - side) / 2, side, side};
}

void TarvexAvatar::repaintFrame() {
    // Either the layer or the avatar may be the one drawing the frame, so both are repainted.
    if (_frameLayer) _frameLayer->update();
    update();
}

// The animation fills the frame layer, or the avatar's square without one.
void TarvexAvatar::placeFrameAnimation() {
    if (!_frameAnimation) return;
    QWidget* layer = _frameLayer;
    // A layer may have appeared or been replaced since the animation was made. Deleting it and
    // syncing again creates one under the right parent if it should still play.
    if (_frameAnimation->parentWidget() != (layer ? layer : this)) {
        delete _frameAnimation;
        syncFramePlayback();
        return;
    }
    _frameAnimation->setGeometry(layer ? layer->rect() : frameBox().toRect());
}

void TarvexAvatar::syncFramePlayback() {
    // An enclosing hover scope takes precedence, so pointing anywhere in its area counts; the
    // avatar's own hover matters only without one.
    const bool hovered = _scope ? _scope->isHovered() : _ownHover;
    // Only hash frames have bytes to play; the "b:" rings are painted. All the other conditions
    // must hold together, and reduced motion stops even avatars set to animate.
    const bool plays = !_frameSource.isEmpty() && isFrameHash(effectiveFrameId()) &&
                       (_options.animate || hovered) && !ReduceMotionController::instance().isReduced() &&
                       isVisible() && window()->isActiveWindow();
    // Nothing to do when the animation's existence already matches, which makes this cheap to call
    // from many events.
    if (plays == (_frameAnimation != nullptr)) return;
    if (!plays) {
        delete _frameAnimation;  // the shared frames go once no avatar plays them
        // The still was left out while the animation ran, so it has to be painted again.
        repaintFrame();
        return;
    }
    QWidget* layer = _frameLayer;
    AnimatedGifImage::Options o;
    o.width = layer ? _options.size * kFrameScale : _options.size;
    o.height = o.width;
    o.fit = BoxFit::contain;
    _frameAnimation = new AnimatedGifImage(_frameSource, o, layer ? layer : static_cast<QWidget*>(this));
    _frameAnimation->setAttribute(Qt::WA_TransparentForMouseEvents);
    _frameAnimation->setGeometry(layer ? layer->rect() : frameBox().toRect());
    _frameAnimation->raise();
    _frameAnimation->show();
}

void TarvexAvatar::paintFrame(QPainter& p, const QRectF& picture) {
    const QString frame = effectiveFrameId();
    if (isFrameHash(frame)) {
        // Until the animation has decoded, the still is painted in its place, which avoids a gap.
        if (_frameAnimation && _frameAnimation->isDecoded()) return;  // the animation draws it
        if (!_frameStill || _frameStill->frames.isEmpty()) return;
        AnimatedGifImage::paintFitted(p, _frameStill->frames.first().image, frameSquare(picture),
                                      BoxFit::contain);
        return;
    }
    paintBuiltInFrame(p, picture, frame, KitScale::px(TarvexTheme::of(this).radiusMd));
}

void TarvexAvatar::paintBuiltInFrame(QPainter& p, const QRectF& picture, const QString& frameId,
                                     double radius) {
    if (!frameId.startsWith(QLatin1String("b:"))) return;
    // 7% of the picture's width within limits: 48 gives 3.36, 10 is raised to 1.5 and 100 is held
    // at 5.
    const double w = std::clamp(0.07 * picture.width(), 1.5, 5.0);
    p.save();
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(accentFromHue(frameId.mid(2).toDouble()), w));
    // Moved out by half the pen, so the ring's inner edge meets the picture. The radius grows by
    // the same amount to keep the corners concentric.
    p.drawRoundedRect(picture.adjusted(-w / 2, -w / 2, w / 2, w / 2), radius + w / 2, radius + w / 2);
    p.restore();
}

void TarvexAvatar::setName(const QString& name) {
    if (_options.name == name) return;
    _options.name = name;
    // Initials are worked out while painting, so a repaint is enough.
    update();
}

// Picks the source in order: bytes given in the options, then animated, then still. Option bytes
// that are present but empty still win and lead to initials. Without a peer id the bytes from the
// setters are ignored.
QByteArray TarvexAvatar::effectiveBytes() const {
    if (_options.imageBytes) return *_options.imageBytes;
    if (_options.peerId.isEmpty()) return {};
    if (_animatedBytes) return *_animatedBytes;
    return _avatarBytes.value_or(QByteArray());
}

QString TarvexAvatar::effectiveFrameId() const {
    if (_options.size < kMinFrameSize) return {};
    // An option that is present overrides the profile's frame even when it cannot be rendered; the
    // avatar then has no frame.
    const QString id = _options.frameId.value_or(_profileFrameId);
    return isRenderableFrame(id) ? id : QString();
}

bool TarvexAvatar::showsInitials() const {
    // Initials also cover the time before the first decode finishes, unless an animation is
    // already there to show the picture.
    return effectiveBytes().isEmpty() || _stillFailed || (!_still && !isAnimating());
}

bool TarvexAvatar::isAnimating() const {
    return _animation && !_animation->hasFailed();
}

QColor TarvexAvatar::fallbackColor() const {
    return colorFromId(_options.peerId);
}

QSize TarvexAvatar::sizeHint() const {
    return QSize(KitScale::ipx(_options.size), KitScale::ipx(_options.size));
}

QRectF TarvexAvatar::pictureRect() const {
    const double s = KitScale::px(_options.size);
    return QRectF((width() - s) / 2, (height() - s) / 2, s, s);
}

void TarvexAvatar::rebuild() {
    // The holder must not change while views are built, so the request waits for the event loop.
    if (!_options.imageBytes && !_options.peerId.isEmpty() && !_avatarBytes && !_loadRequested &&
        _options.requestAvatar) {
        // Set before the timer fires, so further rebuilds do not queue a second request.
        _loadRequested = true;
        QPointer<TarvexAvatar> self(this);
        QTimer::singleShot(0, this, [self] {
            // The bytes may have arrived while the request waited, in which case it is dropped.
            if (self && !self->_avatarBytes) self->_options.requestAvatar(self->_options.peerId);
        });
    }
    const QByteArray bytes = effectiveBytes();
    // Searched for on each rebuild until one is found; connecting inside this branch keeps it to a
    // single connection.
    if (!_scope) {
        _scope = HoverScope::maybeOf(this);
        if (_scope)
            connect(_scope, &HoverScope::changed, this, [this] {
                rebuild();
                syncFramePlayback();
            });
    }
    const bool hovered = _scope && _scope->isHovered();
    // The animate option applies to any bytes, while hovering starts an animation only for bytes
    // recognised as animated.
    const bool wantAnimation =
        !bytes.isEmpty() && (_options.animate || (hovered && isAnimatedImageBytes(bytes)));
    if (wantAnimation && !_animation) {
        AnimatedGifImage::Options o;
        o.width = _options.size;
        o.height = _options.size;
        o.play = true;
        _animation = new AnimatedGifImage(bytes, o, this);
        _animation->setAttribute(Qt::WA_TransparentForMouseEvents);
        connect(_animation, &QObject::destroyed, this, qOverload<>(&QWidget::update));
        // The new child needs its geometry and rounded mask now, and creating it causes no resize
        // of the avatar.
        resizeEvent(nullptr);
        _animation->show();
    } else if (wantAnimation) {
        _animation->setBytes(bytes);
    } else if (_animation) {
        // A hover animation costs its frames only while hovered.
        delete _animation;
    }
    // Hover changes call rebuild() as well, so this comparison prevents a new decode each time.
    if (bytes != _stillSource) {
        _stillSource = bytes;
        // The old picture is dropped at once, so initials stand in instead of a picture that no
        // longer applies.
        _still.reset();
        _stillFailed = false;
        if (!bytes.isEmpty()) decodeStill();
    }
    update();
}

void TarvexAvatar::decodeStill() {
    QPointer<TarvexAvatar> self(this);
    const QByteArray source = _stillSource;
    const double px = std::ceil(KitScale::px(_options.size) * devicePixelRatioF());
    AnimatedFrameCache::instance().decode(source, QSize(int(px), int(px)), true,
                                          [self, source](SharedFrames f) {
                                              if (!self || self->_stillSource != source) return;
                                              self->_still = f;
                                              // A null result is remembered as a failure, which
                                              // keeps the initials showing for these bytes.
                                              self->_stillFailed = !f;
                                              self->update();
                                          });
}

void TarvexAvatar::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    syncFrameLayer();
    if (!_scope) rebuild();  // a hover scope may only be reachable now that the avatar has a parent
    syncFramePlayback();
}

void TarvexAvatar::resizeEvent(QResizeEvent*) {
    // The layer must have its new size before the animation is fitted to it. The direct calls from
    // rebuild() pass null, so the event is not used here.
    syncFrameLayer();
    placeFrameAnimation();
    if (!_animation) return;
    const QRectF r = pictureRect();
    _animation->setGeometry(r.toRect());
    const double radius = KitScale::px(TarvexTheme::of(this).radiusMd);
    QPainterPath path;
    // Starts at the origin because a mask is in the child's own coordinates, not the avatar's.
    path.addRoundedRect(QRectF(0, 0, r.width(), r.height()), radius, radius);
    _animation->setMask(QRegion(path.toFillPolygon().toPolygon()));
}

void TarvexAvatar::paintEvent(QPaintEvent*) {
    const TarvexTheme& t = TarvexTheme::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const QRectF r = pictureRect();
    const double radius = KitScale::px(t.radiusMd);
    QPainterPath clip;
    clip.addRoundedRect(r, radius, radius);
    if (showsInitials()) {
        p.fillPath(clip, fallbackColor());
        p.setPen(Qt::white);
        // Letters scale with the avatar: a size of 40 gives 15.2.
        p.setFont(TarvexTypography::body().withSize(0.38 * _options.size).withWeight(600).font());
        p.drawText(r, Qt::AlignCenter, initials());
    } else if (_still && !_still->frames.isEmpty()) {
        p.save();
        p.setClipPath(clip);
        AnimatedGifImage::paintFitted(p, _still->frames.first().image, r, BoxFit::cover);
        p.restore();
    }
    // Without a layer of its own (a window of its own, or no parent) the frame keeps inside.
    if (!_frameLayer || !_frameLayer->isVisible()) {
        // Shrinks the picture area so that a hash frame, enlarged by kFrameScale around it, ends
        // exactly at the picture's edge: width / scale * scale.
        const double inset = (r.width() - r.width() / kFrameScale) / 2;
        paintFrame(p, r.adjusted(inset, inset, -inset, -inset));
    }
}

}  // namespace tarvex

#include "moc_tarvex_avatar.cpp"
