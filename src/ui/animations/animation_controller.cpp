/*
 * Drives a value between 0 and 1 with a `QVariantAnimation`. Every run goes through `run`, and
 * every change of value through `onValue`, which drops repeats so that listeners hear real changes
 * only. Starting a run replaces the one in progress without `completed` or `ended` for it.
 */
#include "animation_controller.h"

#include <cmath>

#include "app/reduce_motion_controller.h"

namespace tarvex {

AnimationController::AnimationController(int forwardMs, int reverseMs, QObject* parent,
                                         bool followReduceMotion)
    : QObject(parent),
      _animation(new QVariantAnimation(this)),
      _forwardMs(followReduceMotion ? ReduceMotionController::duration(forwardMs) : forwardMs),
      _reverseMs(followReduceMotion ? ReduceMotionController::duration(reverseMs) : reverseMs) {
    _animation->setEasingCurve(QEasingCurve::Linear);
    connect(_animation, &QVariantAnimation::valueChanged, this, &AnimationController::onValue);
    connect(_animation, &QAbstractAnimation::finished, this, [this] {
        // Lands exactly on the target before anyone is told that the run is complete.
        onValue(_target);
        // Kept in a copy because `run` overwrites `_direction` for the way back.
        const Direction done = _direction;
        if (_repeating) {
            run(done == Direction::forward ? 0.0 : 1.0, done == Direction::forward ? _reverseMs : _forwardMs);
            return;
        }
        emit completed(done);
        emit ended();
    });
}

bool AnimationController::isAnimating() const {
    return _animation->state() == QAbstractAnimation::Running;
}

void AnimationController::onValue(const QVariant& v) {
    const double next = v.toDouble();
    if (next == _value) return;
    _value = next;
    emit valueChanged(_value);
}

void AnimationController::run(double target, int fullMs) {
    _animation->stop();
    _target = target;
    _direction = target >= 1.0 ? Direction::forward : Direction::reverse;
    // The duration shrinks with the distance left, which keeps the speed even: with 200 ms for a
    // full run, going from 0.75 to 1 takes 50 ms and back to 0 takes 150.
    const int ms = static_cast<int>(std::lround(fullMs * std::abs(target - _value)));
    // Already there, or a zero duration: the signals go out before the call returns, so listeners
    // must be connected beforehand.
    if (ms <= 0) {
        onValue(target);
        if (!_repeating) {
            emit completed(_direction);
            emit ended();
        }
        return;
    }
    _animation->setStartValue(_value);
    _animation->setEndValue(target);
    _animation->setDuration(ms);
    _animation->start();
}

void AnimationController::forward(double from) {
    _repeating = false;
    // A negative `from` means carry on from the current value.
    if (from >= 0) onValue(from);
    run(1.0, _forwardMs);
}

void AnimationController::reverse(double from) {
    _repeating = false;
    if (from >= 0) onValue(from);
    run(0.0, _reverseMs);
}

void AnimationController::repeatReversing() {
    if (_forwardMs <= 0 || _reverseMs <= 0) return;
    _repeating = true;
    run(_value >= 1.0 ? 0.0 : 1.0, _value >= 1.0 ? _reverseMs : _forwardMs);
}

// The value stays where it was; `ended` is sent only if a run was in progress.
void AnimationController::stop() {
    _repeating = false;
    if (_animation->state() == QAbstractAnimation::Running) {
        _animation->stop();
        emit ended();
    }
}

// A jump: a run in progress is dropped with neither `completed` nor `ended`.
void AnimationController::setValue(double value) {
    _repeating = false;
    _animation->stop();
    onValue(value);
}

}  // namespace tarvex

#include "moc_animation_controller.cpp"
