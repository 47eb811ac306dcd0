/*
 * Builds a label whose colour is set on a copy of its own palette, so the other colour roles stay
 * as they were.
 */
#include "centred_label.h"

#include <QLabel>
#include "theme/text_style.h"

namespace tarvex {

QLabel* centredLabel(const QString& text, const TextStyle& style, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(style.font());
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

}  // namespace tarvex
