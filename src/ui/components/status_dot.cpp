/*
 * Paints a small centred circle, solid or as a ring, from a stored ink that is resolved against
 * the current theme at each paint. Plain colours are wrapped as fixed inks, so both kinds take the
 * same path.
 */
#include "status_dot.h"

#include <QPainter>

#include "theme/kit_scale.h"
#include "theme/tarvex_theme.h"

namespace tarvex {

StatusDot::StatusDot(ThemeInk ink, double diameter, bool filled, const QString& label, QWidget* parent)
    : QWidget(parent), _ink(std::move(ink)), _diameter(diameter), _filled(filled) {
    setAccessibleName(label);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

StatusDot::StatusDot(const QColor& color, double diameter, bool filled, const QString& label, QWidget* parent)
    : StatusDot(ThemeInk::fixed(color), diameter, filled, label, parent) {}

void StatusDot::setColor(ThemeInk ink) {
    _ink = std::move(ink);
    update();
}

void StatusDot::setColor(const QColor& color) {
    setColor(ThemeInk::fixed(color));
}

QColor StatusDot::color() const {
    // Nothing is cached, so the next paint after a theme change already uses the new colour.
    return _ink.resolve(TarvexTheme::of(this));
}

QSize StatusDot::sizeHint() const {
    return QSize(KitScale::ipx(_diameter), KitScale::ipx(_diameter));
}

void StatusDot::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double d = KitScale::px(_diameter);
    // Centred, so the dot keeps its diameter even when the widget is larger than its hint.
    QRectF r((width() - d) / 2.0, (height() - d) / 2.0, d, d);
    const QColor ink = color();
    if (_filled) {
        p.setPen(Qt::NoPen);
        p.setBrush(ink);
        p.drawEllipse(r);
        return;
    }
    // The thickness is chosen from the unscaled diameter, then scaled: 8 gives 1.5 and 10 gives
    // 2.0.
    const double w = KitScale::px(ringWidth(_diameter));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(ink, w));
    // Drawn inwards, so a ring has the same outer diameter as a disc.
    p.drawEllipse(r.adjusted(w / 2, w / 2, -w / 2, -w / 2));
}

}  // namespace tarvex

#include "moc_status_dot.cpp"
