#pragma once
// The small pieces the shell's dialogs are made of.

#include <QColor>
#include <QString>
#include <initializer_list>

class QLabel;
class QWidget;

namespace tarvex {

// A colour as style sheet text, its alpha kept (a colour's name drops it).
QString cssColor(const QColor& color);
// A line of body text at `size` points in `color` and the given weight, not wrapped.
QLabel* textLabel(const QString& text, double size, const QColor& color, int weight = 400);
// A wrapping line of body text at `size` points in `color`.
QLabel* dialogLine(const QString& text, double size, const QColor& color, QWidget* parent = nullptr);
// A column of widgets as a dialog's content; null entries are skipped.
QWidget* dialogColumn(std::initializer_list<QWidget*> widgets);

}  // namespace tarvex
