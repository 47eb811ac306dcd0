#include "status_dot.h"

#include <QPainter>

#include "theme/kit_scale.h"

namespace tarvex {

StatusDot::StatusDot(const QColor& color, double diameter, bool filled, const QString& label, QWidget* parent)
    : QWidget(parent), _color(color), _diameter(diameter), _filled(filled) {
    setAccessibleName(label);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
}

void StatusDot::setColor(const QColor& color) {
    _color = color;
    update();
}

QSize StatusDot::sizeHint() const {
    return QSize(KitScale::ipx(_diameter), KitScale::ipx(_diameter));
}

void StatusDot::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const double d = KitScale::px(_diameter);
    QRectF r((width() - d) / 2.0, (height() - d) / 2.0, d, d);
    if (_filled) {
        p.setPen(Qt::NoPen);
        p.setBrush(_color);
        p.drawEllipse(r);
        return;
    }
    const double w = KitScale::px(ringWidth(_diameter));
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(_color, w));
    p.drawEllipse(r.adjusted(w / 2, w / 2, -w / 2, -w / 2));
}

}  // namespace tarvex

#include "moc_status_dot.cpp"
