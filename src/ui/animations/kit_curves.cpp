/*
 * Builds each easing curve afresh and returns it by value, in one of three ways: a single cubic
 * Bézier segment from the implied start (0, 0) to (1, 1), Qt's own linear type, or a plain
 * function installed as a custom type.
 */
#include "kit_curves.h"

#include <QPointF>
#include <cmath>
#include <numbers>

namespace tarvex {

namespace {

QEasingCurve bezier(double x1, double y1, double x2, double y2) {
    QEasingCurve curve(QEasingCurve::BezierSpline);
    curve.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1, 1));
    return curve;
}

qreal decelerateFn(qreal t) {
    return 1.0 - (1.0 - t) * (1.0 - t);
}

qreal elasticOutFn(qreal t) {
    constexpr double kPeriod = 0.4;
    if (t <= 0) return 0;
    // Without this the formula would end at 1 + 2^-10, about 1.001, since the sine is 1 at t = 1.
    // At t = 0.2 it peaks near 1.25.
    if (t >= 1) return 1;
    return std::pow(2.0, -10.0 * t) * std::sin((t - kPeriod / 4.0) * (2.0 * std::numbers::pi) / kPeriod) +
           1.0;
}

}  // namespace

QEasingCurve KitCurves::easeIn() {
    return bezier(0.42, 0, 1, 1);
}
QEasingCurve KitCurves::easeOut() {
    return bezier(0, 0, 0.58, 1);
}
QEasingCurve KitCurves::easeInOut() {
    return bezier(0.42, 0, 0.58, 1);
}
QEasingCurve KitCurves::easeOutCubic() {
    return bezier(0.215, 0.61, 0.355, 1);
}
QEasingCurve KitCurves::easeInCubic() {
    return bezier(0.55, 0.055, 0.675, 0.19);
}
QEasingCurve KitCurves::linear() {
    return QEasingCurve(QEasingCurve::Linear);
}

QEasingCurve KitCurves::decelerate() {
    QEasingCurve curve;
    curve.setCustomType(decelerateFn);
    return curve;
}

QEasingCurve KitCurves::elasticOut() {
    QEasingCurve curve;
    curve.setCustomType(elasticOutFn);
    return curve;
}

}  // namespace tarvex
