#pragma once
// Rebuilt views drop their old children here: hidden and unnamed at once (so lookups by name
// find only the new ones), deleted once control is back in the event loop, since an old child
// may still be handling the click or drop that led to the rebuild.

class QWidget;

namespace tarvex {

void discardLater(QWidget* widget);
// The same for every direct child widget of `container`, before a rebuild fills it again.
void discardChildren(QWidget* container);
// Shows the children a rebuild just put into `container` now rather than on the next pass of
// the event loop, lays them out and repaints the container: until then the area showed nothing.
void showRebuilt(QWidget* container);

}  // namespace tarvex
