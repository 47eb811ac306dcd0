/*
 * Makes the small labels, badges and filled backgrounds from which the share screens are built.
 * Text colours and the badge fill are set through the widget's palette, while the backdrop paints
 * its fill itself and can run a tap handler.
 */
#include "share_text.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPainter>

namespace tarvex {

QLabel* shareText(const QString& value, int px, QColor color, bool semiBold, QWidget* parent) {
    auto* label = new QLabel(value, parent);
    QFont font = label->font();
    font.setPixelSize(px);
    // Without semiBold the weight stays as the label's default font has it.
    if (semiBold) font.setWeight(QFont::DemiBold);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

QString shareCountText(int count) {
    return count == 1 ? QStringLiteral("1 screen share") : QStringLiteral("%1 screen shares").arg(count);
}

QWidget* shareBadge(const QString& value, QWidget* parent) {
    // The text colour is already in this label's palette, so the code below copies that palette
    // and adds only the background.
    auto* label = shareText(value, 10, Qt::white, true, parent);
    label->setAutoFillBackground(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::Window, QColor(0, 0, 0, 140));
    label->setPalette(palette);
    label->setContentsMargins(6, 2, 6, 2);
    return label;
}

ShareBackdrop::ShareBackdrop(QColor fill, std::function<void()> onTap, QWidget* parent)
    : QWidget(parent), _fill(fill), _onTap(std::move(onTap)) {
    // An empty handler makes a plain background: no hand cursor, and releases do nothing.
    if (_onTap) setCursor(Qt::PointingHandCursor);
}

void ShareBackdrop::paintEvent(QPaintEvent*) {
    QPainter(this).fillRect(rect(), _fill);
}

void ShareBackdrop::mouseReleaseEvent(QMouseEvent* e) {
    if (_onTap && e->button() == Qt::LeftButton) _onTap();
}

}  // namespace tarvex
