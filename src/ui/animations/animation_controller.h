#pragma once
// A linear 0-to-1 driver with separate forward and reverse durations, on which the controls
// hang their curved values. Durations go through the reduce-motion switch when the controller
// is created, as a control's animations are fixed for its lifetime.

#include <QObject>
#include <QPointer>
#include <QVariantAnimation>

namespace tarvex {

class AnimationController : public QObject {
    Q_OBJECT
  public:
    enum class Direction { forward, reverse };

    // Durations in milliseconds before reduce motion; `followReduceMotion` false keeps them as
    // given (the few timings that must not shrink).
    AnimationController(int forwardMs, int reverseMs, QObject* parent = nullptr,
                        bool followReduceMotion = true);
    explicit AnimationController(int durationMs, QObject* parent = nullptr, bool followReduceMotion = true)
        : AnimationController(durationMs, durationMs, parent, followReduceMotion) {}

    double value() const { return _value; }
    Direction direction() const { return _direction; }
    bool isAnimating() const;
    int forwardDuration() const { return _forwardMs; }
    int reverseDuration() const { return _reverseMs; }

    void forward(double from = -1);
    void reverse(double from = -1);
    // Runs forward and back endlessly (pulses); does nothing with a zero duration.
    void repeatReversing();
    void stop();
    void setValue(double value);

  signals:
    void valueChanged(double value);
    // The run reached its end (not emitted by `stop`).
    void completed(Direction direction);
    // The run ended, completed or stopped.
    void ended();

  private:
    void run(double target, int fullMs);
    void onValue(const QVariant& v);

    QVariantAnimation* _animation;
    int _forwardMs;
    int _reverseMs;
    double _value = 0;
    double _target = 0;
    Direction _direction = Direction::forward;
    bool _repeating = false;
};

}  // namespace tarvex
