/*
 * Glides a colour or a number from its present value to each new target. `setTarget` makes a new
 * controller running from 0 to 1, and `value` maps its progress through the curve on demand.
 */
#include "implicit_transition.h"

#include "theme/tarvex_theme.h"

namespace tarvex {

ColorTransition::ColorTransition(const QColor& initial, int durationMs, QEasingCurve curve, QObject* parent)
    : QObject(parent), _from(initial), _to(initial), _durationMs(durationMs), _curve(std::move(curve)) {}

QColor ColorTransition::value() const {
    if (!_progress) return _to;
    return lerpColor(_from, _to, _curve.valueForProgress(_progress->value()));
}

void ColorTransition::setTarget(const QColor& target) {
    if (target == _to) return;
    // Must be read before `_to` and `_progress` change: a glide caught halfway goes on from the
    // colour now shown.
    _from = value();
    _to = target;
    // Deleted later, since this call may come from a slot of the old controller's own signal.
    if (_progress) _progress->deleteLater();
    _progress = new AnimationController(_durationMs, this);
    connect(_progress, &AnimationController::valueChanged, this, &ColorTransition::changed);
    _progress->forward(0);
    emit changed();
}

ValueTransition::ValueTransition(double initial, int durationMs, QEasingCurve curve, QObject* parent,
                                 bool followReduceMotion)
    : QObject(parent),
      _from(initial),
      _to(initial),
      _durationMs(durationMs),
      _curve(std::move(curve)),
      _followReduceMotion(followReduceMotion) {}

double ValueTransition::value() const {
    if (!_progress) return _to;
    // A curve that overshoots carries the value past the target for a while.
    return _from + (_to - _from) * _curve.valueForProgress(_progress->value());
}

void ValueTransition::setTarget(double target) {
    // Setting the same target again does not restart the glide.
    if (target == _to) return;
    _from = value();
    _to = target;
    if (_progress) _progress->deleteLater();
    _progress = new AnimationController(_durationMs, _durationMs, this, _followReduceMotion);
    connect(_progress, &AnimationController::valueChanged, this, &ValueTransition::changed);
    // With a zero duration this reaches the target at once and emits `changed`, which then follows
    // a second time below.
    _progress->forward(0);
    emit changed();
}

}  // namespace tarvex

#include "moc_implicit_transition.cpp"
