/*
 * Derives a palette and a style sheet from one theme record and puts them in force. The factory
 * functions differ only in the record they hand to `build`, which fills the whole result in one
 * go, so record, palette and sheet agree. Pixel sizes in the sheet are fixed at the zoom read
 * during the build, so another zoom needs a new build. Widgets see none of it until one of the
 * `applyTo` overloads runs.
 */
#include "tarvex_theme_data.h"

#include <QApplication>
#include <QWidget>

#include "emoji_item_style.h"
#include "kit_scale.h"
#include "tarvex_typography.h"
#include "theme_ink.h"

namespace tarvex {

namespace {

// Alpha is written on the same 0 to 255 scale as the channels: opaque black gives
// `rgba(0,0,0,255)`.
QString rgba(const QColor& c) {
    return QStringLiteral("rgba(%1,%2,%3,%4)").arg(c.red()).arg(c.green()).arg(c.blue()).arg(c.alpha());
}

TarvexThemeData build(const TarvexTheme& t) {
    TarvexThemeData data;
    data.theme = t;
    QPalette p;
    p.setColor(QPalette::Window, t.background);
    p.setColor(QPalette::Base, t.surfaceAlt);
    p.setColor(QPalette::AlternateBase, t.surface);
    p.setColor(QPalette::Button, t.surface);
    p.setColor(QPalette::WindowText, t.textPrimary);
    p.setColor(QPalette::Text, t.textPrimary);
    p.setColor(QPalette::ButtonText, t.textPrimary);
    p.setColor(QPalette::PlaceholderText, t.textSecondary);
    p.setColor(QPalette::Highlight, t.accent);
    p.setColor(QPalette::HighlightedText, t.onAccent);
    p.setColor(QPalette::ToolTipBase, t.surfaceAlt);
    p.setColor(QPalette::ToolTipText, t.textPrimary);
    p.setColor(QPalette::Link, t.accentText);
    p.setColor(QPalette::Mid, t.border);
    // The calls above set a role for every colour group at once, so these two must come after them
    // or the muted colour would be overwritten.
    p.setColor(QPalette::Disabled, QPalette::Text, t.textMuted);
    p.setColor(QPalette::Disabled, QPalette::WindowText, t.textMuted);
    data.palette = p;

    const double z = KitScale::factor();
    // Scales a design size by the zoom and rounds to whole pixels: 6 at a zoom of 1.25 is 7.5 and
    // becomes 8. Lengths written out in the sheet, such as the 1px borders, do not scale.
    const auto px = [z](double v) { return QString::number(qRound(v * z)); };
    // Each `arg` call fills the lowest-numbered places still open: the first takes %1 to %9, the
    // second %10 to %14, the last %15 and %16. A new value therefore needs the next free number
    // and a place in the matching call, or the later ones shift.
    data.styleSheet =
        QStringLiteral(
            "QLineEdit, QPlainTextEdit, QTextEdit, QSpinBox, QComboBox { background: %1; color: %2;"
            " border: 1px solid %3; border-radius: %4px; padding: %5px %6px; }"
            "QLineEdit:focus, QPlainTextEdit:focus, QTextEdit:focus { border: 1.5px solid %7; }"
            // The arrow sits inside the field's rounded border, on the field's own colour, and the
            // text stops short of it.
            "QComboBox { padding-right: %13px; }"
            "QComboBox::drop-down { subcontrol-origin: padding; subcontrol-position: center right;"
            " width: %14px; border: none; background: transparent; }"
            "QComboBox::down-arrow { image: url(%15); width: %16px; height: %16px; }"
            "QPushButton { background: %7; color: %8; border: none; border-radius: %4px; padding: %5px %9px; "
            "}"
            "QToolTip { background: %1; color: %2; border: 1px solid %3; border-radius: %10px; }"
            "QScrollBar:vertical { width: %11px; background: transparent; }"
            "QScrollBar:horizontal { height: %11px; background: transparent; }"
            "QScrollBar::handle { background: %12; border-radius: %11px; min-height: 20px; min-width: 20px; }"
            "QScrollBar::add-line, QScrollBar::sub-line { width: 0; height: 0; }"
            "QFrame[frameShape=\"4\"], QFrame[frameShape=\"5\"] { color: %3; }")
            .arg(rgba(t.surfaceAlt), rgba(t.textPrimary), rgba(t.border), px(8), px(8), px(12),
                 rgba(t.accent), rgba(t.onAccent), px(16))
            .arg(px(6), px(6), rgba(withAlpha(t.textSecondary, 0.3)), px(28), px(20))
            .arg(t.isDark ? QStringLiteral(":/tarvex/kit/combo_arrow_dark.svg")
                          : QStringLiteral(":/tarvex/kit/combo_arrow_light.svg"),
                 px(12));
    return data;
}

}  // namespace

TarvexThemeData TarvexThemeData::from(const TarvexTheme& theme) {
    return build(theme);
}

TarvexThemeData TarvexThemeData::light(std::optional<double> hue) {
    // The test is for presence, not value: a hue of 0 still takes the derived palette.
    return build(hue ? TarvexTheme::lightWithHue(*hue) : TarvexTheme::light());
}

TarvexThemeData TarvexThemeData::dark(std::optional<double> hue) {
    return build(hue ? TarvexTheme::darkWithHue(*hue) : TarvexTheme::dark());
}

void TarvexThemeData::applyTo(QApplication& app) const {
    // Must come first: the inks refreshed below resolve their colours through `TarvexTheme::of`.
    TarvexTheme::setApplicationTheme(theme);
    QApplication::setPalette(palette);
    QApplication::setFont(TarvexTypography::body().font());
    installEmojiItemStyle(app);
    app.setStyleSheet(styleSheet);
    // A new style sheet polishes every widget again, which hands each the palette it had when it
    // was first polished: the inks are laid on again after it.
    refreshThemeInks();
    // Widgets that read the theme while painting hold no palette colour that would trigger a
    // repaint, so each is asked for one.
    for (QWidget* w : QApplication::allWidgets()) w->update();
}

// Font and style sheet are left as they are; `root` must not be null.
void TarvexThemeData::applyTo(QWidget* root) const {
    TarvexTheme::install(root, theme);
    root->setPalette(palette);
}

}  // namespace tarvex
