#pragma once
// A plain label in the screen-share screens: a pixel size, a colour and an optional semi-bold
// weight.

#include <QColor>
#include <QString>

class QLabel;
class QWidget;

namespace tarvex {

QLabel* shareText(const QString& value, int px, QColor color, bool semiBold, QWidget* parent);

}  // namespace tarvex
