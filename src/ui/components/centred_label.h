#pragma once

#include <QColor>
#include <QString>

class QLabel;
class QWidget;

namespace tarvex {

struct TextStyle;

// A centred, wrapping label in a text style and colour: the lines of placeholders and empty views.
QLabel* centredLabel(const QString& text, const TextStyle& style, const QColor& color,
                     QWidget* parent = nullptr);

}  // namespace tarvex
