/*
 * Builds the pieces of a dialog's body: word-wrapped text lines in a given size and colour, and a
 * column that stacks widgets.
 */
#include "dialog_parts.h"

#include <QLabel>
#include <QVBoxLayout>
#include "theme/tarvex_typography.h"

namespace tarvex {

QLabel* dialogLine(const QString& text, double size, const QColor& color, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setWordWrap(true);
    label->setFont(TarvexTypography::body().withSize(size).font());
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

QWidget* dialogColumn(std::initializer_list<QWidget*> widgets) {
    auto* box = new QWidget();
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    // Adding a widget makes the box its parent; a null entry is skipped, so a caller can list an
    // optional one.
    for (QWidget* w : widgets) {
        if (w) layout->addWidget(w);
    }
    return box;
}

}  // namespace tarvex
