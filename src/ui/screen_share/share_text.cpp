#include "share_text.h"

#include <QLabel>

namespace tarvex {

QLabel* shareText(const QString& value, int px, QColor color, bool semiBold, QWidget* parent) {
    auto* label = new QLabel(value, parent);
    QFont font = label->font();
    font.setPixelSize(px);
    if (semiBold) font.setWeight(QFont::DemiBold);
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

}  // namespace tarvex
