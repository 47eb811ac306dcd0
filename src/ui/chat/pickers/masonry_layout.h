#pragma once
// Two columns of pictures of their own heights, each next picture under the shorter column (the
// left one when both are equal): the GIF picker's grid. Heights follow from the pictures' sizes,
// so a layout pass is one walk over the items and no cell is measured.

#include <QList>
#include <QRectF>
#include <QSize>

namespace tarvex {

struct MasonryLayout {
    QList<QRectF> cells;  // in the order given, in content coordinates
    double height = 0;    // of the content, with the inset below
};

// The picture's width over its height, kept within 0.6..2.5; a height of 0 counts as 2.5.
double masonryAspect(QSize size);
MasonryLayout masonryLayout(const QList<QSize>& sizes, double width, double inset, double gap);

}  // namespace tarvex
