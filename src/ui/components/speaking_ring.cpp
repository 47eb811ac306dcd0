/*
 * Paints a rounded accent outline whose opacity follows a linear transition between 0 and 1.
 * setSpeaking only moves the transition's target; each change it signals triggers a repaint, which
 * reads the current value.
 */
#include "speaking_ring.h"

#include <QPainter>

#include "theme/kit_scale.h"
#include "theme/tarvex_theme.h"
#include "ui/animations/implicit_transition.h"
#include "ui/animations/kit_curves.h"

namespace tarvex {

SpeakingRing::SpeakingRing(bool speaking, double cornerRadius, double ringWidth, QWidget* parent)
    : QWidget(parent),
      _speaking(speaking),
      _radius(cornerRadius),
      _width(ringWidth),
      _opacity(new ValueTransition(speaking ? 1.0 : 0.0, kFadeMs, KitCurves::linear(), this)) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    connect(_opacity, &ValueTransition::changed, this, qOverload<>(&QWidget::update));
    // setSpeaking returns early for an unchanged state, so the first accessible name has to be set
    // here.
    setAccessibleName(speaking ? QStringLiteral("Speaking") : QString());
}

void SpeakingRing::setSpeaking(bool speaking) {
    if (speaking == _speaking) return;
    _speaking = speaking;
    setAccessibleName(speaking ? QStringLiteral("Speaking") : QString());
    // The state and the name switch at once; only the opacity takes kFadeMs to follow.
    _opacity->setTarget(speaking ? 1.0 : 0.0);
}

double SpeakingRing::opacity() const {
    return _opacity->value();
}

void SpeakingRing::paintEvent(QPaintEvent*) {
    const double o = opacity();
    if (o <= 0) return;
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(o);
    const double w = KitScale::px(_width);
    const double r = KitScale::px(_radius);
    p.setPen(QPen(TarvexTheme::of(this).accent, w));
    p.setBrush(Qt::NoBrush);
    // Half the pen width is taken off each side, since the widget would otherwise cut away the
    // outer half of the stroke.
    p.drawRoundedRect(QRectF(rect()).adjusted(w / 2, w / 2, -w / 2, -w / 2), r, r);
}

}  // namespace tarvex

#include "moc_speaking_ring.cpp"
