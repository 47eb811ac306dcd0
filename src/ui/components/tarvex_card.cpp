/*
 * Lays one content widget inside a padded column and paints a rounded, bordered surface behind it.
 */
#include "tarvex_card.h"

#include <QPainter>
#include <QVBoxLayout>

#include "theme/kit_scale.h"
#include "theme/tarvex_theme.h"

namespace tarvex {

TarvexCard::TarvexCard(QWidget* content, QMargins padding, QWidget* parent)
    : QWidget(parent), _content(content), _padding(padding), _layout(new QVBoxLayout(this)) {
    _layout->setSpacing(0);
    // Null content is allowed and leaves an empty card.
    if (_content) _layout->addWidget(_content);
    _layout->setContentsMargins(_padding);
}

void TarvexCard::paintEvent(QPaintEvent*) {
    const TarvexTheme& t = TarvexTheme::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(t.border, 1));
    p.setBrush(t.surfaceAlt);
    const double r = KitScale::px(t.radiusMd);
    // The half-pixel inset keeps the 1-pixel border whole at the widget's edge.
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), r, r);
}

}  // namespace tarvex

#include "moc_tarvex_card.cpp"
