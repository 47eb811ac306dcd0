#pragma once
// The accent colours that a user-picked hue gives.

#include <QColor>

namespace tarvex {

// The hue that the fixed teal palette stands for; a hue within 1 degree of it selects that palette.
inline constexpr double kDefaultAccentHue = 168.0;

QColor accentFromHue(double hue);
QColor accentHoverFromHue(double hue);
QColor accentMutedFromHue(double hue);
QColor accentMutedLightFromHue(double hue);

}  // namespace tarvex
