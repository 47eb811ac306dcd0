/*
 * Maps one controller value to a scale and an opacity, computed on request; each value change is
 * passed on as changed(), so a listener can read both again.
 */
#include "press_animation.h"

#include "kit_curves.h"

namespace tarvex {

PressAnimation::PressAnimation(QObject* parent)
    : QObject(parent), _controller(new AnimationController(kPressMs, kReleaseMs, this)) {
    connect(_controller, &AnimationController::valueChanged, this, &PressAnimation::changed);
}

double PressAnimation::scale() const {
    const double t = _controller->value();
    // In reverse the elastic curve can pass 1: a value of 0.2 gives 1.25 and so a scale of 0.975,
    // below the pressed 0.98.
    const bool releasing = _controller->direction() == AnimationController::Direction::reverse;
    const double v = releasing ? KitCurves::elasticOut().valueForProgress(t)
                               : KitCurves::easeOutCubic().valueForProgress(t);
    return 1.0 + (0.98 - 1.0) * v;
}

double PressAnimation::opacity() const {
    const double v = KitCurves::easeOutCubic().valueForProgress(_controller->value());
    return 1.0 + (0.85 - 1.0) * v;
}

}  // namespace tarvex

#include "moc_press_animation.cpp"
