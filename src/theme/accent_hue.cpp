/*
 * Turns a hue into accent colours that share one saturation and differ in lightness for hover or
 * in alpha for muted fills.
 */
#include "accent_hue.h"

#include "contrast.h"

namespace tarvex {

QColor accentFromHue(double hue) {
    return colorFromHsl(hue, 0.85, 0.37);
}

QColor accentHoverFromHue(double hue) {
    return colorFromHsl(hue, 0.85, 0.45);
}

QColor accentMutedFromHue(double hue) {
    return colorFromHsl(hue, 0.85, 0.37, 0.2);
}

QColor accentMutedLightFromHue(double hue) {
    return colorFromHsl(hue, 0.85, 0.37, 0.1);
}

}  // namespace tarvex
