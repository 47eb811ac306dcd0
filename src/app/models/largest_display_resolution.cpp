#include "app/models/largest_display_resolution.h"

#include <cmath>

namespace tarvex {

QSize largestDisplayResolution(const QList<QSizeF>& physicalSizes) {
    QSize best(0, 0);
    qint64 bestArea = 0;
    for (const QSizeF& size : physicalSizes) {
        const auto width = std::lround(size.width());
        const auto height = std::lround(size.height());
        // In 64 bits: two large sides must not overflow the product.
        const qint64 area = qint64(width) * qint64(height);
        if (area > bestArea) {
            best = QSize(int(width), int(height));
            bestArea = area;
        }
    }
    return best;
}

}  // namespace tarvex
