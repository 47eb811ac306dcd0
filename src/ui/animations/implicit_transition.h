#pragma once
// A value that glides to each new target (hover fills, focus glows, opacity). Unlike the
// controllers, it reads the reduce-motion switch at every change, so it follows the switch live.

#include <QColor>
#include <QEasingCurve>
#include <QObject>

#include "animation_controller.h"

namespace tarvex {

class ColorTransition : public QObject {
    Q_OBJECT
  public:
    ColorTransition(const QColor& initial, int durationMs, QEasingCurve curve, QObject* parent = nullptr);

    QColor value() const;
    QColor target() const { return _to; }
    void setTarget(const QColor& target);

  signals:
    void changed();

  private:
    AnimationController* _progress = nullptr;
    QColor _from, _to;
    int _durationMs;
    QEasingCurve _curve;
};

class ValueTransition : public QObject {
    Q_OBJECT
  public:
    ValueTransition(double initial, int durationMs, QEasingCurve curve, QObject* parent = nullptr,
                    bool followReduceMotion = true);

    double value() const;
    double target() const { return _to; }
    void setTarget(double target);

  signals:
    void changed();

  private:
    AnimationController* _progress = nullptr;
    double _from, _to;
    int _durationMs;
    QEasingCurve _curve;
    bool _followReduceMotion;
};

}  // namespace tarvex
