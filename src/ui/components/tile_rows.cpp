/*
 * Rows fill to the column count and the last takes the remainder, so 5 tiles give 3, 2.
 */
#include "tile_rows.h"

#include <algorithm>

namespace tarvex {

QList<int> tileRows(int tiles) {
    QList<int> rows;
    if (tiles <= 0) return rows;
    if (tiles == 1) return {1};
    const int columns = tiles <= 4 ? 2 : 3;
    for (int left = tiles; left > 0; left -= columns) rows << std::min(columns, left);
    return rows;
}

}  // namespace tarvex
