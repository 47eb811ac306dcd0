#pragma once
// How video tiles are cut into rows, on the voice stage and in the share views.

#include <QList>

namespace tarvex {

// Tiles per row for n tiles: one row for one, two columns up to four, three from five on.
QList<int> tileRows(int tiles);

}  // namespace tarvex
