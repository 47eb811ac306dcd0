/*
 * Checks that the colours and type scale of the app stay readable and that themes blend and copy
 * correctly. The contrast functions are tested first against known ratios, since the palette tests
 * then use them as their measure. Fixed palettes are compared with exact values, while palettes
 * derived from a hue are held to minimum ratios. The widest test runs over the whole list from
 * everyPalette, so a changed colour, surface or button variant is tried against each mode and hue
 * at once.
 */
#include <gtest/gtest.h>

#include "theme/accent_hue.h"
#include "theme/contrast.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_theme_data.h"
#include "theme/tarvex_typography.h"
#include "ui/components/tarvex_button.h"

namespace tarvex {
namespace theme_test {

// QColor::fromRgba keeps the alpha byte, whereas building a QColor directly from the number would
// make it opaque and break the comparisons of translucent colours.
QColor argb(quint32 v) {
    return QColor::fromRgba(v);
}

TEST(ContrastTest, RatioTable) {
    struct Case {
        quint32 a, b;
        double ratio;
    };
    // Black on white gives (1 + 0.05) / (0 + 0.05) = 21, the largest ratio there is, and swapping
    // the two colours gives the same. Equal colours give 1, the smallest.
    const Case kCases[] = {
        {0xFF000000, 0xFFFFFFFF, 21.0},
        {0xFFFFFFFF, 0xFF000000, 21.0},
        {0xFF777777, 0xFF777777, 1.0},
        {0xFF00BFA6, 0xFF0D0F14, 8.2},
        {0xFF00796B, 0xFFFFFFFF, 5.35},
        {0xFF767676, 0xFFFFFFFF, 4.54},
        // Alpha plays no part.
        {0x00000000, 0xFFFFFFFF, 21.0},
    };
    for (const Case& c : kCases) {
        EXPECT_NEAR(Contrast::ratio(argb(c.a), argb(c.b)), c.ratio, 0.05) << std::hex << c.a << " on " << c.b;
    }
}

// A colour that already meets the target must come back untouched, and so must one whose target
// cannot be met. Otherwise the result reaches the target by getting lighter on a dark background
// or darker on a light one, with its hue kept.
TEST(ContrastTest, EnsureContrastMovesOnlyLightnessTowardsTheTarget) {
    struct Case {
        quint32 fg, bg;
        double target;
        bool unchanged;
    };
    const Case kCases[] = {
        {0xFF00BFA6, 0xFF0D0F14, 4.5, true},  // the teal passes on dark already
        {0xFF00BFA6, 0xFF0D0F14, 3.0, true},
        {0xFF00BFA6, 0xFFFFFFFF, 4.5, false},  // too light on white: darkened
        {0xFF5A0B0B, 0xFF0D0F14, 4.5, false},  // deep red on dark: lightened
        {0xFF0B1A6B, 0xFF0D0F14, 3.0, false},  // deep blue on dark: lightened
        {0xFF00BFA6, 0xFFFFFFFF, 22.0, true},  // unreachable: the input comes back
    };
    for (const Case& c : kCases) {
        const QColor fg = argb(c.fg), bg = argb(c.bg);
        const QColor out = Contrast::ensureContrast(fg, bg, c.target);
        if (c.unchanged) {
            EXPECT_EQ(out, fg) << std::hex << c.fg;
            continue;
        }
        EXPECT_GE(Contrast::ratio(out, bg), c.target) << std::hex << c.fg;
        // Hue runs from 0 to 1 here, so 0.02 allows about 7 degrees of drift.
        EXPECT_NEAR(out.hslHueF(), fg.hslHueF(), 0.02) << std::hex << c.fg;
        // Half luminance is the test's own dividing line between dark and light backgrounds, and
        // it decides which direction of change to expect.
        if (Contrast::relativeLuminance(bg) < 0.5) {
            EXPECT_GT(out.lightnessF(), fg.lightnessF());
        } else {
            EXPECT_LT(out.lightnessF(), fg.lightnessF());
        }
        // The search stops close to the threshold rather than overshooting it.
        EXPECT_LT(Contrast::ratio(out, bg), c.target + 0.2);
    }
}

TEST(ThemeTest, FixedPalettes) {
    const TarvexTheme dark = TarvexTheme::dark();
    EXPECT_EQ(dark.accentText, argb(0xFF00BFA6));
    EXPECT_EQ(dark.accentUi, argb(0xFF00BFA6));
    // The muted accent is the teal itself with alpha 0x33, which is 51 of 255 or 20 %. The light
    // palette below uses 0x1A, about 10 %.
    EXPECT_EQ(dark.accentMuted, argb(0x3300BFA6));
    EXPECT_EQ(dark.border, argb(0x14FFFFFF));
    const TarvexTheme light = TarvexTheme::light();
    // The fixed deep teal marks; as text it is deepened just enough to read on the raised grey.
    EXPECT_EQ(light.accentUi, argb(0xFF00796B));
    EXPECT_EQ(light.accentText.hue(), argb(0xFF00796B).hue());
    EXPECT_LT(light.accentText.lightness(), argb(0xFF00796B).lightness());
    // surfaceAlt is the harder background for dark text than pure white, so passing here is the
    // stricter demand.
    EXPECT_GE(Contrast::ratio(light.accentText, light.surfaceAlt), 4.5);
    EXPECT_EQ(light.accentMuted, argb(0x1A00BFA6));
    EXPECT_EQ(light.onAccent, argb(0xFF0D0F14));
    EXPECT_EQ(light.radiusSm, 6);
    EXPECT_EQ(light.radiusXl, 16);
}

// The four helpers are pinned at one hue, and both muted forms must share the RGB of the plain
// accent. The loop then checks full palettes, where text needs 4.5 and marks need 3.0.
TEST(ThemeTest, HuePalettesComputeReadableAccents) {
    EXPECT_EQ(accentFromHue(168), argb(0xFF0EAF8E));
    EXPECT_EQ(accentHoverFromHue(168), argb(0xFF11D4AD));
    EXPECT_EQ(accentMutedFromHue(168), argb(0x330EAF8E));
    EXPECT_EQ(accentMutedLightFromHue(168), argb(0x1A0EAF8E));
    for (double hue : {0.0, 60.0, 168.0, 240.0, 300.0}) {
        const TarvexTheme light = TarvexTheme::lightWithHue(hue);
        EXPECT_GE(Contrast::ratio(light.accentText, Qt::white), 4.5) << hue;
        EXPECT_GE(Contrast::ratio(light.accentUi, Qt::white), 3.0) << hue;
        const TarvexTheme dark = TarvexTheme::darkWithHue(hue);
        EXPECT_GE(Contrast::ratio(dark.accentText, argb(0xFF0D0F14)), 4.5) << hue;
    }
    // Any given hue, even the default one, builds the derived palette; only none gives the fixed one.
    EXPECT_NE(TarvexThemeData::light(kDefaultAccentHue).theme.accentUi, argb(0xFF00796B));
    // Leaving the hue out is what selects the fixed palette; passing kDefaultAccentHue does not.
    EXPECT_EQ(TarvexThemeData::light().theme.accentUi, argb(0xFF00796B));
}

// Every palette the user can get: both modes, the fixed teal and a hue every 15 degrees.
std::vector<std::pair<QString, TarvexTheme>> everyPalette() {
    std::vector<std::pair<QString, TarvexTheme>> all = {{"dark", TarvexTheme::dark()},
                                                        {"light", TarvexTheme::light()}};
    // Steps of 15 degrees give 24 hues in two modes, so with the two fixed palettes the list holds
    // 50 entries. The name goes with each palette so that a failed check can say which one it was.
    for (int hue = 0; hue < 360; hue += 15) {
        all.push_back({QStringLiteral("dark %1").arg(hue), TarvexTheme::darkWithHue(hue)});
        all.push_back({QStringLiteral("light %1").arg(hue), TarvexTheme::lightWithHue(hue)});
    }
    return all;
}

TEST(ThemeTest, EveryTextColourReadsOnEverySurfaceOfEveryPalette) {
    struct Slot {
        const char* name;
        // A pointer to member lets one table of slots be applied to every palette through t.*slot.
        QColor TarvexTheme::*slot;
    };
    const Slot kText[] = {
        {"textPrimary", &TarvexTheme::textPrimary}, {"textSecondary", &TarvexTheme::textSecondary},
        {"textMuted", &TarvexTheme::textMuted},     {"accentText", &TarvexTheme::accentText},
        {"danger", &TarvexTheme::danger},           {"success", &TarvexTheme::success},
        {"warning", &TarvexTheme::warning}};
    const Slot kSurfaces[] = {{"background", &TarvexTheme::background},
                              {"surface", &TarvexTheme::surface},
                              {"surfaceAlt", &TarvexTheme::surfaceAlt}};
    for (const auto& [name, t] : everyPalette()) {
        // Seven text colours on three surfaces make 21 pairs per palette, and each must reach the
        // text ratio.
        for (const Slot& text : kText)
            for (const Slot& surface : kSurfaces)
                EXPECT_GE(Contrast::ratio(t.*text.slot, t.*surface.slot), Contrast::kTextRatio)
                    << name.toStdString() << ": " << text.name << " on " << surface.name;
        // The accent used for marks has the lower kMarkRatio to meet, and it is checked on the
        // background alone.
        EXPECT_GE(Contrast::ratio(t.accentUi, t.background), Contrast::kMarkRatio) << name.toStdString();
        // The label of a filled button on the accent.
        EXPECT_GE(Contrast::ratio(t.onAccent, t.accent), Contrast::kTextRatio) << name.toStdString();
    }
    // Every button's label on its own fill, or on every surface where its fill is clear.
    for (const auto& [name, t] : everyPalette()) {
        for (auto variant : {TarvexButtonVariant::filled, TarvexButtonVariant::ghost,
                             TarvexButtonVariant::outline, TarvexButtonVariant::danger})
            for (bool destructive : {false, true}) {
                const QColor ink = buttonForeground(variant, destructive, t);
                // The contrast ratio ignores alpha, so a fill that is not fully opaque cannot be
                // measured itself: its hidden RGB would count as a solid colour. The ink is then
                // measured against the surface showing through.
                const QColor fill = buttonRestFill(variant, t);
                for (const QColor& surface : {t.background, t.surface, t.surfaceAlt})
                    EXPECT_GE(Contrast::ratio(ink, fill.alpha() == 255 ? fill : surface),
                              Contrast::kTextRatio)
                        << name.toStdString() << " variant " << int(variant) << " destructive "
                        << destructive;
            }
    }
    // The type scale's own colours are the dark palette's text colours.
    const TarvexTheme dark = TarvexTheme::dark();
    // Addresses are taken here, so these accessors must return references to lasting styles, not
    // temporaries.
    for (const TextStyle* style :
         {&TarvexTypography::display(), &TarvexTypography::heading(), &TarvexTypography::subheading(),
          &TarvexTypography::body(), &TarvexTypography::bodySmall(), &TarvexTypography::label(),
          &TarvexTypography::caption(), &TarvexTypography::mono()})
        for (const QColor& surface : {dark.background, dark.surface, dark.surfaceAlt})
            EXPECT_GE(Contrast::ratio(style->color, surface), Contrast::kTextRatio) << style->size;
}

TEST(ThemeTest, NoticeSurfaceLerpAndCopyWith) {
    const TarvexTheme dark = TarvexTheme::dark();
    // An amount of 0 leaves the plain surface, while the default amount mixes in 14 % of the given
    // colour and stays opaque.
    EXPECT_EQ(dark.noticeSurface(dark.danger, 0), dark.surface);
    const QColor tinted = dark.noticeSurface(dark.danger);
    EXPECT_EQ(tinted.alpha(), 255);
    // For red this is 239 * 0.14 + 20 * 0.86 = 50.66, rounded to 51.
    EXPECT_EQ(tinted.red(), qRound(0xEF * 0.14 + 0x14 * 0.86));

    const TarvexTheme light = TarvexTheme::light();
    // A null target returns the theme itself, whatever the position. At 0 and 1 the colours must
    // match the two ends exactly, without rounding drift.
    EXPECT_EQ(dark.lerp(nullptr, 0.7), dark);
    EXPECT_EQ(dark.lerp(&light, 0).colors(), dark.colors());
    EXPECT_EQ(dark.lerp(&light, 1).colors(), light.colors());
    TarvexTheme rounder = light;
    rounder.radiusMd = 16;
    // Radii blend too: a quarter of the way from 8 to 16 is 10.
    EXPECT_DOUBLE_EQ(dark.lerp(&rounder, 0.25).radiusMd, 10);

    // copyWith replaces the three colours given and carries over the accent, text colours and
    // radii.
    const TarvexTheme glass = dark.copyWith(Qt::transparent, QColor(1, 2, 3, 100), QColor(4, 5, 6, 100));
    EXPECT_EQ(glass.background, QColor(Qt::transparent));
    EXPECT_EQ(glass.accent, dark.accent);
    EXPECT_EQ(glass.textPrimary, dark.textPrimary);
    EXPECT_EQ(glass.radiusLg, dark.radiusLg);
    // Even with a fully transparent background, opaqueBackground still has to give a solid colour.
    EXPECT_EQ(glass.opaqueBackground().alpha(), 255);
}

TEST(TypographyTest, ScaleAndCopies) {
    EXPECT_DOUBLE_EQ(TarvexTypography::subheading().lineHeight, 1.4);
    EXPECT_DOUBLE_EQ(TarvexTypography::heading().lineHeight, 1.3);
    EXPECT_DOUBLE_EQ(TarvexTypography::display().lineHeight, 1.2);
    EXPECT_EQ(TarvexTypography::caption().color, argb(0xFF8B919A));
    EXPECT_EQ(TarvexTypography::body().color, argb(0xFFF1F3F5));
    EXPECT_EQ(TarvexTypography::mono().families.first(), "Consolas");
    EXPECT_DOUBLE_EQ(TarvexTypography::mono().letterSpacing, 0.5);
    // Changing the colour must keep the rest of the style, including the emoji fallback families,
    // or recoloured labels would lose their emoji glyphs.
    const TextStyle red = TarvexTypography::label().withColor(Qt::red);
    EXPECT_EQ(red.families, TarvexTypography::label().families);
    EXPECT_TRUE(red.families.contains(kEmojiFontFallback.first()));
    EXPECT_EQ(red.weight, 500);
    EXPECT_DOUBLE_EQ(red.size, 13);
    // The font call scales the size: 14 * 1.5 = 21 pixels.
    EXPECT_EQ(TarvexTypography::body().font(1.5).pixelSize(), 21);
}

}  // namespace theme_test
}  // namespace tarvex
