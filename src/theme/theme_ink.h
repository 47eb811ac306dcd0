#pragma once
// A colour named by its place in the theme rather than by its value. A widget given a theme ink
// for one of its palette roles takes that role's colour from the theme it is shown in now and
// again at every change of theme (a switch between dark and light, another accent, a custom
// background, each step of the switch's fade), so nothing keeps the colour it was built with.

#include <QColor>
#include <QPalette>
#include <QString>
#include <functional>

class QWidget;

namespace tarvex {

struct TarvexTheme;

// A colour slot of the theme record, `&TarvexTheme::textPrimary` and the like.
using ThemeSlot = QColor TarvexTheme::*;

class ThemeInk {
  public:
    using Pick = std::function<QColor(const TarvexTheme&)>;
    // The slot's colour of the theme in force.
    ThemeInk(ThemeSlot slot);  // NOLINT(google-explicit-constructor): slots stand for inks
    // The slot's colour at `alpha`.
    ThemeInk(ThemeSlot slot, double alpha);
    // Any colour made from the theme in force (a blend, a role's colour).
    explicit ThemeInk(Pick pick);
    // A colour that is the same in every theme (a brand's own colour, white on a coloured pill).
    static ThemeInk fixed(const QColor& color);
    // A colour of its own (a role's or a label's) moved just far enough from the theme's `against`
    // colour to be read as text on it: a contrast ratio of at least 4.5.
    static ThemeInk readable(const QColor& color, ThemeSlot against);

    QColor resolve(const TarvexTheme& theme) const;

  private:
    Pick _pick;
};

// `color` (a person's, a role's, a label's own) moved just far enough to read as text on every
// surface of `theme`.
QColor readableOn(const QColor& color, const TarvexTheme& theme);

// Gives `widget`'s palette role `role` the colour `ink` resolves to in `widget`'s theme now and
// after every change of theme, for as long as the widget lives; a later call for the same role
// replaces the ink.
void setThemeInk(QWidget* widget, const ThemeInk& ink, QPalette::ColorRole role = QPalette::WindowText);
// Gives `widget` the style sheet `sheet` writes for `widget`'s theme now and again after every
// change of theme, for as long as the widget lives; a later call replaces it. For sheets that
// name colours: a sheet written once keeps the colours of the theme it was written in.
using ThemeSheet = std::function<QString(const TarvexTheme&)>;
void setThemeStyleSheet(QWidget* widget, ThemeSheet sheet);
// Brings every inked widget to the theme in force; the theme record calls it at each change.
void refreshThemeInks();
// How many widgets carry an ink (for tests).
int themeInkCount();

}  // namespace tarvex
