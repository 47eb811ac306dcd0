#pragma once
// A button whose click opens an overlay, a panel or another screen under the pointer gets no
// leave event until the pointer moves, so its hover look would stay on. After the click has run
// its course the button looks again whether it is the widget under the pointer.

class QWidget;

namespace tarvex {

// `hovered` belongs to `button` and is read and written only while the button lives.
void recheckHoverLater(QWidget* button, bool& hovered);

}  // namespace tarvex
