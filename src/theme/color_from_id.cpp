/*
 * Derives a banner's colour from its id's hash, wrapping the turned hue within 0..359.
 */
#include "color_from_id.h"

#include "contrast.h"
#include "app/models/id_hue.h"

namespace tarvex {

QColor bannerColorFromId(const QString& id) {
    return colorFromHsl(static_cast<double>((idHash(id) % 360u + 40) % 360u), 0.45, 0.35);
}

}  // namespace tarvex
