/*
 * Turns a list of picture sizes into cell rectangles in a single pass, keeping a running height
 * for each of the two columns.
 */
#include "masonry_layout.h"

#include <algorithm>
#include <cmath>

namespace tarvex {

double masonryAspect(QSize size) {
    if (size.height() <= 0) return 2.5;
    const double aspect = double(size.width()) / size.height();
    if (!std::isfinite(aspect)) return 2.5;
    return std::clamp(aspect, 0.6, 2.5);
}

MasonryLayout masonryLayout(const QList<QSize>& sizes, double width, double inset, double gap) {
    MasonryLayout out;
    // At width 360, inset 8 and gap 4 a column is 170 wide. The floor of 1 keeps a very narrow
    // view from producing zero or negative cells.
    const double column = std::max(1.0, (width - 2 * inset - gap) / 2);
    double heights[2] = {0, 0};
    out.cells.reserve(sizes.size());
    for (const QSize& size : sizes) {
        const double h = column / masonryAspect(size);
        const int at = heights[1] < heights[0] ? 1 : 0;
        out.cells.append(QRectF(inset + at * (column + gap), inset + heights[at], column, h));
        heights[at] += h + gap;
    }
    out.height = std::max(heights[0], heights[1]) + 2 * inset;
    return out;
}

}  // namespace tarvex
