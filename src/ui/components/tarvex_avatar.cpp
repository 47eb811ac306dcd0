#include "tarvex_avatar.h"

#include <QPainter>
#include <QPainterPath>
#include <QRegularExpression>
#include <QTimer>

#include "animated_gif_image.h"
#include "animated_image_bytes.h"
#include "hover_scope.h"
#include "theme/accent_hue.h"
#include "theme/color_from_id.h"
#include "theme/kit_scale.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"

namespace tarvex {

TarvexAvatar::TarvexAvatar(Options options, QWidget* parent) : QWidget(parent), _options(std::move(options)) {
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    if (!_options.semanticLabel.isEmpty()) setAccessibleName(_options.semanticLabel);
    connect(&KitScale::instance(), &KitScale::changed, this, [this] {
        updateGeometry();
        rebuild();
    });
    rebuild();
}

QString TarvexAvatar::initialsFromId(const QString& peerId) {
    static const QString kCommonPrefix = QStringLiteral("12D3KooW");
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
    if (name.trimmed().isEmpty() || isIdStandIn(name, peerId)) return initialsFromId(peerId);
    static const QRegularExpression kSpaces(QStringLiteral("\\s+"));
    const QStringList words = name.trimmed().split(kSpaces, Qt::SkipEmptyParts);
    if (words.size() >= 2) return (words[0].left(1) + words[1].left(1)).toUpper();
    return name.trimmed().left(2).toUpper();
}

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

void TarvexAvatar::setProfileFrameId(const QString& frameId) {
    _profileFrameId = frameId;
    update();
}

void TarvexAvatar::setName(const QString& name) {
    if (_options.name == name) return;
    _options.name = name;
    update();
}

QByteArray TarvexAvatar::effectiveBytes() const {
    if (_options.imageBytes) return *_options.imageBytes;
    if (_options.peerId.isEmpty()) return {};
    if (_animatedBytes) return *_animatedBytes;
    return _avatarBytes.value_or(QByteArray());
}

QString TarvexAvatar::effectiveFrameId() const {
    if (_options.size < kMinFrameSize) return {};
    const QString id = _options.frameId.value_or(_profileFrameId);
    return isRenderableFrame(id) ? id : QString();
}

bool TarvexAvatar::showsInitials() const {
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
        _loadRequested = true;
        QPointer<TarvexAvatar> self(this);
        QTimer::singleShot(0, this, [self] {
            if (self && !self->_avatarBytes) self->_options.requestAvatar(self->_options.peerId);
        });
    }
    const QByteArray bytes = effectiveBytes();
    if (!_scope) {
        _scope = HoverScope::maybeOf(this);
        if (_scope) connect(_scope, &HoverScope::changed, this, [this] { rebuild(); });
    }
    const bool hovered = _scope && _scope->isHovered();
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
        resizeEvent(nullptr);
        _animation->show();
    } else if (wantAnimation) {
        _animation->setBytes(bytes);
    } else if (_animation) {
        // A hover animation costs its frames only while hovered.
        delete _animation;
    }
    if (bytes != _stillSource) {
        _stillSource = bytes;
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
                                              self->_stillFailed = !f;
                                              self->update();
                                          });
}

void TarvexAvatar::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!_scope) rebuild();  // a hover scope may only be reachable now that the avatar has a parent
}

void TarvexAvatar::resizeEvent(QResizeEvent*) {
    if (!_animation) return;
    const QRectF r = pictureRect();
    _animation->setGeometry(r.toRect());
    const double radius = KitScale::px(TarvexTheme::of(this).radiusMd);
    QPainterPath path;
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
        p.setFont(TarvexTypography::body().withSize(0.38 * _options.size).withWeight(600).font());
        p.drawText(r, Qt::AlignCenter, initials());
    } else if (_still && !_still->frames.isEmpty()) {
        p.save();
        p.setClipPath(clip);
        AnimatedGifImage::paintFitted(p, _still->frames.first().image, r, BoxFit::cover);
        p.restore();
    }
    const QString frame = effectiveFrameId();
    if (frame.startsWith(QLatin1String("b:"))) {
        // A built-in frame is a ring in the accent colour of its hue.
        const double w = std::max(1.5, KitScale::px(_options.size) * 0.06);
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(accentFromHue(frame.mid(2).toDouble()), w));
        p.drawRoundedRect(r.adjusted(w / 2, w / 2, -w / 2, -w / 2), radius, radius);
    }
}

}  // namespace tarvex
