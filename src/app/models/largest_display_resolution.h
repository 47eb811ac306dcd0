#pragma once
// How large the viewer's biggest display is, sent with screen-share watch requests so that the
// sharer can pick a fitting resolution.

#include <QList>
#include <QSize>
#include <QSizeF>

namespace tarvex {

// The display sizes in physical pixels, each rounded to whole pixels (halves away from zero); the
// one with the largest area wins, the first of equal areas, and (0, 0) when there is none.
QSize largestDisplayResolution(const QList<QSizeF>& physicalSizes);

}  // namespace tarvex
