/*
 * Builds the theme records and keeps track of which one applies to a widget. Each factory starts
 * from a dark or light column of fixed colours and adds the accent group, searching for lightness
 * where contrast calls for it. Installed themes and the application's theme live in one registry,
 * which of() searches from a widget up through its parents. Installing or changing a theme writes
 * the registry first and refreshes the inks afterwards. The rest blends, tints and copies records
 * without touching the registry.
 */
#include "tarvex_theme.h"

#include <QHash>
#include <QObject>
#include <QPainter>
#include <QWidget>
#include <algorithm>
#include <cmath>

#include "accent_hue.h"
#include "contrast.h"
#include "theme_ink.h"

namespace tarvex {

namespace {

const QColor kDarkBackground = QColor::fromRgba(0xFF0D0F14);
const QColor kWhite = QColor::fromRgba(0xFFFFFFFF);
const QColor kTeal = QColor::fromRgba(0xFF00BFA6);
const QColor kTealHover = QColor::fromRgba(0xFF00D9BB);
const QColor kDeepTeal = QColor::fromRgba(0xFF00796B);

// Fills what does not depend on the accent. The accent fields are still invalid colours here, so a
// factory has to set them before the record is used.
TarvexTheme darkColumn() {
    TarvexTheme t;
    t.isDark = true;
    t.background = kDarkBackground;
    t.surface = QColor::fromRgba(0xFF14161C);
    t.surfaceAlt = QColor::fromRgba(0xFF1A1D25);
    t.textPrimary = QColor::fromRgba(0xFFF1F3F5);
    t.textSecondary = QColor::fromRgba(0xFF8B919A);
    t.textMuted = QColor::fromRgba(0xFF808690);
    t.onAccent = kDarkBackground;
    // Alpha 0x14 is 20 of 255, so the border is white at about 8 percent and takes on the tone of
    // what lies beneath.
    t.border = QColor::fromRgba(0x14FFFFFF);
    // The red is brought (by a hair) to read on the raised surface too, where errors in dialogs
    // and fields are written.
    t.danger = Contrast::ensureContrast(QColor::fromRgba(0xFFEF4444), t.surfaceAlt, Contrast::kTextRatio);
    t.success = QColor::fromRgba(0xFF10B981);
    t.warning = QColor::fromRgba(0xFFFBBF24);
    return t;
}

TarvexTheme lightColumn() {
    TarvexTheme t;
    t.isDark = false;
    t.background = kWhite;
    t.surface = QColor::fromRgba(0xFFF5F6F8);
    t.surfaceAlt = QColor::fromRgba(0xFFE9EBED);
    t.textPrimary = QColor::fromRgba(0xFF1A1C1E);
    t.textSecondary = QColor::fromRgba(0xFF5C6370);
    t.textMuted = QColor::fromRgba(0xFF5C6370);
    t.onAccent = kDarkBackground;
    t.border = QColor::fromRgba(0x14000000);
    t.danger = QColor::fromRgba(0xFFB91C1C);
    t.success = QColor::fromRgba(0xFF047857);
    t.warning = QColor::fromRgba(0xFF92600A);
    return t;
}

// Widgets serve purely as keys and are not owned. The default for `application` calls dark(), so
// the first use must come after the colour constants above are initialised.
struct Registry {
    QHash<const QWidget*, TarvexTheme> installed;
    TarvexTheme application = TarvexTheme::dark();
};

Registry& registry() {
    // Never deleted, so widgets destroyed late in shutdown can still remove their entries.
    static Registry* r = new Registry();
    return *r;
}

// Accent text is read on every surface, the raised one included (dialogs, fields, menus), so it
// is searched against the surface that gives it the least contrast: the raised one in both modes.
QColor accentTextOn(const QColor& accent, const TarvexTheme& t, double target) {
    return Contrast::ensureContrast(accent, t.surfaceAlt, target);
}

// The label on an accent fill: the dark page colour where it reads, else white (a derived accent
// can be as deep as a navy or a crimson).
QColor onAccentFor(const QColor& accent) {
    // Dark wins as soon as it reaches 4.5, even if white would contrast more. Below that the
    // higher ratio decides, and a tie goes to dark.
    return Contrast::ratio(kDarkBackground, accent) >= Contrast::kTextRatio ||
                   Contrast::ratio(kDarkBackground, accent) >= Contrast::ratio(kWhite, accent)
               ? kDarkBackground
               : kWhite;
}

int lerpChannel(int a, int b, double t) {
    // A `t` outside 0 to 1 extrapolates, and the clamp keeps the channel valid.
    return std::clamp(static_cast<int>(std::lround(a + (b - a) * t)), 0, 255);
}

}  // namespace

QColor lerpColor(const QColor& a, const QColor& b, double t) {
    return QColor(lerpChannel(a.red(), b.red(), t), lerpChannel(a.green(), b.green(), t),
                  lerpChannel(a.blue(), b.blue(), t), lerpChannel(a.alpha(), b.alpha(), t));
}

QColor withAlpha(const QColor& color, double alpha) {
    QColor c = color;
    // An alpha of 0.14 gives 35.7, stored as 36.
    c.setAlpha(std::clamp(static_cast<int>(std::lround(alpha * 255.0)), 0, 255));
    return c;
}

void fillTint(QPainter& painter, const QRectF& rect, const QColor& color, double alpha, double radius) {
    painter.setPen(Qt::NoPen);
    painter.setBrush(withAlpha(color, alpha));
    painter.drawRoundedRect(rect, radius, radius);
}

TarvexTheme TarvexTheme::dark() {
    TarvexTheme t = darkColumn();
    t.accent = kTeal;
    t.accentHover = kTealHover;
    t.accentMuted = QColor::fromRgba(0x3300BFA6);
    t.accentText = accentTextOn(kTeal, t, Contrast::kTextRatio);
    // Marks are measured against the page colour and need the lesser ratio, so this may stay
    // closer to the accent than the text colour does.
    t.accentUi = Contrast::ensureContrast(kTeal, kDarkBackground, Contrast::kMarkRatio);
    return t;
}

TarvexTheme TarvexTheme::light() {
    TarvexTheme t = lightColumn();
    t.accent = kTeal;
    t.accentHover = kTealHover;
    t.accentMuted = QColor::fromRgba(0x1A00BFA6);
    // A fixed deep teal, chosen by eye rather than by the search, reads better on white; as text
    // it is deepened a little further to read on the raised grey of dialogs and fields as well.
    t.accentText = accentTextOn(kDeepTeal, t, Contrast::kTextRatio);
    t.accentUi = kDeepTeal;
    return t;
}

TarvexTheme TarvexTheme::darkWithHue(double hue) {
    TarvexTheme t = darkColumn();
    t.accent = accentFromHue(hue);
    t.accentHover = accentHoverFromHue(hue);
    t.accentMuted = accentMutedFromHue(hue);
    t.accentText = accentTextOn(t.accent, t, Contrast::kTextRatio);
    t.accentUi = Contrast::ensureContrast(t.accent, kDarkBackground, Contrast::kMarkRatio);
    // Replaces the column's fixed label colour, and has to follow the accent it is measured
    // against.
    t.onAccent = onAccentFor(t.accent);
    return t;
}

TarvexTheme TarvexTheme::lightWithHue(double hue) {
    TarvexTheme t = lightColumn();
    t.accent = accentFromHue(hue);
    t.accentHover = accentHoverFromHue(hue);
    t.accentMuted = accentMutedLightFromHue(hue);
    t.accentText = accentTextOn(t.accent, t, Contrast::kTextRatio);
    t.accentUi = Contrast::ensureContrast(t.accent, kWhite, Contrast::kMarkRatio);
    t.onAccent = onAccentFor(t.accent);
    return t;
}

// The nearest entry wins, and a null widget goes straight to the application's theme. The
// reference points into the registry, so copy the record if a theme may be installed, replaced or
// removed before its last use.
const TarvexTheme& TarvexTheme::of(const QWidget* widget) {
    auto& r = registry();
    for (const QWidget* w = widget; w; w = w->parentWidget()) {
        const auto it = r.installed.constFind(w);
        if (it != r.installed.constEnd()) return *it;
    }
    return r.application;
}

void TarvexTheme::install(QWidget* root, const TarvexTheme& theme) {
    auto& r = registry();
    // Reinstalling on the same root replaces the record but must not connect a second handler.
    const bool fresh = !r.installed.contains(root);
    r.installed.insert(root, theme);
    if (fresh) {
        // Without this a later widget allocated at the same address would inherit the old theme.
        // The pointer is used as a key and never dereferenced.
        QObject::connect(root, &QObject::destroyed, [root] { registry().installed.remove(root); });
    }
    refreshThemeInks();
    root->update();
    // findChildren() searches recursively, so deeper descendants are scheduled for repainting too.
    for (QWidget* child : root->findChildren<QWidget*>()) child->update();
}

void TarvexTheme::setApplicationTheme(const TarvexTheme& theme) {
    // Setting an equal theme again stops here and refreshes nothing.
    if (registry().application == theme) return;
    registry().application = theme;
    refreshThemeInks();
}

const TarvexTheme& TarvexTheme::applicationTheme() {
    return registry().application;
}

QColor TarvexTheme::opaqueBackground() const {
    QColor c = background;
    c.setAlpha(255);
    return c;
}

// The alpha of `color` itself plays no part; `alpha` stands in for it. Over an opaque surface, a
// channel of 239 at 0.14 on 20 gives 33.46 + 17.2, rounded to 51.
QColor TarvexTheme::noticeSurface(const QColor& color, double alpha) const {
    // Source-over of the tint onto the surface colour.
    const double a = std::clamp(alpha, 0.0, 1.0);
    const double sa = surface.alphaF();
    const double outA = a + sa * (1.0 - a);
    // Both layers are fully transparent here, and the division below would be by zero.
    if (outA <= 0) return QColor(0, 0, 0, 0);
    const auto mix = [&](int c, int s) {
        return std::clamp(static_cast<int>(std::lround((c * a + s * sa * (1.0 - a)) / outA)), 0, 255);
    };
    return QColor(mix(color.red(), surface.red()), mix(color.green(), surface.green()),
                  mix(color.blue(), surface.blue()), static_cast<int>(std::lround(outA * 255.0)));
}

// The other fields are carried over as they are: accent and danger colours are not searched again
// against the new surfaces.
TarvexTheme TarvexTheme::copyWith(const QColor& newBackground, const QColor& newSurface,
                                  const QColor& newSurfaceAlt) const {
    TarvexTheme t = *this;
    t.background = newBackground;
    t.surface = newSurface;
    t.surfaceAlt = newSurfaceAlt;
    return t;
}

TarvexTheme TarvexTheme::lerp(const TarvexTheme* other, double t) const {
    if (!other) return *this;
    TarvexTheme out = *this;
    // These pointers must keep the order and number of colors(), because the two lists are paired
    // by index. A new colour field belongs in both, and in the loop's count of 16.
    QColor* mine[] = {&out.background,  &out.surface,       &out.surfaceAlt, &out.accent,
                      &out.accentHover, &out.accentMuted,   &out.accentText, &out.accentUi,
                      &out.textPrimary, &out.textSecondary, &out.textMuted,  &out.onAccent,
                      &out.border,      &out.danger,        &out.success,    &out.warning};
    const QList<QColor> theirs = other->colors();
    for (int i = 0; i < 16; ++i) *mine[i] = lerpColor(*mine[i], theirs[i], t);
    // Radii are not clamped, so a `t` beyond 0 to 1 overshoots them, unlike the colour channels.
    const auto mixRadius = [t](double a, double b) { return a + (b - a) * t; };
    out.radiusSm = mixRadius(radiusSm, other->radiusSm);
    out.radiusMd = mixRadius(radiusMd, other->radiusMd);
    out.radiusLg = mixRadius(radiusLg, other->radiusLg);
    out.radiusXl = mixRadius(radiusXl, other->radiusXl);
    // The mode cannot be blended, so it flips halfway: 0.49 keeps this record's, 0.5 takes the
    // other's.
    out.isDark = t < 0.5 ? isDark : other->isDark;
    return out;
}

// lerp() relies on this exact order; swapping two entries here alone would blend unrelated
// colours.
QList<QColor> TarvexTheme::colors() const {
    return {background,  surface,       surfaceAlt, accent,   accentHover, accentMuted, accentText, accentUi,
            textPrimary, textSecondary, textMuted,  onAccent, border,      danger,      success,    warning};
}

}  // namespace tarvex
