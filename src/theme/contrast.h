#pragma once
// Keeps accent colours readable: WCAG 2.0 contrast ratios and a lightness search that moves a
// colour just far enough to reach a target ratio against a background.

#include <QColor>

namespace tarvex {

class Contrast {
  public:
    // What text needs against what lies behind it; marks that are not text (indicators, outlines,
    // focus rings) need the lesser ratio.
    static constexpr double kTextRatio = 4.5;
    static constexpr double kMarkRatio = 3.0;

    // WCAG relative luminance; alpha is ignored.
    static double relativeLuminance(const QColor& color);
    // From 1 (equal luminance) to 21 (black on white); symmetric in its arguments.
    static double ratio(const QColor& a, const QColor& b);
    // A colour reaching at least `target` against `background`, changing only the lightness of
    // `foreground`, and as little of it as the search finds. Returns `foreground` unchanged when it
    // already passes or when no lightness reaches the target.
    static QColor ensureContrast(const QColor& foreground, const QColor& background, double target);
};

// HSL with hue in degrees and saturation and lightness from 0 to 1; channels round to 8 bits.
QColor colorFromHsl(double hue, double saturation, double lightness, double alpha = 1.0);

}  // namespace tarvex
