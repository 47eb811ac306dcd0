/*
 * Draws a selectable chip with an icon and a text, and runs the tap callback on a click or through
 * the focus ring. A click does not change the selection itself; the owner does that through
 * setSelected(). The four colour methods each choose by _selected from the theme in force, and
 * paintEvent() uses them, so a repaint is enough to show a new state.
 */
#include "label_type_chip.h"

#include <QMouseEvent>
#include <QPainter>
#include <cmath>

#include "tarvex_focus_ring.h"
#include "theme/kit_scale.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"

namespace tarvex {

namespace {
// Unscaled lengths, shared by sizeHint() and paintEvent(); they pass through KitScale::px() where
// they are used.
constexpr double kIcon = 13, kGap = 6, kInsetX = 12, kInsetY = 6;
}

LabelTypeChip::LabelTypeChip(KitIcon icon, const QString& text, bool selected, std::function<void()> onTap,
                             QWidget* parent)
    : QWidget(parent), _icon(icon), _text(text), _selected(selected), _onTap(std::move(onTap)) {
    _ring = new TarvexFocusRing(this, TarvexTheme::of(this).radiusMd, _onTap);
    setCursor(_onTap ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setAccessibleName(text);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void LabelTypeChip::setSelected(bool selected) {
    if (selected == _selected) return;
    _selected = selected;
    updateGeometry();
    update();
}

QColor LabelTypeChip::fillColor() const {
    const TarvexTheme& t = TarvexTheme::of(this);
    return _selected ? withAlpha(t.accent, 0.15) : t.surfaceAlt;
}

QColor LabelTypeChip::borderColor() const {
    const TarvexTheme& t = TarvexTheme::of(this);
    return _selected ? t.accent : t.border;
}

QColor LabelTypeChip::iconColor() const {
    const TarvexTheme& t = TarvexTheme::of(this);
    return _selected ? t.accentText : t.textSecondary;
}

QColor LabelTypeChip::textColor() const {
    const TarvexTheme& t = TarvexTheme::of(this);
    return _selected ? t.accentText : t.textPrimary;
}

QSize LabelTypeChip::sizeHint() const {
    // Measured at the selected weight of 600 even while the chip is drawn at 400, so selecting it
    // neither cuts the text off nor shifts its neighbours.
    const QFontMetricsF m(TarvexTypography::bodySmall().withWeight(600).font());
    // At a scale of 1 the fixed part is 2 * 12 + 13 + 6 = 43, so a text 50 wide gives a chip 93
    // wide.
    const double w = KitScale::px(2 * kInsetX + kIcon + kGap) + m.horizontalAdvance(_text);
    const double h = KitScale::px(2 * kInsetY) + std::max(m.height(), KitScale::px(kIcon));
    return QSize(int(std::ceil(w)), int(std::ceil(h)));
}

void LabelTypeChip::paintEvent(QPaintEvent*) {
    const TarvexTheme& t = TarvexTheme::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double r = KitScale::px(t.radiusMd);
    p.setBrush(fillColor());
    p.setPen(QPen(borderColor(), 1));
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), r, r);
    const double icon = KitScale::px(kIcon);
    const double x = KitScale::px(kInsetX);
    paintKitIcon(p, _icon, QRectF(x, (height() - icon) / 2, icon, icon), iconColor());
    // Must not exceed the weight sizeHint() measures with, or the text could outgrow the chip.
    p.setFont(TarvexTypography::bodySmall().withWeight(_selected ? 600 : 400).font());
    p.setPen(textColor());
    // At a scale of 1 the text starts at 12 + 13 + 6 = 31. Its box runs to the right edge, and the
    // inset there comes from the width in sizeHint().
    const double textX = x + icon + KitScale::px(kGap);
    p.drawText(QRectF(textX, 0, width() - textX, height()), Qt::AlignVCenter | Qt::AlignLeft, _text);
}

void LabelTypeChip::mouseReleaseEvent(QMouseEvent* event) {
    // The position is checked because a press that began on the chip can be released outside it,
    // which counts as cancelled.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _onTap) _onTap();
}

}  // namespace tarvex

#include "moc_label_type_chip.cpp"
