/*
 * Measures how well two colours read against each other and converts between RGB and HSL to
 * improve it. The ratio comes from the luminance of linearised channels. When a foreground misses
 * its target, it is taken apart into HSL, and its lightness is searched by bisection, each trial
 * being rebuilt as an 8-bit colour and measured again. Nothing here keeps state between calls.
 */
#include "contrast.h"

#include <algorithm>
#include <cmath>

namespace tarvex {

namespace {

// Eighteen halvings narrow a span of at most 1 to under 0.000004, far finer than an 8-bit channel
// can show.
constexpr int kSearchSteps = 18;

// Undoes the sRGB curve; channels up to 10 take the straight part, since 10 / 255 is 0.0392.
double linearise(int channel) {
    const double c = channel / 255.0;
    return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

struct Hsl {
    double hue = 0, saturation = 0, lightness = 0;
};

Hsl toHsl(const QColor& color) {
    const double r = color.red() / 255.0, g = color.green() / 255.0, b = color.blue() / 255.0;
    const double maxC = std::max({r, g, b}), minC = std::min({r, g, b});
    const double delta = maxC - minC;
    Hsl out;
    out.lightness = (maxC + minC) / 2.0;
    // Greys keep hue 0 and saturation 0; going on would divide by zero.
    if (delta == 0) return out;
    out.saturation = out.lightness > 0.5 ? delta / (2.0 - maxC - minC) : delta / (maxC + minC);
    double hue;
    if (maxC == r) {
        hue = std::fmod((g - b) / delta, 6.0);
    } else if (maxC == g) {
        hue = (b - r) / delta + 2.0;
    } else {
        hue = (r - g) / delta + 4.0;
    }
    hue *= 60.0;
    // With red the largest, blue above green gives a negative angle: (255, 0, 255) yields -60,
    // stored as 300.
    if (hue < 0) hue += 360.0;
    out.hue = hue;
    return out;
}

}  // namespace

QColor colorFromHsl(double hue, double saturation, double lightness, double alpha) {
    hue = std::fmod(hue, 360.0);
    if (hue < 0) hue += 360.0;
    saturation = std::clamp(saturation, 0.0, 1.0);
    lightness = std::clamp(lightness, 0.0, 1.0);
    // For hue 168, saturation 0.85 and lightness 0.37, chroma is 0.629, secondary 0.5032 and match
    // 0.0555, which gives the channels (14, 175, 142).
    const double chroma = (1.0 - std::abs(2.0 * lightness - 1.0)) * saturation;
    const double secondary = chroma * (1.0 - std::abs(std::fmod(hue / 60.0, 2.0) - 1.0));
    const double match = lightness - chroma / 2.0;
    double r = 0, g = 0, b = 0;
    if (hue < 60) {
        r = chroma, g = secondary;
    } else if (hue < 120) {
        r = secondary, g = chroma;
    } else if (hue < 180) {
        g = chroma, b = secondary;
    } else if (hue < 240) {
        g = secondary, b = chroma;
    } else if (hue < 300) {
        r = secondary, b = chroma;
    } else {
        r = chroma, b = secondary;
    }
    const auto channel = [match](double v) { return static_cast<int>(std::lround((v + match) * 255.0)); };
    QColor out(channel(r), channel(g), channel(b));
    out.setAlpha(static_cast<int>(std::lround(std::clamp(alpha, 0.0, 1.0) * 255.0)));
    return out;
}

double Contrast::relativeLuminance(const QColor& color) {
    return 0.2126 * linearise(color.red()) + 0.7152 * linearise(color.green()) +
           0.0722 * linearise(color.blue());
}

double Contrast::ratio(const QColor& a, const QColor& b) {
    const double la = relativeLuminance(a), lb = relativeLuminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor Contrast::ensureContrast(const QColor& foreground, const QColor& background, double target) {
    if (ratio(foreground, background) >= target) return foreground;
    const Hsl hsl = toHsl(foreground);
    const bool lighten = relativeLuminance(background) < 0.5;
    double lo = lighten ? hsl.lightness : 0.0;
    double hi = lighten ? 1.0 : hsl.lightness;
    QColor best = foreground;
    for (int step = 0; step < kSearchSteps; ++step) {
        const double mid = (lo + hi) / 2.0;
        const QColor candidate = colorFromHsl(hsl.hue, hsl.saturation, mid, foreground.alpha() / 255.0);
        const bool passes = ratio(candidate, background) >= target;
        // The rounded candidate itself is measured, so a returned replacement really reaches the
        // target.
        if (passes) best = candidate;
        // A pass moves back towards the colour's own lightness, a miss away from it.
        if (lighten == passes) {
            hi = mid;
        } else {
            lo = mid;
        }
    }
    return best;
}

}  // namespace tarvex
