#pragma once
// The one colour and corner-radius record every control paints from, in a dark and a light
// mode, with the fixed teal palette or an accent derived from a user-picked hue.

#include <QColor>
#include <QList>
#include <QRectF>

class QPainter;
class QWidget;

namespace tarvex {

struct TarvexTheme {
    QColor background;
    QColor surface;
    QColor surfaceAlt;
    QColor accent;
    QColor accentHover;
    QColor accentMuted;
    QColor accentText;
    QColor accentUi;
    QColor textPrimary;
    QColor textSecondary;
    QColor textMuted;
    QColor onAccent;
    QColor border;
    QColor danger;
    QColor success;
    QColor warning;
    double radiusSm = 6;
    double radiusMd = 8;
    double radiusLg = 12;
    double radiusXl = 16;

    bool isDark = true;

    static TarvexTheme dark();
    static TarvexTheme light();
    static TarvexTheme darkWithHue(double hue);
    static TarvexTheme lightWithHue(double hue);

    // The theme installed on the nearest ancestor of `widget` (itself included), else the
    // application's theme.
    static const TarvexTheme& of(const QWidget* widget);
    // Installs `theme` for `root` and everything below it, and repaints that tree.
    static void install(QWidget* root, const TarvexTheme& theme);
    static void setApplicationTheme(const TarvexTheme& theme);
    static const TarvexTheme& applicationTheme();

    // The page colour without translucency, for places a background image must not show through.
    QColor opaqueBackground() const;
    // `color` at `alpha`, composited onto `surface`.
    QColor noticeSurface(const QColor& color, double alpha = 0.14) const;
    TarvexTheme copyWith(const QColor& background, const QColor& surface, const QColor& surfaceAlt) const;
    // Channel-wise interpolation towards `other`; none gives this record unchanged.
    TarvexTheme lerp(const TarvexTheme* other, double t) const;

    QList<QColor> colors() const;
    bool operator==(const TarvexTheme& other) const = default;
};

// Linear channel-wise blend from `a` to `b`, alpha included, each channel clamped.
QColor lerpColor(const QColor& a, const QColor& b, double t);
// `color` with its alpha replaced.
QColor withAlpha(const QColor& color, double alpha);
// Fills `rect` with rounded corners in `color` at `alpha` (a badge's or pill's tint), without an
// outline; the painter's pen and brush are left changed.
void fillTint(QPainter& painter, const QRectF& rect, const QColor& color, double alpha, double radius);

}  // namespace tarvex
