/*
 * Draws a label as a rounded chip with a state icon, an optional shield and the name, and runs the
 * tap callback on a click or through the focus ring. The label and its selected and locked state
 * are set in the constructor. sizeHint() and paintEvent() add up the same insets, icon sizes and
 * gaps, so a change to one needs the same change in the other.
 */
#include "label_chip.h"

#include <QMouseEvent>
#include <QPainter>

#include "kit_icon.h"
#include "short_peer_id_suffix.h"
#include "tarvex_focus_ring.h"
#include "theme/kit_scale.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/animations/implicit_transition.h"
#include "ui/animations/kit_curves.h"

namespace tarvex {

LabelChip::LabelChip(Label label, bool selected, bool locked, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent),
      _label(std::move(label)),
      _selected(selected),
      _locked(locked),
      _onTap(std::move(onTap)) {
    _opacity = new ValueTransition(locked ? kLockedOpacity : 1.0, kFadeMs, KitCurves::linear(), this);
    // Each step of the opacity value repaints the chip, since paintEvent() reads it through
    // currentOpacity().
    connect(_opacity, &ValueTransition::changed, this, qOverload<>(&QWidget::update));
    // The keyboard reaches every chip; one without a tap simply does nothing.
    _ring = new TarvexFocusRing(this, TarvexTheme::of(this).radiusMd, [this] {
        if (_onTap) _onTap();
    });
    setCursor(_onTap ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setAccessibleName(_locked ? QStringLiteral("Access label ") + _label.name +
                                    QStringLiteral(", assigned by staff")
                              : QStringLiteral("Label ") + _label.name);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QColor LabelChip::labelColor() const {
    return parseLabelColor(_label.color);
}
double LabelChip::currentOpacity() const {
    return _opacity->value();
}

QSize LabelChip::sizeHint() const {
    const QFontMetricsF m(TarvexTypography::body().font());
    // State icon plus gap, then shield plus gap: at a scale of 1 that is 18, or 34 for an access
    // label. With the 10 of inset on each side, a name 40 wide gives a chip 94 wide.
    const double icons = KitScale::px(12 + 6) + (_label.access ? KitScale::px(12 + 4) : 0);
    return QSize(int(std::ceil(KitScale::px(20) + icons + m.horizontalAdvance(_label.name))),
                 int(std::ceil(KitScale::px(10) + std::max(m.height(), KitScale::px(12)))));
}

void LabelChip::paintEvent(QPaintEvent*) {
    const TarvexTheme& t = TarvexTheme::of(this);
    const QColor c = labelColor();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setOpacity(currentOpacity());
    const double r = KitScale::px(t.radiusMd);
    p.setBrush(_selected ? withAlpha(c, 0.25) : t.surfaceAlt);
    p.setPen(QPen(_selected ? c : t.border, 1));
    // The half-pixel inset centres the 1-wide border on pixels and keeps it inside the widget.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), r, r);
    const double icon = KitScale::px(12);
    double x = KitScale::px(10);
    const double y = (height() - icon) / 2;
    // The lock takes precedence over the check mark; a chip both locked and selected still shows
    // its selection through fill, border and text colour.
    paintKitIcon(p,
                 _locked     ? KitIcon::lock
                 : _selected ? KitIcon::check
                             : KitIcon::emptyCircle,
                 QRectF(x, y, icon, icon), c);
    x += icon + KitScale::px(6);
    if (_label.access) {
        paintKitIcon(p, KitIcon::shield, QRectF(x, y, icon, icon), c);
        x += icon + KitScale::px(4);
    }
    p.setFont(TarvexTypography::body().font());
    p.setPen(_selected ? c : t.textPrimary);
    // At a scale of 1 an access label's text starts at 10 + 18 + 16 = 44. The name is elided when
    // the chip is narrower than its hint.
    const QRectF textBox(x, 0, width() - x - KitScale::px(10), height());
    p.drawText(textBox, Qt::AlignVCenter | Qt::AlignLeft,
               p.fontMetrics().elidedText(_label.name, Qt::ElideRight, int(textBox.width())));
}

void LabelChip::mouseReleaseEvent(QMouseEvent* event) {
    // Letting go outside the chip cancels the click. _locked is not consulted, so a chip meant to
    // ignore clicks is built without a callback.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _onTap) _onTap();
}

}  // namespace tarvex

#include "moc_label_chip.cpp"
