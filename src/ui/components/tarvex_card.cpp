#include "tarvex_card.h"

#include <QPainter>
#include <QVBoxLayout>

#include "theme/kit_scale.h"
#include "theme/tarvex_theme.h"

namespace tarvex {

TarvexCard::TarvexCard(QWidget* content, QMargins padding, QWidget* parent)
    : QWidget(parent), _content(content), _padding(padding), _layout(new QVBoxLayout(this)) {
    _layout->setSpacing(0);
    if (_content) _layout->addWidget(_content);
    applyScale();
    connect(&KitScale::instance(), &KitScale::changed, this, [this] { applyScale(); });
}

void TarvexCard::applyScale() {
    const auto s = [](int v) { return KitScale::ipx(v); };
    _layout->setContentsMargins(s(_padding.left()), s(_padding.top()), s(_padding.right()),
                                s(_padding.bottom()));
    update();
}

void TarvexCard::paintEvent(QPaintEvent*) {
    const TarvexTheme& t = TarvexTheme::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(t.border, 1));
    p.setBrush(t.surfaceAlt);
    const double r = KitScale::px(t.radiusMd);
    p.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), r, r);
}

}  // namespace tarvex
