/*
 * Wraps a child widget in a margin and paints an accent outline with a glow there. setSpeaking
 * runs the fade controller forward or back, each value change repaints the margin, and paintEvent
 * draws a cached pixmap at the eased strength. The pixmap is redrawn only when something in its
 * key differs, so a fade normally costs one pixmap draw per step.
 */
#include "speaking_border.h"

#include <QPainter>
#include <QVBoxLayout>
#include <cmath>

#include "theme/kit_scale.h"
#include "theme/tarvex_theme.h"
#include "ui/animations/animation_controller.h"
#include "ui/animations/kit_curves.h"

namespace tarvex {

SpeakingBorder::SpeakingBorder(bool speaking, QWidget* child, Options options, QWidget* parent)
    : QWidget(parent),
      _speaking(speaking),
      _child(child),
      _options(options),
      _fade(new AnimationController(options.fadeMs, this)) {
    auto* layout = new QVBoxLayout(this);
    // The layout makes this widget the child's parent. The child is used without a null check from
    // here on, so it must exist and outlive the border's use.
    layout->addWidget(_child);
    // Room for the gap plus the glow's reach: with the default options 3 + lround(12 / 2 + 1.5) =
    // 3 + 8 = 11 on each side.
    const int edge = static_cast<int>(std::lround(_options.gap)) +
                     static_cast<int>(std::lround(_options.glowBlur / 2 + _options.glowSpread));
    layout->setContentsMargins(edge, edge, edge, edge);
    // A tile that appears while its participant already speaks shows the outline at once.
    _fade->setValue(speaking ? 1.0 : 0.0);
    // Only the ring around the child changes: the child is not repainted with it.
    connect(_fade, &AnimationController::valueChanged, this,
            [this] { update(QRegion(rect()).subtracted(QRegion(_child->geometry()))); });
    if (_speaking) _child->setAccessibleDescription(QStringLiteral("Speaking"));
}

void SpeakingBorder::setSpeaking(bool speaking) {
    if (speaking == _speaking) return;
    _speaking = speaking;
    _child->setAccessibleDescription(speaking ? QStringLiteral("Speaking") : QString());
    if (speaking)
        _fade->forward();
    else
        _fade->reverse();
}

double SpeakingBorder::strength() const {
    // The controller holds plain progress and the curve is applied on reading, so fading in and
    // out follow the same curve.
    return KitCurves::easeOut().valueForProgress(_fade->value());
}

bool SpeakingBorder::isFading() const {
    return _fade->isAnimating();
}

void SpeakingBorder::paintEvent(QPaintEvent*) {
    const double v = strength();
    // A silent tile stops here and never builds its pixmap.
    if (v <= 0) return;
    QPainter p(this);
    p.setOpacity(v);
    p.drawPixmap(0, 0, outline());
}

const QPixmap& SpeakingBorder::outline() {
    const TarvexTheme& t = TarvexTheme::of(this);
    const double dpr = devicePixelRatioF();
    const double radius = KitScale::px(_options.cornerRadius.value_or(t.radiusMd + _options.gap));
    // Holds the inputs that can change after construction; the options are set once and need no
    // comparison of their own.
    const OutlineKey key{size(), _child->geometry(), dpr, t.accent.rgba(), radius};
    if (key == _outlineKey && !_outline.isNull()) return _outline;
    _outlineKey = key;
    // Allocated in device pixels; with the ratio set below, the painter still works in the
    // widget's logical coordinates.
    _outline = QPixmap(size() * dpr);
    _outline.setDevicePixelRatio(dpr);
    _outline.fill(Qt::transparent);
    QPainter p(&_outline);
    p.setRenderHint(QPainter::Antialiasing);
    p.setBrush(Qt::NoBrush);
    const double g = KitScale::px(_options.gap);
    const QRectF box = QRectF(_child->geometry()).adjusted(-g, -g, g, g);
    // The glow at full strength: a few widening translucent outlines stand in for a blurred
    // shadow. Drawn once for the size; the fade only changes the opacity it is painted with.
    const double blur = KitScale::px(_options.glowBlur);
    const double spread = KitScale::px(_options.glowSpread);
    const int steps = 6;
    for (int i = steps; i >= 1; --i) {
        // With default options at scale 1, i = 6 gives 1.5 + 12 * 6 / 12 = 7.5 and i = 1 gives
        // 2.5. The outlines lie 1 apart with pens 3 wide, so they overlap and look denser near the
        // tile. Each has an alpha of 0.3 / 6 = 0.05.
        const double grow = spread + blur * i / (2.0 * steps);
        p.setPen(QPen(withAlpha(t.accent, _options.glowOpacity / steps), blur / steps + 1));
        p.drawRoundedRect(box.adjusted(-grow, -grow, grow, grow), radius + grow, radius + grow);
    }
    const double w = KitScale::px(_options.borderWidth);
    p.setPen(QPen(withAlpha(t.accent, 0.9), w));
    // A pen is centred on its path, so moving in by half its width puts the outer edge on the box.
    p.drawRoundedRect(box.adjusted(w / 2, w / 2, -w / 2, -w / 2), radius, radius);
    return _outline;
}

}  // namespace tarvex

#include "moc_speaking_border.cpp"
