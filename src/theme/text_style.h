#pragma once
// A text style of the type scale: what a QFont cannot carry alone (colour, line height) plus
// the font settings, taken as a value and copied with changes.

#include <QColor>
#include <QFont>
#include <QStringList>

namespace tarvex {

struct TextStyle {
    QStringList families;  // in order of preference; the emoji font comes last
    double size = 14;      // logical pixels before zoom
    int weight = 400;      // 100 to 900
    double lineHeight = 1.4;
    double letterSpacing = 0;
    QColor color;
    bool tabularFigures = false;

    TextStyle withColor(const QColor& c) const;
    TextStyle withSize(double s) const;
    TextStyle withWeight(int w) const;
    TextStyle withLineHeight(double h) const;
    TextStyle withLetterSpacing(double spacing) const;
    TextStyle withTabularFigures() const;

    // The font at the current window zoom.
    QFont font() const;
    QFont font(double zoom) const;
    // Line box height at the current zoom.
    double lineBox() const;

    bool operator==(const TextStyle& other) const = default;
};

}  // namespace tarvex
