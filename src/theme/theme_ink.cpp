#include "theme/theme_ink.h"

#include <QHash>
#include <QObject>
#include <QWidget>

#include "theme/contrast.h"
#include "theme/tarvex_theme.h"

namespace tarvex {

namespace {

struct Inks {
    QHash<QWidget*, QList<std::pair<QPalette::ColorRole, ThemeInk>>> byWidget;
    QHash<QWidget*, ThemeSheet> sheets;
};

Inks& inks() {
    static Inks* i = new Inks();
    return *i;
}

// `force` sets the role even when it shows the colour already (inherited), so that it is the
// widget's own from then on and a parent's palette never replaces it.
void apply(QWidget* widget, QPalette::ColorRole role, const ThemeInk& ink, bool force) {
    const QColor color = ink.resolve(TarvexTheme::of(widget));
    QPalette palette = widget->palette();
    if (!force && palette.color(QPalette::Active, role) == color &&
        palette.color(QPalette::Inactive, role) == color)
        return;
    // Active and inactive alike: a label in a window without focus must not keep an old colour.
    // Disabled text keeps the fainter colour the application's palette gives it.
    palette.setColor(QPalette::Active, role, color);
    palette.setColor(QPalette::Inactive, role, color);
    widget->setPalette(palette);
}

void applySheet(QWidget* widget, const ThemeSheet& sheet) {
    const QString text = sheet(TarvexTheme::of(widget));
    // Setting the same sheet again would polish the widget and its children anew for nothing.
    if (widget->styleSheet() != text) widget->setStyleSheet(text);
}

}  // namespace

ThemeInk::ThemeInk(ThemeSlot slot) : _pick([slot](const TarvexTheme& t) { return t.*slot; }) {}

ThemeInk::ThemeInk(ThemeSlot slot, double alpha)
    : _pick([slot, alpha](const TarvexTheme& t) { return withAlpha(t.*slot, alpha); }) {}

ThemeInk::ThemeInk(Pick pick) : _pick(std::move(pick)) {}

ThemeInk ThemeInk::fixed(const QColor& color) {
    return ThemeInk(Pick([color](const TarvexTheme&) { return color; }));
}

ThemeInk ThemeInk::readable(const QColor& color, ThemeSlot against) {
    return ThemeInk(Pick([color, against](const TarvexTheme& t) {
        return Contrast::ensureContrast(color, t.*against, Contrast::kTextRatio);
    }));
}

QColor ThemeInk::resolve(const TarvexTheme& theme) const {
    return _pick(theme);
}

QColor readableOn(const QColor& color, const TarvexTheme& theme) {
    // The raised surface is the one text has the least contrast on, in both modes.
    QColor against = theme.surfaceAlt;
    against.setAlpha(255);
    return Contrast::ensureContrast(color, against, Contrast::kTextRatio);
}

void setThemeInk(QWidget* widget, const ThemeInk& ink, QPalette::ColorRole role) {
    if (!widget) return;
    auto& all = inks().byWidget;
    const bool fresh = !all.contains(widget);
    auto& list = all[widget];
    bool replaced = false;
    for (auto& entry : list) {
        if (entry.first != role) continue;
        entry.second = ink;
        replaced = true;
    }
    if (!replaced) list.append({role, ink});
    if (fresh) QObject::connect(widget, &QObject::destroyed, [widget] { inks().byWidget.remove(widget); });
    apply(widget, role, ink, true);
}

void setThemeStyleSheet(QWidget* widget, ThemeSheet sheet) {
    if (!widget || !sheet) return;
    auto& all = inks().sheets;
    if (!all.contains(widget))
        QObject::connect(widget, &QObject::destroyed, [widget] { inks().sheets.remove(widget); });
    all.insert(widget, sheet);
    applySheet(widget, sheet);
}

void refreshThemeInks() {
    // Sheets first: a new sheet polishes the widget, which may hand it an older palette.
    const auto sheets = inks().sheets;
    for (auto it = sheets.cbegin(); it != sheets.cend(); ++it)
        if (inks().sheets.contains(it.key())) applySheet(it.key(), it.value());
    // A copy: a palette change may build or delete widgets (and their inks) on its way.
    const auto all = inks().byWidget;
    for (auto it = all.cbegin(); it != all.cend(); ++it) {
        if (!inks().byWidget.contains(it.key())) continue;
        for (const auto& [role, ink] : it.value()) apply(it.key(), role, ink, false);
    }
}

int themeInkCount() {
    return int(inks().byWidget.size() + inks().sheets.size());
}

}  // namespace tarvex
