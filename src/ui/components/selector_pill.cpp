/*
 * Shows a text pill whose fill and border blend between an unselected and a selected look as
 * `_selection` moves from 0 to 1. The text's colour and weight follow `_selected` and switch at
 * once. A tap runs `_onTap` and leaves the selection alone, so the owner has to call setSelected
 * for the pill to change.
 */
#include "selector_pill.h"

#include <QMouseEvent>
#include <QPainter>

#include "tarvex_focus_ring.h"
#include "theme/kit_scale.h"
#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/animations/implicit_transition.h"
#include "ui/animations/kit_curves.h"

namespace tarvex {

SelectorPill::SelectorPill(const QString& text, bool selected, std::function<void()> onTap, QMargins inset,
                           bool animate, QWidget* parent)
    : QWidget(parent),
      _text(text),
      _selected(selected),
      _onTap(std::move(onTap)),
      _inset(inset),
      _animate(animate) {
    // The pill's own change is a plain linear one that reduce motion leaves alone.
    _selection =
        new ValueTransition(selected ? 1.0 : 0.0, animate ? kChangeMs : 0, KitCurves::linear(), this, false);
    connect(_selection, &ValueTransition::changed, this, qOverload<>(&QWidget::update));
    // The ring is given the member because the parameter of the same purpose has been moved from.
    // An empty callback makes a pill that shows the arrow cursor and no hover fill.
    _ring = new TarvexFocusRing(this, TarvexTheme::of(this).radiusSm, _onTap);
    setCursor(_onTap ? Qt::PointingHandCursor : Qt::ArrowCursor);
    setAccessibleName(text);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

QColor SelectorPill::currentFill() const {
    const TarvexTheme& t = TarvexTheme::of(this);
    // At 0 this is the plain surface, at 1 the accent at 15 % opacity.
    return lerpColor(t.surface, withAlpha(t.accent, 0.15), _selection->value());
}

QColor SelectorPill::currentBorder() const {
    const TarvexTheme& t = TarvexTheme::of(this);
    return lerpColor(t.border, withAlpha(t.accent, 0.4), _selection->value());
}

void SelectorPill::setSelected(bool selected) {
    if (selected == _selected) return;
    _selected = selected;
    // `_selected` has already flipped here, while the colours still travel to the new target, or
    // take a zero duration when the pill does not animate.
    _selection->setTarget(selected ? 1.0 : 0.0);
    update();
}

QColor SelectorPill::textColor() const {
    const TarvexTheme& t = TarvexTheme::of(this);
    return _selected ? t.accentText : t.textSecondary;
}

QSize SelectorPill::sizeHint() const {
    // Measured at weight 600 even though an unselected pill is drawn at 400, so selecting one does
    // not change its width and shift its neighbours.
    const QFontMetricsF m(TarvexTypography::caption().withSize(11).withWeight(600).font());
    // The extra 4 is the gap paintEvent leaves free on the right; the two have to change together.
    const double w = m.horizontalAdvance(_text) + KitScale::px(_inset.left() + _inset.right() + 4);
    const double h = m.height() + KitScale::px(_inset.top() + _inset.bottom());
    return QSize(int(std::ceil(w)), int(std::ceil(h)));
}

void SelectorPill::paintEvent(QPaintEvent*) {
    const TarvexTheme& t = TarvexTheme::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The 4 px on the right keeps neighbouring pills apart.
    const QRectF box = QRectF(0, 0, width() - KitScale::px(4), height()).adjusted(0.5, 0.5, -0.5, -0.5);
    QColor fill = currentFill();
    // Hover replaces the fill only on an unselected pill that can be tapped; a selected one keeps
    // its accent tint.
    if (_hovered && !_selected && _onTap) fill = t.surfaceAlt;
    p.setBrush(fill);
    // A 1 px pen is centred on its path, so the half-pixel inset of `box` keeps the border inside
    // the widget.
    p.setPen(QPen(currentBorder(), 1));
    const double r = KitScale::px(t.radiusSm);
    p.drawRoundedRect(box, r, r);
    p.setFont(TarvexTypography::caption().withSize(11).withWeight(_selected ? 600 : 400).font());
    p.setPen(textColor());
    p.drawText(box, Qt::AlignCenter, _text);
}

void SelectorPill::mouseReleaseEvent(QMouseEvent* event) {
    // Acting on release lets the user cancel by dragging off the widget before letting go.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _onTap) _onTap();
}

void SelectorPill::enterEvent(QEnterEvent*) {
    _hovered = true;
    update();
}
void SelectorPill::leaveEvent(QEvent*) {
    _hovered = false;
    update();
}

}  // namespace tarvex

#include "moc_selector_pill.cpp"
