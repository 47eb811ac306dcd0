/*
 * Draws a pill whose fill, outline and label colour all blend along one transition value, from 0
 * when unselected to 1 when selected, with a repaint at each change. A tap only runs the callback:
 * the owner has to call setSelected() for the look to change.
 */
#include "ui/phone/archive/phone_archive_pills.h"

#include <QMouseEvent>
#include <QPainter>
#include <cmath>

#include "theme/tarvex_theme.h"
#include "theme/tarvex_typography.h"
#include "ui/animations/implicit_transition.h"
#include "ui/animations/kit_curves.h"
#include "ui/components/tarvex_focus_ring.h"

namespace tarvex {

PhoneArchivePill::PhoneArchivePill(const QString& text, Look look, std::function<void()> onTap,
                                   QWidget* parent)
    : QWidget(parent), _text(text), _look(look), _onTap(std::move(onTap)) {
    // A plain linear change that reduce motion leaves alone, as the tab's cross-fade.
    _selection = new ValueTransition(0.0, kChangeMs, KitCurves::linear(), this, false);
    connect(_selection, &ValueTransition::changed, this, qOverload<>(&QWidget::update));
    // Passes the member, since the `onTap` argument has already been moved from.
    _ring = new TarvexFocusRing(this, TarvexTheme::of(this).radiusSm, _onTap);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(text);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void PhoneArchivePill::setSelected(bool selected) {
    if (selected == _selected) return;
    _selected = selected;
    _selection->setTarget(selected ? 1.0 : 0.0);
    // The label's weight follows `_selected` at once, not the transition, so a repaint is asked
    // for here.
    update();
}

QColor PhoneArchivePill::currentFill() const {
    const TarvexTheme& t = TarvexTheme::of(this);
    const double at = _selection->value();
    // The outlined look starts from the accent at zero alpha, so only the opacity moves: halfway
    // it is the accent at 0.075.
    return _look == Look::solid ? lerpColor(t.surface, t.accent, at)
                                : lerpColor(withAlpha(t.accent, 0.0), withAlpha(t.accent, 0.15), at);
}

QColor PhoneArchivePill::currentBorder() const {
    const TarvexTheme& t = TarvexTheme::of(this);
    const double at = _selection->value();
    return lerpColor(t.border, _look == Look::solid ? t.accent : withAlpha(t.accent, 0.3), at);
}

QColor PhoneArchivePill::textColor() const {
    const TarvexTheme& t = TarvexTheme::of(this);
    return lerpColor(t.textSecondary, _look == Look::solid ? t.onAccent : t.accent, _selection->value());
}

QFont PhoneArchivePill::labelFont() const {
    return TarvexTypography::caption().withSize(kLabelSize).withWeight(_selected ? 600 : 400).font();
}

QSize PhoneArchivePill::sizeHint() const {
    // Measured at the selected weight of 600 whatever the state, so selecting a pill does not
    // change its size hint. The extras leave 14 px at each side and 7 above and below.
    const QFontMetricsF metrics(TarvexTypography::caption().withSize(kLabelSize).withWeight(600).font());
    return QSize(int(std::ceil(metrics.horizontalAdvance(_text) + 28)),
                 int(std::ceil(metrics.height() + 14)));
}

void PhoneArchivePill::paintEvent(QPaintEvent*) {
    const TarvexTheme& t = TarvexTheme::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The half-pixel inset keeps the 1 px outline inside the widget and on whole pixels.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setBrush(currentFill());
    p.setPen(QPen(currentBorder(), 1));
    p.drawRoundedRect(box, t.radiusSm, t.radiusSm);
    p.setFont(labelFont());
    p.setPen(textColor());
    p.drawText(box, Qt::AlignCenter, _text);
}

void PhoneArchivePill::mouseReleaseEvent(QMouseEvent* event) {
    // Letting go outside the pill cancels the tap.
    if (event->button() == Qt::LeftButton && rect().contains(event->position().toPoint()) && _onTap) _onTap();
}

}  // namespace tarvex

#include "moc_phone_archive_pills.cpp"
