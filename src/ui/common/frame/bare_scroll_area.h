#pragma once
// A frameless, transparent scroll area around a fresh content widget whose box layout the caller
// fills: the strip, the dock bar and the channel sidebar scroll their entries this way.

#include <QBoxLayout>

class QScrollArea;
class QWidget;

namespace tarvex {

struct BareScroll {
    QScrollArea* area;
    QWidget* content;
    QBoxLayout* layout;
};

// `direction` lays the entries out; `scrollsBothWays` false hides the horizontal bar only.
BareScroll bareScrollArea(QWidget* parent, QBoxLayout::Direction direction, bool scrollsBothWays = false);

}  // namespace tarvex
