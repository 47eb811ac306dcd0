/*
 * Copies text styles with one field changed and turns a style into a `QFont` or a line height at a
 * given zoom.
 */
#include "text_style.h"

#include <cmath>

#include "kit_scale.h"

namespace tarvex {

TextStyle TextStyle::withColor(const QColor& c) const {
    TextStyle s = *this;
    s.color = c;
    return s;
}

TextStyle TextStyle::withSize(double value) const {
    TextStyle s = *this;
    s.size = value;
    return s;
}

TextStyle TextStyle::withWeight(int w) const {
    TextStyle s = *this;
    s.weight = w;
    return s;
}

TextStyle TextStyle::withLineHeight(double h) const {
    TextStyle s = *this;
    s.lineHeight = h;
    return s;
}

TextStyle TextStyle::withLetterSpacing(double spacing) const {
    TextStyle s = *this;
    s.letterSpacing = spacing;
    return s;
}

// `font()` does not read this flag, yet two styles that differ in it compare unequal.
TextStyle TextStyle::withTabularFigures() const {
    TextStyle s = *this;
    s.tabularFigures = true;
    return s;
}

QFont TextStyle::font() const {
    return font(KitScale::factor());
}

QFont TextStyle::font(double zoom) const {
    QFont f;
    f.setFamilies(families);
    // Whole pixels, halves rounded up: 14 at a zoom of 1.25 is 17.5 and becomes 18. The floor of 1
    // is needed because Qt rejects a pixel size of zero or less.
    f.setPixelSize(std::max(1, static_cast<int>(std::lround(size * zoom))));
    f.setWeight(static_cast<QFont::Weight>(weight));
    if (letterSpacing != 0) f.setLetterSpacing(QFont::AbsoluteSpacing, letterSpacing * zoom);
    f.setStyleStrategy(QFont::PreferAntialias);
    // Qt 6.4 cannot ask for font features; the DejaVu and Noto digits are of equal width anyway.
    return f;
}

// Not rounded, unlike the font's size: 14 × 1.4 at a zoom of 1.25 gives 24.5.
double TextStyle::lineBox() const {
    return size * lineHeight * KitScale::factor();
}

}  // namespace tarvex
