/*
 * Small builders for dialog contents: coloured labels, wrapped lines and a spaced column, plus a
 * colour written out for style sheets.
 */
#include "ui/common/frame/dialog_parts.h"

#include <QLabel>
#include <QVBoxLayout>
#include "theme/tarvex_typography.h"

namespace tarvex {

QString cssColor(const QColor& color) {
    // Alpha is on Qt's 0 to 255 scale, so half-transparent black becomes `rgba(0, 0, 0, 128)`.
    return QStringLiteral("rgba(%1, %2, %3, %4)")
        .arg(color.red())
        .arg(color.green())
        .arg(color.blue())
        .arg(color.alpha());
}

QLabel* textLabel(const QString& text, double size, const QColor& color, int weight) {
    // Made without a parent: the caller owns the label until a layout or `setParent` takes it.
    auto* label = new QLabel(text);
    QFont font = TarvexTypography::body().withSize(size).font();
    font.setWeight(QFont::Weight(weight));
    label->setFont(font);
    QPalette palette = label->palette();
    palette.setColor(QPalette::WindowText, color);
    label->setPalette(palette);
    return label;
}

QLabel* dialogLine(const QString& text, double size, const QColor& color, QWidget* parent) {
    QLabel* label = textLabel(text, size, color);
    label->setParent(parent);
    label->setWordWrap(true);
    return label;
}

QWidget* dialogColumn(std::initializer_list<QWidget*> widgets) {
    auto* box = new QWidget();
    auto* layout = new QVBoxLayout(box);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(10);
    for (QWidget* w : widgets) {
        // Null entries are skipped, so a caller can list an optional widget inline.
        if (w) layout->addWidget(w);
    }
    return box;
}

}  // namespace tarvex
