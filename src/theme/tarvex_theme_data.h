#pragma once
// Turns a theme record into what stock Qt widgets read (palette, fonts, a style sheet), so
// that controls the kit does not paint itself still match the kit.

#include <QPalette>
#include <QString>
#include <optional>

#include "tarvex_theme.h"

class QApplication;
class QWidget;

namespace tarvex {

struct TarvexThemeData {
    TarvexTheme theme;
    QPalette palette;
    QString styleSheet;

    // An absent hue selects the fixed palette; any hue, even the default one, the derived one.
    static TarvexThemeData light(std::optional<double> hue = std::nullopt);
    static TarvexThemeData dark(std::optional<double> hue = std::nullopt);
    // The toolkit's theme for a record as it stands, for records the root has changed (panel
    // colours made translucent over a background image).
    static TarvexThemeData from(const TarvexTheme& theme);

    // Installs the record as the application's theme and applies palette, font and style sheet.
    void applyTo(QApplication& app) const;
    // Installs the record for one window tree only.
    void applyTo(QWidget* root) const;
};

}  // namespace tarvex
