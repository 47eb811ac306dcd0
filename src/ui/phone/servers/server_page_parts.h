#pragma once
// What the phone's server pages share: a page that scrolls one column inset by 16 pixels.

class QVBoxLayout;
class QWidget;

namespace tarvex {

// Fills `page` with a frameless vertical scroll area and returns the column inside it.
QVBoxLayout* serverPageColumn(QWidget* page, int spacing);

}  // namespace tarvex
