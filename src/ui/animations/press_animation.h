#pragma once
// The shrink-and-dim of a pressed control: 1.0 to 0.98 in scale and 1.0 to 0.85 in opacity,
// springing back with a brief overshoot on release.

#include <QObject>

#include "animation_controller.h"

namespace tarvex {

class PressAnimation : public QObject {
    Q_OBJECT
  public:
    static constexpr int kPressMs = 120;
    static constexpr int kReleaseMs = 200;

    explicit PressAnimation(QObject* parent = nullptr);

    double scale() const;
    double opacity() const;
    void press() { _controller->forward(); }
    void release() { _controller->reverse(); }
    AnimationController* controller() const { return _controller; }

  signals:
    void changed();

  private:
    AnimationController* _controller;
};

}  // namespace tarvex
