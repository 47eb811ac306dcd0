#pragma once
// The kit's named easing curves, as Qt easing curves.

#include <QEasingCurve>

namespace tarvex {

class KitCurves {
  public:
    static QEasingCurve easeIn();        // cubic Bézier 0.42, 0, 1, 1
    static QEasingCurve easeOut();       // 0, 0, 0.58, 1
    static QEasingCurve easeInOut();     // 0.42, 0, 0.58, 1
    static QEasingCurve easeOutCubic();  // 0.215, 0.61, 0.355, 1
    static QEasingCurve easeInCubic();   // 0.55, 0.055, 0.675, 0.19
    static QEasingCurve decelerate();    // 1 - (1 - t)^2
    static QEasingCurve elasticOut();    // period 0.4, overshoots before settling at 1
    static QEasingCurve linear();
};

}  // namespace tarvex
