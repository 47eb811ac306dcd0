/*
 * Paints a presence mark in the avatar's bottom right corner: a backdrop disc with a filled dot
 * when online and an outlined one when offline. It is a child of the avatar and watches its
 * resizes to keep its place.
 */
#include "ui/components/avatar_presence_dot.h"

#include <QEvent>
#include <QPainter>
#include <cmath>

namespace tarvex {

namespace {
constexpr double kDisc = 2;  // the backdrop's ring around the dot
}

AvatarPresenceDot::AvatarPresenceDot(QWidget* avatar, double diameter, QColor TarvexTheme::*backdrop)
    : QWidget(avatar), _diameter(diameter), _backdrop(backdrop) {
    setObjectName(QStringLiteral("presenceDot"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // The backdrop ring adds 2 on both sides, so a diameter of 8 gives a 12x12 widget.
    const int side = int(std::ceil(diameter + 2 * kDisc));
    setFixedSize(side, side);
    avatar->installEventFilter(this);
    setOnline(false);
    place();
    raise();
}

void AvatarPresenceDot::setOnline(bool online) {
    _online = online;
    setAccessibleName(online ? QStringLiteral("Online") : QStringLiteral("Offline"));
    update();
}

bool AvatarPresenceDot::eventFilter(QObject* watched, QEvent* event) {
    // The event is only observed and still reaches the avatar.
    if (watched == parentWidget() && event->type() == QEvent::Resize) place();
    return QWidget::eventFilter(watched, event);
}

void AvatarPresenceDot::place() {
    if (QWidget* avatar = parentWidget()) move(avatar->width() - width(), avatar->height() - height());
}

void AvatarPresenceDot::paintEvent(QPaintEvent*) {
    const TarvexTheme& theme = TarvexTheme::of(this);
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    // The colour is looked up through the member pointer at each paint, so a repaint picks up the
    // current theme.
    p.setBrush(theme.*_backdrop);
    p.drawEllipse(QRectF(rect()));
    const QRectF dot = QRectF(rect()).adjusted(kDisc, kDisc, -kDisc, -kDisc);
    if (_online) {
        p.setBrush(theme.success);
        p.drawEllipse(dot);
        return;
    }
    p.setBrush(Qt::NoBrush);
    p.setPen(QPen(theme.textSecondary, 1.5));
    // Inset by half the 1.5 pen width, so the outline stays within the area the filled dot covers.
    p.drawEllipse(dot.adjusted(0.75, 0.75, -0.75, -0.75));
}

}  // namespace tarvex

#include "moc_avatar_presence_dot.cpp"
